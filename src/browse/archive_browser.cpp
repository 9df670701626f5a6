#include "browse/archive_browser.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "archive/entry_loader.h"
#include "archive/image_archive.h"
#include "archive/image_index.h"
#include "archive/voice_archive.h"
#include "base/job_error.h"
#include "base/messages.h"
#include "codec/entry_kind.h"
#include "codec/entry_shape.h"

namespace qm {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// A preview keeps at most this much of pictures; the rest are counted.
constexpr std::size_t kPreviewPictureBytes = std::size_t{256} << 20;
constexpr std::size_t kPreviewPictures = 1024;

// Where the files a decoder hands over go while the archive is looked at:
// nowhere. Each is told to `onFile` with its content, and taken as written,
// except a picture that has no storage, which a conversion cannot write.
class LookingOutput final : public FileOutput {
 public:
  std::function<void(const std::string&, const FileContent&)> onFile;
  WriteResult Write(const std::string& name, const FileContent& content) override {
    const PictureFile* picture = content.Picture();
    if (onFile) onFile(name, content);
    return WriteResult{!picture || picture->image, 0, nullptr};
  }
};

// A job that converts on this thread into `output`, from `state`, with no
// log and no trace.
void Prepare(ConvertJob& job, const BrowseOptions& options, FileOutput& output,
             DecoderState& state) {
  job.format = options.format;
  job.pngLevel = options.pngLevel;
  job.limits = options.limits;
  job.limits.budget = nullptr;
  job.jobs = 1;
  job.trace = nullptr;
  job.output = &output;
  job.decoderState = &state;
}

// Entries that change the decoder state for those after them.
bool CarriesState(EntryKind kind) { return kind == EntryKind::MC || kind == EntryKind::PixelBlock; }

std::size_t Utf8Length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool TextControl(std::uint8_t b) {
  return (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') || b == 0x7F;
}

bool LooksUtf8(std::span<const std::uint8_t> s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8Length(s[i]);
    if (n == 0 || (n == 1 && TextControl(s[i]))) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if (i + k >= s.size()) return true;  // cut short at the end
      const std::uint8_t c = s[i + k];
      if ((c & 0xC0) != 0x80) return false;
      // No overlong three- or four-byte forms, surrogates or values past U+10FFFF.
      if (k == 1 && ((s[i] == 0xE0 && c < 0xA0) || (s[i] == 0xED && c > 0x9F) ||
                     (s[i] == 0xF0 && c < 0x90) || (s[i] == 0xF4 && c > 0x8F))) {
        return false;
      }
    }
    i += n;
  }
  return true;
}

bool LooksShiftJis(std::span<const std::uint8_t> s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      if (TextControl(b)) return false;
    } else if (b >= 0xA1 && b <= 0xDF) {
      // a half-width kana
    } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      if (i + 1 == s.size()) return true;  // cut short at the end
      const std::uint8_t t = s[++i];
      if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

TextKind TextKindOf(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return TextKind::None;
  if (LooksUtf8(bytes)) return TextKind::Utf8;
  if (LooksShiftJis(bytes)) return TextKind::ShiftJis;
  return TextKind::None;
}

// The state before entry `next`: the canvas (shared between states while no
// frame paints it), where the pending block comes from, and the zeros made
// real so far.
struct ArchiveBrowser::Checkpoint {
  std::size_t next = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> canvas;
  std::size_t pendingEntry = kNone;  // kNone: the starting state's block
  std::uint64_t zerosMade = 0;
};

ArchiveBrowser::ArchiveBrowser(ArchiveSource& source, ArchiveKind kind, const DecoderState* start,
                               BrowseOptions options)
    : source_(source), kind_(kind), options_(std::move(options)) {
  if (start) start_ = *start;
  interval_ = options_.checkpointWork;
  Checkpoint first;
  first.canvas = std::make_shared<const std::vector<std::uint8_t>>(start_.canvas.rgb);
  checkpointBytes_ = first.canvas->size();
  checkpoints_.push_back(std::move(first));
}

ArchiveBrowser::~ArchiveBrowser() = default;

