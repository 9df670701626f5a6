// The threaded harness: an image-archive input converted by ConvertThread
// on one thread and on several, each into an output kept in memory that
// encodes every picture with the real writers and commits a file only when
// the stage releases it, as the folder does. Whatever the threads do, the
// committed files, their bytes, the log, the result and the counts must be
// those of the one-thread run.

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/convert_job.h"
#include "base/log_target.h"
#include "base/output_sink.h"
#include "codec/decoder_state.h"
#include "harness.h"
#include "run/convert_thread.h"

namespace qm::fuzz {
// Named, so that these helpers do not meet the other harnesses' when the
// harness sources are built into one test program.
namespace thread_harness {

using Bytes = std::vector<std::uint8_t>;

// The most files of an input whose runs are compared. The pool holds at
// most a few more writes than it has threads, so 128 files pass through it
// many times over; an input of more files costs a millisecond or more per
// hundred files under the sanitizers, twice, for nothing the pool does
// differently. The archive harness takes such inputs (up to
// kFuzzArchFiles files) on one thread.
constexpr std::size_t kComparedFiles = 128;

// A file that holds at most kFuzzFileBytes, as a nearly full disk would.
class MemoryFile final : public OutputFile {
 public:
  bool Write(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() > kFuzzFileBytes - bytes_.size()) {
      full_ = true;
      return false;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool Close() override { return !full_; }
  int error() const override { return full_ ? ENOSPC : 0; }
  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
  bool full_ = false;
};

class MemoryOutput;

// A written file waiting for its release; dropped uncommitted, it is gone.
class MemoryStaged final : public StagedFile {
 public:
  MemoryStaged(MemoryOutput& output, std::string name, Bytes bytes)
      : output_(output), name_(std::move(name)), bytes_(std::move(bytes)) {}
  FileOutcome Commit(bool replace, int& error) override;

 private:
  MemoryOutput& output_;
  std::string name_;
  Bytes bytes_;
};

// The destination folder, in memory. Write runs on any pool thread;
// commits come one at a time, but from any thread too.
class MemoryOutput final : public FileOutput {
 public:
  // With `abort`, the flag set after kComparedFiles writes (used on one
  // thread only, where the writes come in the order of the entries).
  // Without `encode`, every file is written empty.
  MemoryOutput(std::atomic<bool>* abort, bool encode) : abort_(abort), encode_(encode) {}
  bool requestedAbort() const { return requestedAbort_; }

  WriteResult Write(const std::string& name, const FileContent& content) override {
    if (abort_ && ++writes_ >= kComparedFiles && !requestedAbort_) {
      requestedAbort_ = true;
      abort_->store(true);
    }
    MemoryFile file;
    WriteResult result;
    result.ok = (!encode_ || content.WriteTo(file)) && file.Close();
    if (!result.ok) {
      result.error = file.error();
      return result;
    }
    result.staged = std::make_unique<MemoryStaged>(*this, name, std::move(file.bytes()));
    return result;
  }
  bool Exists(const std::string& name) override {
    std::lock_guard lock(mutex_);
    return files_.count(name) != 0;
  }
  FileOutcome Commit(const std::string& name, Bytes bytes, bool replace) {
    std::lock_guard lock(mutex_);
    if (!replace && files_.count(name)) return FileOutcome::Skipped;
    files_[name] = std::move(bytes);
    return FileOutcome::Written;
  }
  const std::map<std::string, Bytes>& files() const { return files_; }

