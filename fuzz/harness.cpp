#include "harness.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <vector>

#include "archive/archive_source.h"
#include "archive/image_archive.h"
#include "archive/image_index.h"
#include "archive/voice_archive.h"
#include "base/archive_entry.h"
#include "base/convert_job.h"
#include "base/job_error.h"
#include "base/log_target.h"
#include "base/output_sink.h"
#include "codec/cb_format.h"
#include "codec/cf_cx_format.h"
#include "codec/cp_format.h"
#include "codec/decoder_state.h"
#include "codec/decoders.h"
#include "image/image32.h"
#include "image/picture_size.h"
#include "support/archive_builder.h"
#include "support/memory_source.h"

namespace qm::fuzz {
namespace {

std::uint16_t U16At(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

std::int32_t I32At(std::span<const std::uint8_t> d, std::size_t at) {
  const std::uint32_t v = std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 |
                          std::uint32_t{d[at + 2]} << 16 | std::uint32_t{d[at + 3]} << 24;
  return static_cast<std::int32_t>(v);
}

// The layout a header step gives, or nothing when it refuses the header.
template <typename Step>
std::optional<PictureLayout> LayoutOf(Step step, std::span<const std::uint8_t> data) {
  try {
    return step(data);
  } catch (const JobError&) {
    return std::nullopt;
  }
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Eight lowercase hex digits followed by exactly one of `extensions`.
bool IsNumberName(const std::string& name, std::span<const std::string_view> extensions) {
  if (name.size() < 8) return false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!IsLowerHex(name[i])) return false;
  }
  const std::string_view rest = std::string_view(name).substr(8);
  for (std::string_view ext : extensions) {
    if (rest == ext) return true;
  }
  return false;
}

// What a run may write: the picture size its header gives (when the
// harness knows it), the largest picture, and the file name extensions.
struct Expectation {
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  std::int32_t maxWidth = 0x7FFFFFFF;
  std::int32_t maxHeight = 0x7FFFFFFF;
  std::size_t maxImages = SIZE_MAX;
  // The picture limit the job runs with.
  std::size_t limitBytes = kFuzzLimitBytes;
  // After this many pictures and files the sink requests the job's abort.
  std::size_t abortAfter = SIZE_MAX;
  // The header step refused the input: the run must end with a job error
  // and no picture.
  bool refused = false;
  std::vector<std::string_view> fileExtensions = {""};

  // The picture size and number that a header step gave, or the refusal.
  void From(const std::optional<PictureLayout>& layout, bool sized = true) {
    if (!layout) {
      refused = true;
      maxImages = 0;
      return;
    }
    if (sized) {
      width = layout->width;
      height = layout->height;
    }
    maxImages = layout->count;
  }
};

// A file that takes at most kFuzzFileBytes, as a nearly full disk would:
// past that a write fails, which the job logs as a failed file. Clips may
// legitimately be gigabytes of zeros past the end of a tiny archive.
class CountingFile final : public OutputFile {
 public:
  explicit CountingFile(std::size_t& total) : total_(total) {}
  bool Write(std::span<const std::uint8_t> bytes) override {
    if (closed_ || bytes.size() > kFuzzFileBytes - written_) return false;
    written_ += bytes.size();
    total_ += bytes.size();
    return true;
  }
  bool Close() override {
    closed_ = true;
    return true;
  }

 private:
  std::size_t& total_;
  std::size_t written_ = 0;
  bool closed_ = false;
};

// Keeps nothing: each picture is checked and dropped, each file counted.
class CheckingSink final : public OutputSink {
 public:
  explicit CheckingSink(const Expectation& expect) : expect_(expect) {}
  // The flag set after expect.abortAfter outputs.
  void AbortThrough(std::atomic<bool>& abort) { abort_ = &abort; }
  bool requestedAbort() const { return requestedAbort_; }