bool ArchiveBrowser::Open(const std::atomic<bool>& stop) {
  try {
    if (kind_ == ArchiveKind::Voice) {
      entries_ = ReadClipTable(source_);
      return true;
    }
    if (kind_ != ArchiveKind::Image) {
      std::lock_guard lock(mutex_);
      error_ = BrowseError{kMsgUnsupportedFile, std::nullopt};
      return false;
    }
    return ReadIndex(source_, entries_, nullptr, options_.limits.maxEntryBytes,
                     [&stop] { return !stop.load(std::memory_order_relaxed); });
  } catch (...) {
    entries_.clear();
    std::lock_guard lock(mutex_);
    error_ = BrowseError{FailureMessage(), std::nullopt};
    return false;
  }
}

std::optional<BrowseError> ArchiveBrowser::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::size_t ArchiveBrowser::CheckpointBytes() const {
  std::lock_guard lock(mutex_);
  return checkpointBytes_;
}

std::size_t ArchiveBrowser::CheckpointCount() const {
  std::lock_guard lock(mutex_);
  return checkpoints_.size();
}

void ArchiveBrowser::Keep(Checkpoint checkpoint) {
  std::lock_guard lock(mutex_);
  if (checkpoint.canvas != checkpoints_.back().canvas)
    checkpointBytes_ += checkpoint.canvas->size();
  checkpoints_.push_back(std::move(checkpoint));
  if (checkpointBytes_ <= options_.checkpointLimit) return;
  // Every second state goes (never the first), and the interval doubles.
  std::vector<Checkpoint> kept;
  for (std::size_t k = 0; k < checkpoints_.size(); k += 2) kept.push_back(checkpoints_[k]);
  checkpoints_ = std::move(kept);
  checkpointBytes_ = 0;
  const std::vector<std::uint8_t>* last = nullptr;
  for (const Checkpoint& c : checkpoints_) {
    if (c.canvas.get() != last) checkpointBytes_ += c.canvas->size();
    last = c.canvas.get();
  }
  interval_ *= 2;
}

ArchiveBrowser::Checkpoint ArchiveBrowser::Latest(std::size_t before) const {
  std::lock_guard lock(mutex_);
  auto it = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), before,
                             [](std::size_t i, const Checkpoint& c) { return i < c.next; });
  return *std::prev(it);  // the first one, before entry 0, is always there
}

void ArchiveBrowser::RestorePending(const Checkpoint& checkpoint, DecoderState& state) const {
  if (checkpoint.pendingEntry == kNone) {
    state.pending = start_.pending;
    return;
  }
  // The block is read again from the archive: a kept state holds no copy.
  const ArchiveEntry& entry = entries_[checkpoint.pendingEntry];
  EntryData data = LoadEntry(source_, entry, options_.limits);
  std::uint64_t zeros = 0;
  const auto view = EntryView(data, zeros, SIZE_MAX);
  state.pending.present = true;
  state.pending.number = entry.offset;
  state.pending.bytes.assign(view.begin(), view.end());
}

