// Running a program of the build as a child process, with its standard
// output and standard error captured, as a user's shell would run it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qm::test {

struct ProcessRun {
  int status = -1;  // the exit status, 128 + the signal that ended it, or -1 if it never ran
  std::string out;
  std::string err;
  bool timedOut = false;  // killed at the deadline
  double wallSeconds = 0;
  // What the child itself used, user and system time and its peak resident
  // memory; known on POSIX systems (from wait4), zero elsewhere.
  double cpuSeconds = 0;
  long peakRssKiB = 0;
};

struct ProcessOptions {
  std::filesystem::path cwd;  // where it runs; empty: here
  // Standard error goes into the same pipe as standard output.
  bool mergeErr = false;
  // Standard output goes into this file (opened for writing, as "> FILE"
  // does: "/dev/full", say) instead of the pipe that `out` is read from.
  std::filesystem::path outFile;
  // Standard output is a pipe whose reading end is closed before the child
  // starts, as after "| head" has ended.
  bool outClosed = false;
  // Stop requests (kStopInterrupt, kStopTerminate of the platform layer)
  // sent one after the other once standard output holds `stopAfter` lines.
  std::vector<int> stops;
  int stopAfter = 0;
  // When set, the stops are sent instead once this returns true (it is
  // asked every few milliseconds while the child runs): for a child that
  // prints nothing while it works, a sign in the file system.
  std::function<bool()> stopWhen;
  // Killed (SIGKILL, TerminateProcess) once it has run this long; zero: no
  // limit.
  std::chrono::duration<double> deadline{};
  // Environment variables for the child: "NAME=value" sets one, "NAME"
  // alone removes it; the rest is this process's environment, or, with
  // `environmentOnly`, nothing (POSIX systems only).
  std::vector<std::string> environment;
  bool environmentOnly = false;
  // Standard error is a terminal (a pseudo-terminal that passes bytes as
  // they are), whose bytes land in `err`; with `mergeErr`, standard output
  // is the same terminal. Only where CanUseTerminal() says so.
  bool terminal = false;
  // The terminal's width in columns (its window size); 0 leaves it unset,
  // as a terminal that does not say.
  int terminalColumns = 0;
};

// Whether RunProcess can give a child a terminal; `why` says why not.
bool CanUseTerminal(std::string& why);

// Whether this system can send `stop` to a child (see the Windows
// implementation); a test that needs it skips otherwise, saying `why`.
bool CanSendStop(int stop, std::string& why);

// Runs `program` with `args` (UTF-8) and waits for it to end.
ProcessRun RunProcess(const std::string& program, const std::vector<std::string>& args,
                      const ProcessOptions& options = {});

// A child that runs on while the test watches what it does, its output
// discarded; Kill() ends it at once (SIGKILL, TerminateProcess), as a crash
// or a power cut would. Destroying it kills what still runs.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  bool started() const { return handle_ != -1; }
  // True when the child was still running and was killed; false when it had
  // already ended by itself (or never started).
  bool Kill();

 private:
  std::intptr_t handle_ = -1;  // a process id, or a process HANDLE's bits
};

// The command line of this build, as the tests run it.
std::string CliProgram();

}  // namespace qm::test
