/*
 * Turns one output file into a write, a log line and a report, in two steps around a FileTicket.
 * WriteTicket writes the content, usually under a temporary name, and records the result in the
 * ticket. ReleaseTicket then commits or drops it, counts the outcome, calls onFile and returns the
 * line. DirectStage runs both steps back to back on the calling thread, while EmitKeptFile hands
 * kept content to the job's stage, or to a DirectStage when the job has none.
 */
#include "base/output_stage.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "base/job_error.h"
#include "base/memory_budget.h"
#include "base/messages.h"
#include "base/platform.h"

namespace qm {
namespace {

// An empty reason means that the failure did not come from the system.
std::string ReasonFor(int error) {
  if (error == ENOMEM) return kReasonOutOfMemory;
  if (error == 0) return {};
  return platform::ErrorText(error);
}

// An output file that counts every byte on its way through, and hashes
// them for a job that hashes its files.
class WatchingFile final : public OutputFile {
 public:
  WatchingFile(OutputFile& file, Sha256* hash, std::uint64_t& bytes)
      : file_(file), hash_(hash), bytes_(bytes) {}
  bool Write(std::span<const std::uint8_t> bytes) override {
    // Counted before the write is tried, so a refused piece is included; WriteTicket uses the
    // count only after a successful write.
    Watch(bytes);
    return file_.Write(bytes);
  }
  bool WriteParts(std::span<const std::span<const std::uint8_t>> parts) override {
    // The parts are hashed in order but passed on as one group, so the output can still write them
    // in few calls.
    for (const auto& part : parts) Watch(part);
    return file_.WriteParts(parts);
  }
  bool Close() override { return file_.Close(); }
  int error() const override { return file_.error(); }

 private:
  void Watch(std::span<const std::uint8_t> bytes) {
    bytes_ += bytes.size();
    if (hash_) hash_->Update(bytes);
  }