bool ArchiveBrowser::ReadRows(const std::function<void(std::span<const EntryRow>)>& batch,
                              const std::atomic<bool>& stop) {
  std::vector<EntryRow> rows;
  const std::size_t perBatch = std::max<std::size_t>(options_.rowsPerBatch, 1);
  rows.reserve(std::min(perBatch, entries_.size()));
  auto last = std::chrono::steady_clock::now();
  auto flush = [&] {
    if (!rows.empty()) batch(rows);
    rows.clear();
    last = std::chrono::steady_clock::now();
  };
  // A batch is handed over when full, or when it has been filling for the
  // interval (entries that take long to decode).
  auto due = [&] {
    return rows.size() == perBatch ||
           std::chrono::steady_clock::now() - last >= options_.batchInterval;
  };

  if (kind_ == ArchiveKind::Voice) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (stop.load(std::memory_order_relaxed)) return false;
      const ArchiveEntry& clip = entries_[i];
      EntryRow row;
      row.index = i;
      row.offset = clip.offset;
      row.size = clip.size;
      row.dataLength = clip.size;
      std::uint8_t head[4] = {};
      const std::span<std::uint8_t> headBytes(head, std::min<std::uint32_t>(clip.size, 4));
      try {
        source_.ReadAt(clip.offset, headBytes);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = BrowseError{FailureMessage(), i};
      }
      const std::string ext = VoiceExtension(headBytes);
      row.format = ext.empty() ? "raw" : ext.substr(1);
      row.firstFile = FormatLine("%08x", static_cast<unsigned>(clip.offset)) + ext;
      row.fileCount = 1;
      if (options_.onName) options_.onName(i, row.firstFile);
      rows.push_back(std::move(row));
      if (due()) flush();
    }
    flush();
    return true;
  }

  DecoderState state = start_;
  LookingOutput output;
  ConvertJob job;
  Prepare(job, options_, output, state);
  EntryRow* current = nullptr;
  std::size_t pendingEntry = kNone;
  bool palette = false;
  std::size_t work = 0;
  output.onFile = [&](const std::string& name, const FileContent& content) {
    // A palette looks at the abort request between its frames.
    if (stop.load(std::memory_order_relaxed)) job.abort = true;
    const PictureFile* picture = content.Picture();
    if (picture) work += static_cast<std::size_t>(picture->width) * picture->height * 4;
    // A picture that has no storage is not written, and `list` names it not.
    if (picture && !picture->image) return;
    if (current->fileCount++ == 0) current->firstFile = name;
    if (options_.onName) {
      options_.onName(current->index, name);
      if (palette && pendingEntry != kNone) options_.onName(pendingEntry, name);
    }
  };

  bool stopped = false;  // the conversion stops at an entry that fails
  std::uint64_t zerosMade = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> canvas = checkpoints_.front().canvas;
  bool painted = false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (stop.load(std::memory_order_relaxed)) return false;
    const ArchiveEntry& entry = entries_[i];
    rows.emplace_back();
    EntryRow& row = rows.back();
    row.index = i;
    row.offset = entry.offset;
    row.size = entry.size;
    current = &row;
    if (IsEmptyEntry(entry)) {
      row.storage = "empty";
      row.format = "empty";
    } else {
      if (!stopped && work >= interval_) {
        if (painted) canvas = std::make_shared<const std::vector<std::uint8_t>>(state.canvas.rgb);
        painted = false;
        Keep(Checkpoint{i, canvas, pendingEntry, zerosMade});
        work = 0;
      }
      try {
        EntryData data = LoadEntry(source_, entry, options_.limits);
        row.storage = data.compressed ? "compressed" : "stored";
        row.dataLength = data.length();
        const EntryKind kind = KindOf(data);
        row.format = EntryKindName(kind);
        work += data.bytes.size();
        const auto view = EntryView(data, zerosMade, options_.limits.maxEntryBytes);
        const EntryShape shape = ShapeOf(kind, view);
        row.width = shape.width;
        row.height = shape.height;
        row.count = shape.count;
        if (!stopped) {
          job.origin.entry = i;
          palette = kind == EntryKind::Palette;
          HandleEntry(view, entry, job);
          if (kind == EntryKind::MC) painted = true;
          if (kind == EntryKind::PixelBlock) pendingEntry = i;
        }
      } catch (...) {
        if (row.format.empty()) row.format = "unreadable";
        if (!stopped) {
          std::lock_guard lock(mutex_);
          if (!error_) error_ = BrowseError{FailureMessage(), i};
        }
        stopped = true;
      }
    }
    if (due()) {
      current = nullptr;
      flush();
    }
  }
  flush();
  return true;
}

// One conversion of the archive from a kept state up to an entry, decoding
// on the way only what carries state.
struct ArchiveBrowser::Replay {
  enum class Decode { StateOnly, StateOrPalette, All };
  const ArchiveBrowser& browser;
  DecoderState state;
  LookingOutput output;
  ConvertJob job;
  std::uint64_t zerosMade = 0;
  std::size_t at = 0;                   // the entry in hand
  EntryKind decoding = EntryKind::Raw;  // the kind being decoded
  std::vector<std::uint8_t> raw;        // the data of a raw entry decoded

  Replay(const ArchiveBrowser& b, const Checkpoint& from) : browser(b) {
    state.canvas.rgb = *from.canvas;
    browser.RestorePending(from, state);
    zerosMade = from.zerosMade;
    Prepare(job, browser.options_, output, state);
  }

  // Loads entry `i` and hands it to its decoder as `decode` says; returns
  // its kind.
  EntryKind Handle(std::size_t i, Decode decode) {
    at = i;
    const ArchiveEntry& entry = browser.entries_[i];
    EntryData data = LoadEntry(browser.source_, entry, job.limits);
    const auto view = EntryView(data, zerosMade, job.limits.maxEntryBytes);
    const EntryKind kind = ClassifyEntry(view);
    job.origin.entry = i;
    decoding = kind;
    if (decode == Decode::All || CarriesState(kind) ||
        (decode == Decode::StateOrPalette && kind == EntryKind::Palette)) {
      HandleEntry(view, entry, job);
    }
    if (kind == EntryKind::Raw && decode == Decode::All) {
      raw.assign(view.begin(), view.begin() + std::min(view.size(), kRawPreviewBytes + 1));
    }
    return kind;
  }
};

