#include "cli/listing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>

#include "archive/archive_kind.h"
#include "archive/entry_loader.h"
#include "archive/image_archive.h"
#include "archive/image_index.h"
#include "archive/messages.h"
#include "archive/voice_archive.h"
#include "base/convert_job.h"
#include "base/job_error.h"
#include "base/language.h"
#include "base/messages.h"
#include "base/output_stage.h"
#include "base/utf8_path.h"
#include "cli/exit_status.h"
#include "cli/messages.h"
#include "cli/reasons.h"
#include "cli/standard_output.h"
#include "codec/cp_format.h"
#include "codec/decoder_state.h"
#include "codec/decoders.h"
#include "codec/entry_kind.h"
#include "codec/entry_shape.h"

namespace qm::cli {
namespace {

// A formatted piece of the table, through the checked standard output.
void Print(const char* format, ...) QM_PRINTF_FORMAT(1, 2);
void Print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (size > 0) {
    std::string text(static_cast<std::size_t>(size), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    WriteOut(text);
  }
  va_end(again);
}

// The width, height and count that the entry's decoder works with.
void SetShape(ListedEntry& row, const EntryShape& shape) {
  row.width = shape.width;
  row.height = shape.height;
  row.count = shape.count;
}

// Takes the files of the conversion in place of its output stage and gives
// their names to the listing: nothing is written, and no log line made. A
// stop request ends the listing at the next name.
class NameRecorder final : public OutputStage {
 public:
  NameRecorder(ListingWriter& out, const StopRequest& stop) : out_(out), stop_(stop) {}

  void Line(std::string) override {}
  void File(const std::string& name, FileContent&) override {
    if (stop_.signal.load(std::memory_order_relaxed) != 0) throw ListStopped{};
    out_.File(name);
  }
  // The listing runs on one thread with no budget: nothing is decoded
  // ahead, and a file that were is named as any other.
  void KeptFile(const std::string& name, std::unique_ptr<FileContent> content,
                std::size_t) override {
    File(name, *content);
  }
  void Drain() override {}

