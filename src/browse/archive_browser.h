// Looking inside an archive without converting it: the rows of the entry
// table, read as a conversion reads the archive and handed over in batches,
// and the pictures, text or bytes a conversion writes for any one entry.
//
// One pass in conversion order (ReadRows, run on a background thread) makes
// the rows and keeps the decoder state at intervals; a preview decodes from
// the nearest kept state before its entry, so it costs at most one interval
// of decoding however late the entry lies. Before the pass has reached an
// entry, its preview starts from the latest state kept so far (at worst the
// starting state).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_kind.h"
#include "archive/archive_source.h"
#include "base/archive_entry.h"
#include "base/convert_job.h"
#include "base/limits.h"
#include "codec/decoder_state.h"
#include "image/image32.h"

namespace qm {

// One row of the entry table: what `quillmoor list` says of the entry.
struct EntryRow {
  std::size_t index = 0;  // in conversion order
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::string storage = "stored";  // stored, compressed, or empty
  std::uint64_t dataLength = 0;
  // Image archives: MC, CF, CP, CX, pixel block, palette, raw, empty, or
  // unreadable (an entry that cannot be loaded). Voice archives: ogg, wav,
  // or raw.
  std::string format;
  std::optional<std::int64_t> width, height, count;
  // The files a conversion writes while it handles this entry: the first
  // one's name and how many (a palette writes the frames of the pixel block
  // it colours; the block itself writes none).
  std::string firstFile;
  std::uint64_t fileCount = 0;
};

// The error that ends a conversion of the archive, as its log gives it.
struct BrowseError {
  std::string message;
  std::optional<std::size_t> entry;  // the entry it stops at; none for the whole archive
};

struct BrowseOptions {
  // The format and level whose file names the rows give.
  OutputFormat format = OutputPng;
  std::int32_t pngLevel = 6;
  Limits limits;
  // Rows are handed over this many at a time, or after this long since the
  // last batch, whichever comes first.
  std::size_t rowsPerBatch = 256;
  std::chrono::milliseconds batchInterval{20};
  // A state is kept before an entry once this much work (entry data loaded
  // and pictures decoded) has been done since the last one kept; the kept
  // canvases together stay under checkpointLimit (past it every second one
  // is dropped and the interval doubles).
  std::size_t checkpointWork = std::size_t{4} << 20;
  std::size_t checkpointLimit = std::size_t{64} << 20;
  // Called for every file the pass names, with the entry it belongs to:
  // the frames a palette colours belong to the palette and to the pixel
  // block they come from.
  std::function<void(std::size_t entry, const std::string& name)> onName;
};

// How raw bytes read as text.
enum class TextKind { None, Utf8, ShiftJis };

// Whether `bytes` read as text: UTF-8 when every sequence is well formed,
// Shift-JIS when every byte is ASCII, a half-width kana or a well-formed
// double-byte pair; in either, no control byte but tab, line feed, carriage
// return and form feed. A sequence cut short at the end counts as whole
// (the bytes may be the first few KiB of more). Nothing is text when empty.
TextKind TextKindOf(std::span<const std::uint8_t> bytes);

struct PreviewPicture {
  std::string name;  // the file a conversion writes it as
  Image32 image;
};

struct Preview {
  std::string format;  // as the entry's row says
  // The pictures written under the entry's names, in the order written,
  // from `first` on: at most `count` of them, 1024, and 256 MiB of pixels;
  // the rest are counted in `pictureCount` (with those before `first`). A
  // picture a conversion cannot write (no storage) is there, not valid().
  std::vector<PreviewPicture> pictures;
  std::size_t pictureCount = 0;
  // A pixel block's frames are written when a palette comes; none came in
  // this archive before another block replaced it.
  bool waitsForPalette = false;
  // A raw entry: its first bytes (up to kRawPreviewBytes) and whether they
  // read as text. A voice clip: all its bytes (up to the entry limit), and
  // `truncated` when it holds more.
  std::vector<std::uint8_t> bytes;
  TextKind text = TextKind::None;
  bool truncated = false;
  // The error that stops a conversion at or before this entry: nothing is
  // written for the entry after it.
  std::optional<BrowseError> error;
  bool stopped = false;  // the stop request came first
};

inline constexpr std::size_t kRawPreviewBytes = 4096;

class ArchiveBrowser {
 public:
  // `start`: the state carried from the archives converted before this one;
  // a fresh state when null. The source must outlive the browser, and may
  // be read from two threads at once.
  ArchiveBrowser(ArchiveSource& source, ArchiveKind kind, const DecoderState* start = nullptr,
                 BrowseOptions options = {});
  ~ArchiveBrowser();
  ArchiveBrowser(const ArchiveBrowser&) = delete;
  ArchiveBrowser& operator=(const ArchiveBrowser&) = delete;

  // Reads the index (or the clip table); the first thing to call. Returns
  // false when it was stopped, or when the archive cannot be read: error()
  // then says why. The entries are fixed from here on.
  bool Open(const std::atomic<bool>& stop);
  std::size_t EntryCount() const { return entries_.size(); }
  const ArchiveEntry& Entry(std::size_t i) const { return entries_[i]; }

  // The pass: every row in order, in batches of `rowsPerBatch` rows or of
  // what `batchInterval` gave, keeping states for Preview on the way. Returns
  // false when stopped. Run it once, on one thread; Preview may be called
  // from another meanwhile.
  bool ReadRows(const std::function<void(std::span<const EntryRow>)>& batch,
                const std::atomic<bool>& stop);

  // The first error of a conversion of the archive, once Open or the pass
  // has met it.
  std::optional<BrowseError> error() const;

  // What a conversion writes for entry `i`, of its pictures those from
  // `first` on, at most `count` of them.
  Preview PreviewOf(std::size_t i, const std::atomic<bool>& stop, std::size_t first = 0,
                    std::size_t count = SIZE_MAX) const;

  // The memory the kept states hold, and how many there are.
  std::size_t CheckpointBytes() const;
  std::size_t CheckpointCount() const;

 private:
  struct Checkpoint;
  struct Replay;
  Checkpoint Latest(std::size_t before) const;
  void Keep(Checkpoint checkpoint);
  void RestorePending(const Checkpoint& checkpoint, DecoderState& state) const;
  Preview PreviewClip(std::size_t i) const;

  ArchiveSource& source_;
  ArchiveKind kind_;
  BrowseOptions options_;
  DecoderState start_;
  std::vector<ArchiveEntry> entries_;
  mutable std::mutex mutex_;  // guards what follows
  std::vector<Checkpoint> checkpoints_;
  std::size_t checkpointBytes_ = 0;
  std::size_t interval_ = 0;
  std::optional<BrowseError> error_;
};

}  // namespace qm