  bool SaveImage(const Image32& image, const std::string& name, ImageFileKind kind,
                 int /*pngLevel*/) override {
    ++images_;
    Counted();
    if (images_ > expect_.maxImages) Note("more pictures than the data describe");
    const std::string_view ext[] = {kind == ImageFileKind::Png ? ".png" : ".bmp"};
    if (!IsNumberName(name, ext)) {
      Note("bad picture name '" + name + "'");
    }
    if (!image.valid()) Note("a picture that is not valid reached the sink");
    const auto bytes = PictureBytes(image.width(), image.height(), 4, expect_.limitBytes);
    if (!bytes || *bytes != image.byteSize()) {
      Note("picture " + std::to_string(image.width()) + "x" + std::to_string(image.height()) +
           " with storage of " + std::to_string(image.byteSize()) + " bytes");
      return true;
    }
    if (expect_.width && *expect_.width != image.width()) Note("picture width differs from header");
    if (expect_.height && *expect_.height != image.height()) {
      Note("picture height differs from header");
    }
    if (image.width() > expect_.maxWidth || image.height() > expect_.maxHeight) {
      Note("picture larger than the format allows");
    }
    // Touches both ends of the storage so that a short buffer shows up
    // under the address sanitizer.
    if (image.byteSize() > 0) {
      volatile std::uint8_t first = image.pixels()[0];
      volatile std::uint8_t last = image.pixels()[image.byteSize() - 1];
      (void)first;
      (void)last;
    }
    return true;
  }

  std::unique_ptr<OutputFile> CreateFile(const std::string& name) override {
    ++files_;
    Counted();
    if (!IsNumberName(name, expect_.fileExtensions)) Note("bad file name '" + name + "'");
    return std::make_unique<CountingFile>(fileBytes_);
  }

  void Note(std::string what) {
    if (finding_.empty()) finding_ = std::move(what);
  }
  const Finding& finding() const { return finding_; }
  std::size_t images() const { return images_; }
  std::size_t files() const { return files_; }

 private:
  void Counted() {
    if (abort_ && images_ + files_ >= expect_.abortAfter && !requestedAbort_) {
      requestedAbort_ = true;
      abort_->store(true);
    }
  }

