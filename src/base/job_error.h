// The one way a conversion stops because of bad data or a bad path.
#pragma once

namespace qm {

// A job error is nothing but its message: a pointer to one of the static
// texts of a messages header, so raising one allocates nothing (it is also
// how running out of memory is reported). It is thrown anywhere below
// ConvertThread and caught only there, which logs the text and ends the job
// with JOB_FAILED.
class JobError {
 public:
  explicit JobError(const char* message) noexcept : message_(message) {}
  const char* message() const noexcept { return message_; }

 private:
  const char* message_;
};

[[noreturn]] inline void ThrowJobError(const char* message) { throw JobError(message); }

// Called in a handler: the message that ends the job for the exception
// being handled, a job error's own text, or the one for running out of
// memory or for anything else.
const char* FailureMessage();

}  // namespace qm
