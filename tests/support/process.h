// Running a program of the build as a child process, with its standard
// output and standard error captured, as a user's shell would run it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qm::test {

struct ProcessRun {
  int status = -1;  // the exit status, 128 + the signal that ended it, or -1 if it never ran
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::filesystem::path cwd;  // where it runs; empty: here
  // Standard error goes into the same pipe as standard output.
  bool mergeErr = false;
  // Stop requests (kStopInterrupt, kStopTerminate of the platform layer)
  // sent one after the other once standard output holds `stopAfter` lines.
  std::vector<int> stops;
  int stopAfter = 0;
};

// Whether this system can send `stop` to a child (see the Windows
// implementation); a test that needs it skips otherwise, saying `why`.
bool CanSendStop(int stop, std::string& why);

// Runs `program` with `args` (UTF-8) and waits for it to end.
ProcessRun RunProcess(const std::string& program, const std::vector<std::string>& args,
                      const ProcessOptions& options = {});

// The command line of this build, as the tests run it.
std::string CliProgram();

}  // namespace qm::test
