#include "cli/standard_output.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "base/language.h"
#include "base/platform.h"
#include "cli/exit_status.h"
#include "cli/messages.h"

namespace qm::cli {
namespace {

// The first failure: its errno value, or kUnknown for one seen only in the
// stream's error flag (another writer's, whose reason went with it).
constexpr int kUnknown = -1;
std::atomic<int> gFailure{0};

// The reason of the stdio call that failed just now.
int ReasonNow() {
  const int error = errno;
  return error != 0 ? platform::StreamWriteError(error) : kUnknown;
}

bool Fail(int reason) {
  int none = 0;
  gFailure.compare_exchange_strong(none, reason);
  return false;
}

}  // namespace

bool WriteOut(std::string_view text) {
  if (gFailure.load() != 0) return false;
  if (text.empty()) return true;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return Fail(ReasonNow());
  return true;
}

bool FlushOut() {
  if (gFailure.load() != 0) return false;
  errno = 0;
  if (std::fflush(stdout) != 0) return Fail(ReasonNow());
  return true;
}

bool OutputFailed() { return gFailure.load() != 0 || std::ferror(stdout) != 0; }

int FinishOutput(int status) {
  if (FlushOut() && std::ferror(stdout) != 0) Fail(kUnknown);
  // The close is the last chance for a delayed write error to show.
  errno = 0;
  if (std::fclose(stdout) != 0) Fail(ReasonNow());
  const int failure = gFailure.load();
  // A stop signal ended the command: its status says so already.
  if (failure == 0 || status > kExitSignalBase) return status;
  if (failure == EPIPE) return kExitOutputClosed;
  std::string line = std::string(kProgram) + ": " + Translate(kDiagStandardOutput);
  if (failure != kUnknown) line += ": " + platform::ErrorText(failure);
  line += "\n";
  std::fputs(line.c_str(), stderr);
  return kExitOutput;
}

}  // namespace qm::cli
