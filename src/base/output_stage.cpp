#include "base/output_stage.h"

#include <new>

namespace qm {

void DirectStage::Line(std::string line) {
  if (log_) log_->Append(std::move(line));
}

void DirectStage::File(const std::string&, Write write, std::string written, std::string failed,
                       std::size_t) {
  bool ok = false;
  try {
    ok = RunOutputWrite(write);
  } catch (...) {
    // The file was not written; the job error follows it.
    Line(std::move(failed));
    throw;
  }
  Line(ok ? std::move(written) : std::move(failed));
}

bool RunOutputWrite(const OutputStage::Write& write) {
  try {
    return write();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace qm
