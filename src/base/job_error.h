// The one way a conversion stops because of bad data or a bad path.
#pragma once

#include <string>

namespace qm {

// A job error is nothing but its message text. It is thrown anywhere below
// ConvertThread and caught only there, which logs the text and ends the job
// with JOB_FAILED.
class JobError {
 public:
  explicit JobError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

[[noreturn]] inline void ThrowJobError(const char* message) { throw JobError(message); }

}  // namespace qm
