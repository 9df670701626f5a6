#include "base/output_stage.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "base/job_error.h"
#include "base/messages.h"
#include "base/platform.h"

namespace qm {
namespace {

std::string ReasonFor(int error) {
  if (error == ENOMEM) return kReasonOutOfMemory;
  if (error == 0) return {};
  return platform::ErrorText(error);
}

}  // namespace

FileTicket::FileTicket(const std::string& fileName, const FileContent& content) : name(fileName) {
  if (const char* h = content.Head()) {
    showHead = true;
    std::strncpy(head, h, 4);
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
    ticket.result = output->Write(ticket.name, content);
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
    job.onFile(FileReport{ticket.name, outcome, error, reason});
  }
  return line;
}

void DirectStage::Line(std::string line) {
  if (job_.logList) job_.logList->Append(std::move(line));
}

void DirectStage::File(const std::string& name, FileContent& content) {
  FileTicket ticket(name, content);
  try {
    WriteTicket(job_, ticket, content);
  } catch (...) {
    // The file was not written; the job error follows its line.
    if (auto line = ReleaseTicket(job_, ticket, false)) Line(std::move(*line));
    throw;
  }
  if (auto line = ReleaseTicket(job_, ticket, false)) Line(std::move(*line));
}

}  // namespace qm