 private:
  ListingWriter& out_;
  const StopRequest& stop_;
};

ListError ErrorOf(const std::string& message) { return {message, MeaningOf(message), {}}; }

// A stop request, or standard output that failed.
void CheckStop(const StopRequest& stop) {
  if (stop.signal.load() != 0 || OutputFailed()) throw ListStopped{};
}

void ListVoice(ArchiveSource& archive, ListingWriter& out, const StopRequest& stop) {
  for (const ArchiveEntry& clip : ReadClipTable(archive)) {
    CheckStop(stop);
    ListedEntry row;
    row.offset = clip.offset;
    row.size = clip.size;
    row.dataLength = clip.size;
    std::uint8_t head[4] = {};
    const std::span<std::uint8_t> headBytes(head, std::min<std::uint32_t>(clip.size, 4));
    archive.ReadAt(clip.offset, headBytes);
    const std::string ext = VoiceExtension(headBytes);
    row.format = ext.empty() ? "raw" : ext.substr(1);
    out.BeginEntry(row);
    out.File(FormatLine("%08x", static_cast<unsigned>(clip.offset)) + ext);
    out.EndEntry();
  }
}

std::optional<ListError> ListImages(ArchiveSource& archive, ListingWriter& out,
                                    const StopRequest& stop) {
  std::vector<ArchiveEntry> entries;
  ReadIndex(archive, entries, nullptr);

  // A conversion with the default options, from a fresh decoder state, that
  // only gives the names of its files.
  DecoderState state;
  NameRecorder recorder(out, stop);
  ConvertJob job;
  job.format = OutputPng;
  job.pngLevel = 6;
  job.jobs = 1;
  job.trace = nullptr;
  job.decoderState = &state;
  job.stage = &recorder;

  // The pixel block that palettes colour, as the conversion keeps it (see
  // ReadIndexed) but without its pixels: the names of its frames follow
  // from its number and frame count alone. So a block of millions of
  // one-pixel frames costs its header, not its data.
  struct {
    bool present = false;
    std::uint32_t number = 0;
    std::uint32_t frames = 0;
  } block;

  std::optional<ListError> stops;
  std::uint64_t zerosMade = 0;  // as in the conversion: see EntryView
  for (std::size_t i = 0; i < entries.size(); ++i) {
    CheckStop(stop);
    const ArchiveEntry& entry = entries[i];
    ListedEntry row;
    row.offset = entry.offset;
    row.size = entry.size;
    if (IsEmptyEntry(entry)) {
      row.storage = "empty";
      row.format = "empty";
      out.BeginEntry(row);
      out.EndEntry();
      continue;
    }
    EntryData data = LoadEntryHeadOfPixelBlock(archive, entry, job.limits);
    row.storage = data.compressed ? "compressed" : "stored";
    row.dataLength = data.length();
    const EntryKind kind = KindOf(data);
    row.format = EntryKindName(kind);
    bool begun = false;
    try {
      if (kind == EntryKind::PixelBlock) {
        // Its zeros past the end count as EntryView counts them.
        zerosMade += data.zerosPastEnd;
        if (zerosMade > job.limits.maxEntryBytes) ThrowJobError(kMsgEntriesPastEnd);
        const PictureLayout layout = ReadPixelBlockHeader(data.bytes, data.length());
        SetShape(row, ShapeOf(kind, layout));
        out.BeginEntry(row);
        begun = true;
        if (!stops) block = {true, entry.offset, layout.count};
      } else {
        const auto view = EntryView(data, zerosMade, job.limits.maxEntryBytes);
        SetShape(row, ShapeOf(kind, view));
        out.BeginEntry(row);
        begun = true;
        if (stops) {
          // Nothing more is written.
        } else if (kind == EntryKind::Palette) {
          // Every whole frame of the block, named as the palette's decoder
          // names it.
          for (std::uint32_t k = 0; block.present && k < block.frames; ++k) {
            CheckStop(stop);
            out.File(PixelBlockFrameName(job.format, block.number, k));
          }
        } else {
          HandleEntry(view, entry, job);
        }
      }
    } catch (const JobError& error) {
      if (!stops) {
        stops = ErrorOf(error.message());
        stops->entry = i;
        stops->offset = entry.offset;
      }
      // The entry is given, without files, also when the error came
      // before its row.
      if (!begun) out.BeginEntry(row);
    }
    out.EndEntry();
  }
  return stops;
}

nlohmann::ordered_json Optional(const std::optional<std::int64_t>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// The table of `list`: one row per entry, its files as the first name and
// how many follow it ("0000005e.png +3"), so a row stays one line however
// many files the entry gives.
class TextListing final : public ListingWriter {
 public:
  explicit TextListing(bool titled) : titled_(titled) {}

  void BeginArchive(const std::string& path, const std::string&) override {
    if (titled_) WriteOut(path + ":\n");
    headed_ = false;
  }
  void BeginEntry(const ListedEntry& entry) override {
    if (!headed_) Header();
    row_ = entry;
    files_ = 0;
    first_.clear();
    open_ = true;
  }
  void File(const std::string& name) override {
    if (files_++ == 0) first_ = name;
  }
  void EndEntry() override {
    open_ = false;
    auto opt = [](const std::optional<std::int64_t>& v) {
      return v ? std::to_string(*v) : std::string("-");
    };
    const std::string files = files_ == 0   ? std::string("-")
                              : files_ == 1 ? first_
                                            : first_ + " +" + std::to_string(files_ - 1);
    Print("%08x   %08x   %-10s %10llu  %-11s %7s %7s %7s  %s\n", static_cast<unsigned>(row_.offset),
          static_cast<unsigned>(row_.size), row_.storage.c_str(),
          static_cast<unsigned long long>(row_.dataLength), row_.format.c_str(),
          opt(row_.width).c_str(), opt(row_.height).c_str(), opt(row_.count).c_str(),
          files.c_str());
  }
  void EndArchive(const std::optional<ListError>& error) override {
    if (open_) EndEntry();
    // An archive that cannot be read at all has no table; an empty one has
    // its header.
    if (!headed_ && !error) Header();
  }

 private:
  void Header() {
    Print("%-10s %-10s %-10s %10s  %-11s %7s %7s %7s  %s\n", "offset", "size", "storage", "data",
          "format", "width", "height", "count", "files");
    headed_ = true;
  }

  const bool titled_;
  bool headed_ = false;
  bool open_ = false;
  ListedEntry row_;
  std::uint64_t files_ = 0;
  std::string first_;
};

// The JSON document of `list --json`, written as it is read: each entry's
// fields through the JSON library, the brackets around them and the names
// of its files one by one, laid out as the library lays out the whole
// document (two spaces a level).
class JsonListing final : public ListingWriter {
 public:
  using Json = nlohmann::ordered_json;

  void EndListing() override {
    if (started_) Put("\n  ]\n}\n");
  }

  void BeginArchive(const std::string& path, const std::string& kind) override {
    Put(started_ ? ",\n    {" : "{\n  \"archives\": [\n    {");
    started_ = true;
    Json head;
    PutNameWithBytes(head, "path", path);
    head["kind"] = kind;
    for (const auto& [key, value] : head.items()) {
      Put("\n      " + Json(key).dump() + ": " + Text(value, 6) + ",");
    }
    Put("\n      \"entries\": [");
    entries_ = 0;
  }
  void BeginEntry(const ListedEntry& e) override {
    const Json fields = {{"offset", e.offset},           {"size", e.size},
                         {"storage", e.storage},         {"dataLength", e.dataLength},
                         {"format", e.format},           {"width", Optional(e.width)},
                         {"height", Optional(e.height)}, {"count", Optional(e.count)}};
    std::string text = Text(fields, 8);
    text.resize(text.rfind('\n'));  // the closing brace, which follows the files
    Put((entries_++ == 0 ? "\n        " : ",\n        ") + text + ",\n          \"files\": [");
    files_ = 0;
    open_ = true;
  }
  void File(const std::string& name) override {
    Put(files_++ == 0 ? "\n            " : ",\n            ");
    PutString(name);
  }
  void EndEntry() override {
    Put(files_ == 0 ? "]\n        }" : "\n          ]\n        }");
    open_ = false;
  }
  void EndArchive(const std::optional<ListError>& error) override {
    if (open_) EndEntry();
    Json value = nullptr;
    if (error) {
      value = {{"message", error->message},
               {"reason", error->reason},
               {"entry", error->entry ? Json(*error->entry) : Json(nullptr)}};
    }
    Put((entries_ == 0 ? "],\n      \"error\": " : "\n      ],\n      \"error\": ") +
        Text(value, 6) + "\n    }");
  }

 private:
  // `value` as the library writes it `depth` spaces in. Text that is not
  // UTF-8 takes U+FFFD where a byte is not (names have their bytes beside).
  static std::string Text(const Json& value, int depth) {
    std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    const std::string indent(static_cast<std::size_t>(depth), ' ');
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      text.insert(at + 1, indent);
    }
    return text;
  }
  static void Put(const std::string& text) { WriteOut(text); }
  // A file name: the names a conversion gives are plain ASCII and go out as
  // they are; anything else through the library, which escapes it.
  static void PutString(const std::string& name) {
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
      return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
    if (!plain) return Put(Text(Json(name), 0));
    WriteOut("\"");
    WriteOut(name);
    WriteOut("\"");
  }

  bool started_ = false;
  bool open_ = false;
  std::size_t entries_ = 0;
  std::uint64_t files_ = 0;
};

}  // namespace

std::optional<ListError> ListArchive(const std::string& path, ListingWriter& out,
                                     const StopRequest& stop) {
  const ArchiveKind kind = ArchiveKindOf(path);
  out.BeginArchive(path, kind == ArchiveKind::Image   ? "image"
                         : kind == ArchiveKind::Voice ? "voice"
                                                      : "unsupported");
  std::optional<ListError> error;
  try {
    auto archive = FileSource::Open(path);
    if (!archive) {
      error = ErrorOf(kMsgSourceFile);
      error->reason = OpenReason(path);
      if (error->reason.empty()) error->reason = kMeaningSource;
    } else if (kind == ArchiveKind::Unsupported) {
      error = ErrorOf(kMsgUnsupportedFile);
    } else if (kind == ArchiveKind::Voice) {
      ListVoice(*archive, out, stop);
    } else {
      error = ListImages(*archive, out, stop);
    }
  } catch (const JobError& failure) {
    error = ErrorOf(failure.message());
  } catch (const std::bad_alloc&) {
    error = ErrorOf(kMsgOutOfMemory);
  }
  out.EndArchive(error);
  return error;
}

int RunList(const ListOptions& options, Console& console, const StopRequest& stop) {
  std::unique_ptr<ListingWriter> out;
  if (options.json) {
    out = std::make_unique<JsonListing>();
  } else {
    out = std::make_unique<TextListing>(options.archives.size() > 1);
  }
  int status = kExitOk;
  const std::string* path = nullptr;
  try {
    for (const std::string& archive : options.archives) {
      path = &archive;
      CheckStop(stop);
      const std::optional<ListError> error = ListArchive(archive, *out, stop);
      if (error && error->entry) {
        console.Err(FormatLine(kDiagListStops, archive.c_str(), *error->entry,
                               static_cast<unsigned>(error->offset),
                               Translate(error->reason.c_str())));
      } else if (error) {
        status = kExitFailed;
        console.Err(FormatLine(kDiagList, archive.c_str(), Translate(error->reason.c_str())));
      }
    }
    out->EndListing();
  } catch (const ListStopped&) {
    // What was written stays as it is: a table or a document cut short.
    FlushOut();
    // Standard output failed: nobody reads the rest, and the end of the
    // program says why.
    if (stop.signal.load() == 0) return status;
    console.Err(Translate(kDiagListInterrupted));
    return kExitSignalBase + stop.signal.load();
  } catch (const std::bad_alloc&) {
    // Out of memory while writing, between the archive's entries.
    FlushOut();
    console.Err(FormatLine(kDiagList, path->c_str(), Translate(kMeaningOutOfMemory)));
    return kExitFailed;
  }
  FlushOut();
  return status;
}

}  // namespace qm::cli