  OutputFile& file_;
  Sha256* hash_;
  std::uint64_t& bytes_;
};

// The content of one write, counted (and hashed) as the output writes it.
// It lives for that one write and is never kept.
class WatchingContent final : public FileContent {
 public:
  WatchingContent(const FileContent& content, Sha256* hash) : content_(content), hash_(hash) {}
  bool WriteTo(OutputFile& file) const override {
    used_ = true;
    WatchingFile watching(file, hash_, bytes_);
    return content_.WriteTo(watching);
  }
  std::unique_ptr<FileContent> Keep() override { return nullptr; }
  std::size_t HeldBytes() const override { return content_.HeldBytes(); }
  const PictureFile* Picture() const override { return content_.Picture(); }
  const char* Head() const override { return content_.Head(); }
  // Whether the output wrote through WriteTo (an output of a test may take
  // a picture as it is), and how many bytes it wrote.
  bool used() const { return used_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  const FileContent& content_;
  Sha256* hash_;
  mutable bool used_ = false;
  mutable std::uint64_t bytes_ = 0;
};

// The kind of file a hand-over makes.
const char* FormatOf(const FileContent& content, const FileOrigin& origin) {
  if (const PictureFile* picture = content.Picture()) {
    return picture->kind == ImageFileKind::Png ? "png" : "bmp";
  }
  // A view compares the text rather than the pointers. The kind must point to a zero-terminated
  // string here, even when the answer is "raw".
  const std::string_view kind = origin.kind;
  if (kind == "ogg" || kind == "wav") return origin.kind;
  return "raw";
}

}  // namespace

// Copies what the line and the report need, so that ReleaseTicket can work without the content.
FileTicket::FileTicket(const std::string& fileName, const FileContent& content,
                       const ConvertJob& job)
    : name(fileName) {
  if (const char* h = content.Head()) {
    showHead = true;
    // strncpy adds no zero after four full bytes; the %.4s in kLogRawWritten stops there by
    // itself.
    std::strncpy(head, h, 4);
  }
  facts.origin = job.origin;
  facts.format = FormatOf(content, job.origin);
  if (const PictureFile* picture = content.Picture()) {
    facts.width = picture->width;
    facts.height = picture->height;
  }
}

void WriteTicket(ConvertJob& job, FileTicket& ticket, const FileContent& content) {
  FileOutput* output = job.output;
  if (!output) {
    // result.ok is still false, so the release reports a failed file.
    ticket.result.error = ENOENT;
    return;
  }
  // Saves encoding a file that would be skipped anyway. A name that appears after this check is
  // still caught by Commit, which is then called without replace.
  if (job.overwrite == Overwrite::SkipExisting && output->Exists(ticket.name)) {
    ticket.skipped = true;
    return;
  }
  try {
    std::optional<Sha256> hash;
    if (job.hashFiles) hash.emplace();
    const WatchingContent watching(content, hash ? &*hash : nullptr);
    ticket.result = output->Write(ticket.name, watching);
    // An output that took the picture as it is never ran WriteTo, so the ticket gets neither a
    // byte count nor a hash.
    if (ticket.result.ok && watching.used()) {
      ticket.bytes = watching.bytes();
      if (hash) {
        ticket.sha256 = hash->Finish();
        ticket.hashed = true;
      }
    }
  } catch (const std::bad_alloc&) {
    // Lack of memory fails this file alone, whereas a JobError is rethrown to end the job after
    // its message is saved as the reason.
    ticket.result = WriteResult{false, ENOMEM, nullptr};
  } catch (const JobError& error) {
    ticket.result = WriteResult{};
    ticket.reason = error.message();
    throw;
  }
}

// Returns the line instead of logging it, so the caller decides when it appears. A dropped ticket
// removes its staged file and leaves no count, report or line.
std::optional<std::string> ReleaseTicket(ConvertJob& job, FileTicket& ticket, bool drop) {
  WriteResult& result = ticket.result;
  if (drop) {
    result.staged.reset();
    return std::nullopt;
  }
  FileOutcome outcome = FileOutcome::Failed;
  int error = result.error;
  if (ticket.skipped) {
    outcome = FileOutcome::Skipped;
  } else if (result.ok) {
    // A failed rename replaces the error from the write, which was 0 on this path unless the
    // output set it.
    outcome = result.staged ? result.staged->Commit(job.overwrite == Overwrite::Replace, error)
                            : FileOutcome::Written;
  }
  // A staged file that was not committed is removed here, before the file is counted and reported.
  result.staged.reset();

  const char* name = ticket.name.c_str();
  std::string line;
  switch (outcome) {
    case FileOutcome::Written:
      job.files.written.fetch_add(1, std::memory_order_relaxed);
      line = ticket.showHead ? FormatLine(kLogRawWritten, name, ticket.head)
                             : FormatLine(kLogWritten, name);
      break;
    case FileOutcome::Failed:
      job.files.failed.fetch_add(1, std::memory_order_relaxed);
      line = FormatLine(kLogWriteFailed, name);
      break;
    case FileOutcome::Skipped:
      job.files.skipped.fetch_add(1, std::memory_order_relaxed);
      line = FormatLine(kLogSkipped, name);
      break;
  }
  if (job.onFile) {
    if (outcome != FileOutcome::Failed) error = 0;
    // A job error's own message takes precedence over the system's text for the errno.
    const std::string reason = outcome != FileOutcome::Failed ? std::string()
                               : !ticket.reason.empty()       ? ticket.reason
                                                              : ReasonFor(error);
    const bool hashed = outcome == FileOutcome::Written && ticket.hashed;
    const bool written = outcome == FileOutcome::Written;
    // The hash is passed as a pointer into the ticket, so it is valid only while the ticket lives.
    job.onFile(FileReport{ticket.name, outcome, ticket.facts, hashed ? &ticket.sha256 : nullptr,
                          error, reason, written ? ticket.bytes : std::nullopt});
  }
  return line;
}

void DirectStage::Line(std::string line) {
  if (job_.logList) job_.logList->Append(std::move(line));
}

void DirectStage::File(const std::string& name, FileContent& content) {
  FileTicket ticket(name, content, job_);
  try {
    WriteTicket(job_, ticket, content);
  } catch (...) {
    // The file was not written; the job error follows its line.
    if (auto line = ReleaseTicket(job_, ticket, false)) Line(std::move(*line));
    throw;
  }
  if (auto line = ReleaseTicket(job_, ticket, false)) Line(std::move(*line));
}

void DirectStage::KeptFile(const std::string& name, std::unique_ptr<FileContent> content,
                           std::size_t counted) {
  // The destructor gives the counted bytes back whether File returns or throws.
  struct GiveBack {
    MemoryBudget* budget;
    std::size_t bytes;
    ~GiveBack() {
      if (budget) budget->Give(bytes);
    }
  } giveBack{job_.limits.budget, counted};
  File(name, *content);
}

// A job without a filter wants every file.
bool PassesOver(const ConvertJob& job, const std::string& name) {
  return job.wants && !job.wants(name);
}

void EmitKeptFile(ConvertJob& job, const std::string& name, std::unique_ptr<FileContent> content,
                  std::size_t counted) {
  if (PassesOver(job, name)) {
    // Freed before its bytes are given back, so the budget does not offer room that is still
    // occupied. No stage sees this content, so the count must be returned here.
    content.reset();
    if (job.limits.budget && counted) job.limits.budget->Give(counted);
    return;
  }
  job.pause.Checkpoint();
  if (job.stage) {
    // The duty to give back the counted bytes moves to the stage together with the content.
    job.stage->KeptFile(name, std::move(content), counted);
  } else {
    DirectStage direct(job);
    direct.KeptFile(name, std::move(content), counted);
  }
  job.pause.Checkpoint();
}

}  // namespace qm
