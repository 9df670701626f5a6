/*
 * Rethrows the exception being handled to choose its message by type, so a handler must be active.
 */
#include "base/job_error.h"

#include <new>

#include "base/messages.h"

namespace qm {

const char* FailureMessage() {
  try {
    throw;
  } catch (const JobError& error) {
    return error.message();
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  } catch (...) {
    return kMsgInternal;
  }
}

}  // namespace qm
