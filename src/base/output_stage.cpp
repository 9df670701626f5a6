#include "base/output_stage.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "base/job_error.h"
#include "base/memory_budget.h"
#include "base/messages.h"
#include "base/platform.h"

namespace qm {
namespace {

std::string ReasonFor(int error) {
  if (error == ENOMEM) return kReasonOutOfMemory;
  if (error == 0) return {};
  return platform::ErrorText(error);
}

// An output file that hashes every byte on its way through.
class HashingFile final : public OutputFile {
 public:
  HashingFile(OutputFile& file, Sha256& hash) : file_(file), hash_(hash) {}
  bool Write(std::span<const std::uint8_t> bytes) override {
    hash_.Update(bytes);
    return file_.Write(bytes);
  }
  bool WriteParts(std::span<const std::span<const std::uint8_t>> parts) override {
    for (const auto& part : parts) hash_.Update(part);
    return file_.WriteParts(parts);
  }
  bool Close() override { return file_.Close(); }
  int error() const override { return file_.error(); }

 private:
  OutputFile& file_;
  Sha256& hash_;
};

// The content of one write, hashed as the output writes it. It lives for
// that one write and is never kept.
class HashingContent final : public FileContent {
 public:
  HashingContent(const FileContent& content, Sha256& hash) : content_(content), hash_(hash) {}
  bool WriteTo(OutputFile& file) const override {
    used_ = true;
    HashingFile hashing(file, hash_);
    return content_.WriteTo(hashing);
  }
  std::unique_ptr<FileContent> Keep() override { return nullptr; }
  std::size_t HeldBytes() const override { return content_.HeldBytes(); }
  const PictureFile* Picture() const override { return content_.Picture(); }
  const char* Head() const override { return content_.Head(); }
  // Whether the output wrote through WriteTo (an output of a test may take
  // a picture as it is).
  bool used() const { return used_; }

 private:
  const FileContent& content_;
  Sha256& hash_;
  mutable bool used_ = false;
};

}  // namespace

FileTicket::FileTicket(const std::string& fileName, const FileContent& content,
                       const ConvertJob& job)
    : name(fileName) {
  if (const char* h = content.Head()) {
    showHead = true;
    std::strncpy(head, h, 4);
  }
  facts.origin = job.origin;
  if (const PictureFile* picture = content.Picture()) {
    facts.width = picture->width;
    facts.height = picture->height;
  }
}

void WriteTicket(ConvertJob& job, FileTicket& ticket, const FileContent& content) {
  FileOutput* output = job.output;
  if (!output) {
    ticket.result.error = ENOENT;
    return;
  }
  if (job.overwrite == Overwrite::SkipExisting && output->Exists(ticket.name)) {
    ticket.skipped = true;
    return;
  }
  try {
    if (job.hashFiles) {
      Sha256 hash;
      const HashingContent hashing(content, hash);
      ticket.result = output->Write(ticket.name, hashing);
      if (ticket.result.ok && hashing.used()) {
        ticket.sha256 = hash.Finish();
        ticket.hashed = true;
      }
    } else {
      ticket.result = output->Write(ticket.name, content);
    }
  } catch (const std::bad_alloc&) {
    ticket.result = WriteResult{false, ENOMEM, nullptr};
  } catch (const JobError& error) {
    ticket.result = WriteResult{};
    ticket.reason = error.message();
    throw;
  }
}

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
    outcome = result.staged ? result.staged->Commit(job.overwrite == Overwrite::Replace, error)
                            : FileOutcome::Written;
  }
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
    const std::string reason = outcome != FileOutcome::Failed ? std::string()
                               : !ticket.reason.empty()       ? ticket.reason
                                                              : ReasonFor(error);
    const bool hashed = outcome == FileOutcome::Written && ticket.hashed;
    job.onFile(FileReport{ticket.name, outcome, ticket.facts, hashed ? &ticket.sha256 : nullptr,
                          error, reason});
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
  struct GiveBack {
    MemoryBudget* budget;
    std::size_t bytes;
    ~GiveBack() {
      if (budget) budget->Give(bytes);
    }
  } giveBack{job_.limits.budget, counted};
  File(name, *content);
}

void EmitKeptFile(ConvertJob& job, const std::string& name, std::unique_ptr<FileContent> content,
                  std::size_t counted) {
  job.pause.Checkpoint();
  if (job.stage) {
    job.stage->KeptFile(name, std::move(content), counted);
  } else {
    DirectStage direct(job);
    direct.KeptFile(name, std::move(content), counted);
  }
  job.pause.Checkpoint();
}

}  // namespace qm