  const Expectation& expect_;
  std::atomic<bool>* abort_ = nullptr;
  bool requestedAbort_ = false;
  Finding finding_;
  std::size_t images_ = 0;
  std::size_t files_ = 0;
  std::size_t fileBytes_ = 0;
};

class CountingLog final : public LogTarget {
 public:
  void Append(std::string line) override {
    ++lines;
    if (line.empty()) empty = true;
  }
  std::size_t lines = 0;
  bool empty = false;
};

thread_local RunStats lastRun;

// The canvas and pending block live for the process, as they do in the
// program; the pending block is reset by the harness that needs a known one.
DecoderState& SharedState() {
  static DecoderState state;
  return state;
}

struct FuzzJob {
  explicit FuzzJob(const Expectation& e, std::size_t inputSize) : expect(e), sink(e) {
    job.output = &sink;
    job.logList = &log;
    job.trace = nullptr;
    job.decoderState = &SharedState();
    job.limits.maxEntryBytes = kFuzzLimitBytes;
    job.limits.maxPictureBytes = kFuzzLimitBytes;
    job.limits.maxEmptyPictures = kFuzzEmptyPictures;
    job.jobs = 1;
    // Both file kinds get exercised, with and without alpha.
    job.format = static_cast<OutputFormat>(inputSize % 3);
  }
  const Expectation& expect;
  CheckingSink sink;
  CountingLog log;
  ConvertJob job;
};

// Runs `body`; a job error is a normal end, any other exception a finding.
// The sink's first finding wins over one of the body.
template <typename Body>
Finding Guarded(FuzzJob& run, Body&& body) {
  Finding found;
  lastRun = RunStats{};
  try {
    found = body();
  } catch (const JobError& e) {
    lastRun.jobError = true;
    if (!e.message() || !*e.message()) found = "job error without a message";
  } catch (const std::bad_alloc&) {
    found = "std::bad_alloc under the fuzz limits";
  } catch (const std::exception& e) {
    found = std::string("exception other than a job error: ") + e.what();
  } catch (...) {
    found = "exception of unknown type";
  }
  lastRun.images = run.sink.images();
  lastRun.files = run.sink.files();
  if (!run.sink.finding().empty()) return run.sink.finding();
  if (found.empty() && run.log.empty) found = "empty log line";
  if (found.empty() && run.expect.refused && !lastRun.jobError) {
    found = "the decoder took a header that its header step refuses";
  }
  return found;
}

ArchiveEntry EntryFor(std::uint32_t offset, std::size_t size) {
  return ArchiveEntry{offset, static_cast<std::uint32_t>(size)};
}

constexpr std::size_t kVoiceRecordBytes = 12;
constexpr std::size_t kVoiceRecordsPastEnd = 64;
// The most zeros past the end one clip may have: each clip's file is
// written from one buffer of up to that size, allocated and filled anew.
constexpr std::size_t kFuzzClipZeroBytes = std::size_t{64} << 10;

Finding VoiceHarness(std::span<const std::uint8_t> input) {
  Expectation expect;
  expect.fileExtensions = {"", ".ogg", ".wav"};
  expect.maxImages = 0;
  FuzzJob run(expect, input.size());
  run.job.limits.maxEntryBytes = kFuzzClipZeroBytes;
  // The count's bytes past the end read as zero, like every byte there.
  std::size_t clips = input.size() >= 2 ? U16At(input, 0) : input.empty() ? 0 : input[0];
  // A count far beyond the records the input holds only repeats the same
  // empty record read from past the end: it is cut to the records present
  // and kVoiceRecordsPastEnd more, so that each run stays short.
  std::vector<std::uint8_t> bytes(input.begin(), input.end());
  const std::size_t present = input.size() >= 2 ? (input.size() - 2) / kVoiceRecordBytes : 0;
  if (clips > present + kVoiceRecordsPastEnd && bytes.size() >= 2) {
    clips = present + kVoiceRecordsPastEnd;
    bytes[0] = static_cast<std::uint8_t>(clips);
    bytes[1] = static_cast<std::uint8_t>(clips >> 8);
  }
  return Guarded(run, [&]() -> Finding {
    MemorySource source(std::move(bytes));
    const std::uint32_t result = ExtractVoice(source, run.job);
    if (result != JOB_DONE && result != JOB_ABORTED)
      return "ExtractVoice returned " + std::to_string(result);
    if (run.sink.files() > clips) return "more clips written than the table holds";
    return {};
  });
}

Finding ArchHarness(std::span<const std::uint8_t> input) {
  MemorySource source;
  if (!ArchSourceOf(input, source)) return {};
  const bool abortFirst = (input[1] & 1) != 0;

  Expectation expect;
  expect.limitBytes = kFuzzArchLimitBytes;
  expect.abortAfter = kFuzzArchFiles;
  FuzzJob run(expect, input.size());
  run.job.abort = abortFirst;
  run.job.limits.maxEntryBytes = kFuzzArchLimitBytes;
  run.job.limits.maxPictureBytes = kFuzzArchLimitBytes;

  std::optional<std::size_t> listed;
  Finding found = Guarded(run, [&]() -> Finding {
    std::vector<ArchiveEntry> entries;
    ReadIndex(source, entries, nullptr);
    listed = entries.size();
    return {};
  });
  if (!found.empty()) return found;

  FuzzJob extract(expect, input.size());
  extract.job.abort = abortFirst;
  extract.sink.AbortThrough(extract.job.abort);
  extract.job.limits.maxEntryBytes = kFuzzArchLimitBytes;
  extract.job.limits.maxPictureBytes = kFuzzArchLimitBytes;
  return Guarded(extract, [&]() -> Finding {
    const std::uint32_t result = ExtractArch(source, extract.job);
    if (!listed) return "ExtractArch ran an index that ReadIndex refused";
    const auto total = static_cast<std::size_t>(extract.job.total.load());
    const auto current = static_cast<std::size_t>(extract.job.current.load());
    // An abort request is also seen between two chunks of a long index,
    // before total is set.
    const bool stoppedInIndex = result == JOB_ABORTED && abortFirst && total == 0 && current == 0 &&
                                *listed > kEndValuesPerRead;
    if (total != *listed && !stoppedInIndex) {
      return "total differs from the entries ReadIndex lists";
    }
    if (result == JOB_DONE) {
      // A request made during the last entry is seen after it: the job
      // ends as aborted.
      if (extract.sink.requestedAbort() && current < total) {
        return "JOB_DONE before the last entry after an abort request";
      }
      if (current != total) return "JOB_DONE with current != total";
    } else if (result == JOB_ABORTED) {
      if (!abortFirst && !extract.sink.requestedAbort()) {
        return "JOB_ABORTED without an abort request";
      }
      if (current >= total) return "JOB_ABORTED after the last entry";
    } else {
      return "ExtractArch returned " + std::to_string(result);
    }
    return {};
  });
}

using Decoder = std::uint32_t (*)(EntryBytes, const ArchiveEntry&, ConvertJob&);
using HeaderStep = PictureLayout (*)(EntryBytes);

// CF and CX: one picture of the size the header step gives.
Finding TrueColourHarness(std::span<const std::uint8_t> input, Decoder decode, HeaderStep header) {
  Expectation expect;
  expect.From(LayoutOf(header, input));
  FuzzJob run(expect, input.size());
  const ArchiveEntry entry = EntryFor(0x100, input.size());
  return Guarded(run, [&]() -> Finding {
    if (decode(input, entry, run.job) != entry.size) return "result is not the entry size";
    return {};
  });
}

Finding CFHarness(std::span<const std::uint8_t> input) {
  return TrueColourHarness(input, ReadCF, ReadCFHeader);
}
Finding CXHarness(std::span<const std::uint8_t> input) {
  return TrueColourHarness(input, ReadCX, ReadCXHeader);
}

Finding CBHarness(std::span<const std::uint8_t> input) {
  Expectation expect;
  expect.maxWidth = CbCanvas::kWidth;
  expect.maxHeight = CbCanvas::kHeight;
  expect.From(LayoutOf(ReadCBHeader, input));
  FuzzJob run(expect, input.size());
  const ArchiveEntry entry = EntryFor(0x200, input.size());
  return Guarded(run, [&]() -> Finding {
    if (ReadCB(input, entry, run.job) != entry.size) return "result is not the entry size";
    return {};
  });
}

Finding MCHarness(std::span<const std::uint8_t> input) {
  Expectation expect;
  expect.maxWidth = CbCanvas::kWidth;
  expect.maxHeight = CbCanvas::kHeight;
  expect.From(LayoutOf(ReadMCHeader, input), false);
  FuzzJob run(expect, input.size());
  // Near the top of the number range, so frame numbers wrap.
  const ArchiveEntry entry = EntryFor(0xFFFFFFF0u, input.size());
  return Guarded(run, [&]() -> Finding {
    const std::uint32_t reached = ReadMC(input, entry, run.job);
    if (reached < 16) return "ReadMC returned " + std::to_string(reached);
    return {};
  });
}

Finding CPHarness(std::span<const std::uint8_t> input) {
  Expectation expect;
  expect.From(LayoutOf(ReadCPHeader, input));
  FuzzJob run(expect, input.size());
  const ArchiveEntry entry = EntryFor(0x300, input.size());
  return Guarded(run, [&]() -> Finding {
    if (ReadCP(input, entry, run.job) != entry.size) return "result is not the entry size";
    return {};
  });
}

Finding IndexedHarness(std::span<const std::uint8_t> input) {
  if (input.size() < kIndexedHeaderBytes) return {};
  const std::span<const std::uint8_t> rest = input.subspan(kIndexedHeaderBytes);
  const std::size_t split = std::min<std::size_t>(U16At(input, 0), rest.size());
  const auto block = rest.first(split);
  const auto palette = rest.subspan(split);

  Expectation expect;
  expect.From(ReadPixelBlockHeader(block));
  FuzzJob run(expect, input.size());
  SharedState().pending = PendingBlock{};
  return Guarded(run, [&]() -> Finding {
    const ArchiveEntry blockEntry = EntryFor(0x400, block.size());
    if (ReadIndexed(block, blockEntry, run.job, false) != blockEntry.size) {
      return "result is not the entry size";
    }
    const ArchiveEntry paletteEntry = EntryFor(0x500, palette.size());
    if (ReadIndexed(palette, paletteEntry, run.job, true) != paletteEntry.size) {
      return "result is not the entry size";
    }
    return {};
  });
}

constexpr std::array<HarnessInfo, 14> kHarnesses{{
    {"voice", VoiceHarness},
    {"arch", ArchHarness},
    {"arch_threads", ArchThreadsHarness},
    {"writers", WriterHarness},
    {"cf", CFHarness},
    {"cx", CXHarness},
    {"cb", CBHarness},
    {"mc", MCHarness},
    {"cp", CPHarness},
    {"indexed", IndexedHarness},
    {"pack", PackHarness},
    {"pack_layout", PackLayoutHarness},
    {"picture_file", PictureFileHarness},
    {"browse", BrowseHarness},
}};

}  // namespace

const RunStats& LastRun() { return lastRun; }
void RecordRun(const RunStats& stats) { lastRun = stats; }

bool ArchArchiveOf(std::span<const std::uint8_t> input, SparseBytes& archive) {
  if (input.size() < kArchHeaderBytes) return false;
  const std::uint8_t placement = input[0] % 3;
  const std::span<const std::uint8_t> rest = input.subspan(kArchHeaderBytes);
  const std::size_t split =
      std::min<std::size_t>(static_cast<std::uint32_t>(I32At(input, 4)), rest.size());
  const auto entryPart = rest.first(split);
  const auto indexPart = rest.subspan(split);
  archive = SparseBytes();
  archive.Put(0, std::vector<std::uint8_t>(entryPart.begin(), entryPart.end()));
  std::vector<std::uint8_t> index(indexPart.begin(), indexPart.end());
  if (placement == 2) {
    archive.Put(kIndexPosition2, std::move(index));
    archive.PutU32(kIndexPosition1, 256);  // 256 groups: refused
  } else {
    if (placement == 0) {
      archive.Put(kIndexPosition1 - split,
                  std::vector<std::uint8_t>(entryPart.begin(), entryPart.end()));
    }
    archive.Put(kIndexPosition1, std::move(index));
  }
  return true;
}

bool ArchSourceOf(std::span<const std::uint8_t> input, MemorySource& source) {
  SparseBytes archive;
  if (!ArchArchiveOf(input, archive)) return false;
  source = archive.ToSource();
  return true;
}

std::span<const HarnessInfo> AllHarnesses() { return kHarnesses; }

Harness FindHarness(std::string_view name) {
  for (const HarnessInfo& h : kHarnesses) {
    if (name == h.name) return h.run;
  }
  return nullptr;
}

const std::filesystem::path& ScratchFolder(const char* prefix, bool inMemory) {
  namespace fs = std::filesystem;
  struct Folder {
    fs::path path;
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) fs::remove_all(path, ec);
    }
  };
  // One folder per prefix; a harness asks with one prefix only.
  static std::map<std::string, Folder> folders;
  Folder& folder = folders[prefix];
  if (!folder.path.empty()) return folder.path;
  std::error_code ec;
  fs::path base = inMemory && fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm")
                                                               : fs::temp_directory_path(ec);
  std::random_device random;
  for (int attempt = 0; attempt < 100 && folder.path.empty() && !base.empty(); ++attempt) {
    const fs::path candidate = base / (std::string(prefix) + std::to_string(random()));
    if (fs::create_directory(candidate, ec)) folder.path = candidate;
  }
  return folder.path;
}

int RunOrAbort(Harness harness, const std::uint8_t* data, std::size_t size) {
  const Finding found = harness(std::span<const std::uint8_t>(data, size));
  if (!found.empty()) {
    std::fprintf(stderr, "fuzz finding: %s\n", found.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace qm::fuzz
