// `convert --json`: the run as JSON Lines on standard output, one complete
// object a line, each flushed as it is written, in place of the log and the
// index trace. The schema is in the README.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/convert_job.h"
#include "cli/console.h"

namespace qm::cli {

class JsonEvents {
 public:
  explicit JsonEvents(Console& console) : console_(console) {}

  // A file of `archive` written, failed or skipped, as the job reports it.
  void File(const std::string& archive, const FileReport& report);
  // The end of the job of `archive`: its result, and for a job that failed
  // its message as the log has it and the reason in English (or the
  // system's reason).
  void JobEnd(const std::string& archive, std::uint32_t result, const std::string& message,
              const std::string& reason);
  // The counts of `archive`'s files, and the folder they went into, as
  // given.
  void Summary(const std::string& archive, const std::string& folder, std::size_t written,
               std::size_t failed, std::size_t skipped);

 private:
  Console& console_;
};

}  // namespace qm::cli