 private:
  std::atomic<bool>* abort_;
  const bool encode_;
  std::size_t writes_ = 0;
  bool requestedAbort_ = false;
  std::mutex mutex_;
  std::map<std::string, Bytes> files_;
};

FileOutcome MemoryStaged::Commit(bool replace, int& error) {
  error = 0;
  return output_.Commit(name_, std::move(bytes_), replace);
}

class RecordingLog final : public LogTarget {
 public:
  void Append(std::string line) override { lines.push_back(std::move(line)); }
  std::vector<std::string> lines;
};

// What one conversion left.
struct Outcome {
  std::uint32_t result = 0;
  std::int32_t current = 0;
  std::int32_t total = 0;
  std::uint32_t written = 0;
  std::uint32_t failed = 0;
  std::uint32_t skipped = 0;
  std::vector<std::string> lines;
  std::map<std::string, Bytes> files;
  bool cut = false;  // the harness requested the abort
};

// An empty folder for ConvertThread to open; nothing is written in it,
// since the job brings its own output.
const std::string& Folder() {
  static const std::string path = ScratchFolder("qm-fuzz-threads-").string();
  return path;
}

// The canvas and pending block start empty in both runs, so that the two
// see the same decoder state whatever ran before.
DecoderState& SharedState() {
  static DecoderState state;
  return state;
}
DecoderState& FreshState() {
  DecoderState& state = SharedState();
  std::fill(state.canvas.rgb.begin(), state.canvas.rgb.end(), std::uint8_t{0});
  state.pending = PendingBlock{};
  return state;
}
// A pixel block still waiting for a palette when the job ends is the
// job's to keep; the harness lets it go before the input is done, so that
// each run frees what it allocated and the fuzzer's leak check (which
// reruns any input that ends holding more than it started with, and then
// scans the whole heap) is not set off by every input that ends on a block.
void ReleaseState() { SharedState().pending = PendingBlock{}; }

// With `encode` false, a run on one thread that only counts the files.
Outcome Convert(const MemorySource& source, const std::uint8_t* header, std::size_t size,
                unsigned threads, bool encode = true) {
  RecordingLog log;
  ConvertJob job;
  MemoryOutput output(threads == 1 ? &job.abort : nullptr, encode);
  job.srcPath = "Arch_fuzz.dat";
  job.dstDir = Folder();
  job.output = &output;
  job.logList = &log;
  job.trace = nullptr;
  job.decoderState = &FreshState();
  job.limits.maxEntryBytes = kFuzzArchLimitBytes;
  job.limits.maxPictureBytes = kFuzzArchLimitBytes;
  job.limits.maxEmptyPictures = kFuzzEmptyPictures;
  job.jobs = threads;
  job.abort = (header[1] & 1) != 0;
  job.overwrite = (header[1] & 2) != 0 ? Overwrite::SkipExisting : Overwrite::Replace;
  job.format = static_cast<OutputFormat>(size % 3);
  job.pngLevel = 1;
  Outcome out;
  out.result = ConvertThread(job, [&](const std::string&) -> std::unique_ptr<ArchiveSource> {
    return std::make_unique<MemorySource>(source);
  });
  out.current = job.current.load();
  out.total = job.total.load();
  out.written = job.files.written.load();
  out.failed = job.files.failed.load();
  out.skipped = job.files.skipped.load();
  out.lines = std::move(log.lines);
  out.files = output.files();
  out.cut = output.requestedAbort();
  ReleaseState();
  return out;
}

std::string Counts(const Outcome& o) {
  return "result " + std::to_string(o.result) + ", " + std::to_string(o.current) + "/" +
         std::to_string(o.total) + ", written " + std::to_string(o.written) + ", failed " +
         std::to_string(o.failed) + ", skipped " + std::to_string(o.skipped) + ", " +
         std::to_string(o.lines.size()) + " lines, " + std::to_string(o.files.size()) + " files";
}

// The first difference between the two runs, or nothing.
Finding Compare(const Outcome& one, const Outcome& many, unsigned threads) {
  const std::string with = " with " + std::to_string(threads) + " threads";
  if (one.result != many.result || one.current != many.current || one.total != many.total ||
      one.written != many.written || one.failed != many.failed || one.skipped != many.skipped) {
    return "the run" + with + " ended differently: " + Counts(many) + " against " + Counts(one);
  }
  for (std::size_t i = 0; i < std::max(one.lines.size(), many.lines.size()); ++i) {
    const std::string a = i < one.lines.size() ? one.lines[i] : "(none)";
    const std::string b = i < many.lines.size() ? many.lines[i] : "(none)";
    if (a != b) return "log line " + std::to_string(i) + with + " is '" + b + "', not '" + a + "'";
  }
  for (const auto& [name, bytes] : one.files) {
    const auto it = many.files.find(name);
    if (it == many.files.end()) return name + " is missing" + with;
    if (it->second != bytes) return name + " differs" + with;
  }
  for (const auto& [name, bytes] : many.files) {
    if (!one.files.count(name)) return name + " is written only" + with;
  }
  return {};
}

Finding Run(std::span<const std::uint8_t> input) {
  RecordRun({});
  MemorySource source;
  if (!ArchSourceOf(input, source)) return {};
  if (Folder().empty()) return "no scratch folder";
  const unsigned threads = 2 + input[2] % 3;
  // A conversion of more files than the harness compares is cut short on
  // one thread, where the point of the cut is known, and has no threaded
  // run to compare. A first run that writes every file empty finds those
  // at little cost: a palette can colour thousands of one-pixel frames,
  // and encoding them all twice would take most of the fuzzer's time.
  if (Convert(source, input.data(), input.size(), 1, false).cut) return {};
  const Outcome one = Convert(source, input.data(), input.size(), 1);
  if (one.cut) return {};
  const Outcome many = Convert(source, input.data(), input.size(), threads);
  RecordRun({0, many.files.size(), many.result == JOB_FAILED});
  for (const std::string& line : many.lines) {
    if (line.empty()) return "empty log line";
  }
  if (many.result != JOB_DONE && many.result != JOB_FAILED && many.result != JOB_ABORTED) {
    return "ConvertThread returned " + std::to_string(many.result);
  }
  return Compare(one, many, threads);
}

}  // namespace thread_harness

Finding ArchThreadsHarness(std::span<const std::uint8_t> input) {
  return thread_harness::Run(input);
}

}  // namespace qm::fuzz