Preview ArchiveBrowser::PreviewClip(std::size_t i) const {
  Preview preview;
  const ArchiveEntry& clip = entries_[i];
  const std::size_t take = std::min<std::size_t>(clip.size, options_.limits.maxEntryBytes);
  preview.truncated = take < clip.size;
  try {
    preview.bytes.resize(take);
    source_.ReadAt(clip.offset, preview.bytes);
  } catch (...) {
    preview.bytes.clear();
    preview.error = BrowseError{FailureMessage(), i};
    return preview;
  }
  const char* ext = VoiceExtension(std::span(preview.bytes).first(std::min<std::size_t>(take, 4)));
  preview.format = *ext ? ext + 1 : "raw";
  return preview;
}

Preview ArchiveBrowser::PreviewOf(std::size_t i, const std::atomic<bool>& stop, std::size_t first,
                                  std::size_t count) const {
  if (i >= entries_.size()) return {};
  if (kind_ == ArchiveKind::Voice) return PreviewClip(i);
  Preview preview;
  if (IsEmptyEntry(entries_[i])) {
    preview.format = "empty";
    return preview;
  }
  if (auto known = error(); known && known->entry && *known->entry < i) {
    preview.error = known;
    return preview;
  }
  std::size_t keptBytes = 0;
  bool capture = false;   // the pictures of entry i itself
  bool scanning = false;  // after a pixel block: the palette's pictures
  std::optional<Replay> replay;
  try {
    const Checkpoint from = Latest(i);
    replay.emplace(*this, from);
    replay->output.onFile = [&](const std::string& name, const FileContent& content) {
      // A palette looks at the abort request between its frames.
      if (stop.load(std::memory_order_relaxed)) replay->job.abort = true;
      const PictureFile* picture = content.Picture();
      if (!picture || !(capture || (scanning && replay->decoding == EntryKind::Palette))) return;
      const std::size_t k = preview.pictureCount++;
      if (k < first || k - first >= count || preview.pictures.size() >= kPreviewPictures) return;
      const std::size_t bytes = picture->image ? picture->image->byteSize() : 0;
      if (keptBytes + bytes > kPreviewPictureBytes) return;
      keptBytes += bytes;
      preview.pictures.push_back({name, picture->image ? picture->image->Clone() : Image32()});
    };
    auto stopped = [&] {
      if (!stop.load(std::memory_order_relaxed)) return false;
      preview.stopped = true;
      return true;
    };
    for (std::size_t j = from.next; j < i; ++j) {
      if (stopped()) return preview;
      if (!IsEmptyEntry(entries_[j])) replay->Handle(j, Replay::Decode::StateOnly);
    }
    capture = true;
    const EntryKind kind = replay->Handle(i, Replay::Decode::All);
    capture = false;
    if (stopped()) return preview;
    preview.format = EntryKindName(kind);
    if (kind == EntryKind::Raw) {
      const std::size_t n = std::min(replay->raw.size(), kRawPreviewBytes);
      preview.bytes.assign(replay->raw.begin(), replay->raw.begin() + n);
      preview.truncated = n < replay->raw.size();
      preview.text = TextKindOf(preview.bytes);
    }
    if (kind != EntryKind::PixelBlock) return preview;
    // A block's frames are written when the next palette colours them,
    // unless another block comes first.
    preview.waitsForPalette = true;
    scanning = true;
    for (std::size_t j = i + 1; j < entries_.size(); ++j) {
      if (stopped()) return preview;
      if (IsEmptyEntry(entries_[j])) continue;
      const EntryKind next = replay->Handle(j, Replay::Decode::StateOrPalette);
      if (next == EntryKind::PixelBlock) break;
      if (next != EntryKind::Palette) continue;
      preview.waitsForPalette = false;
      // An entry between that the pass saw fail stops the conversion first.
      if (auto known = error(); known && known->entry && *known->entry < j) {
        preview.pictures.clear();
        preview.pictureCount = 0;
        preview.error = known;
      }
      break;
    }
  } catch (...) {
    preview.error =
        BrowseError{FailureMessage(), replay ? std::optional(replay->at) : std::nullopt};
  }
  return preview;
}

}  // namespace qm
