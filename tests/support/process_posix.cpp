/*
 * Starts child programs on POSIX systems and gathers their output, exit status and resource use.
 * RunProcess builds the argument and environment arrays, forks, then drains the child's streams in
 * one poll loop that also keeps the deadline and sends the stops, and reaps the child last. A
 * terminal from OpenTerminal takes a pipe's place in the same arrays, so that loop serves both.
 * BackgroundProcess leaves its child running with the output discarded until Kill or the
 * destructor ends and reaps it.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/platform.h"
#include "base/utf8_path.h"
#include "support/process.h"

namespace qm::test {

bool CanSendStop(int, std::string&) { return true; }

bool CanUseTerminal(std::string&) { return true; }

namespace {

// This process's environment (or none, `only`) with the changes of
// `changes` (see ProcessOptions::environment).
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes, bool only) {
  std::vector<std::string> env;
  for (char** at = environ; *at && !only; ++at) env.emplace_back(*at);
  for (const std::string& change : changes) {
    // Without a '=', find gives npos and the name is the whole string: "A" only removes A, while
    // "A=1" removes any old A and then adds the new one.
    const std::string name = change.substr(0, change.find('='));
    // The '=' is part of the comparison, so a change to "PATH" leaves "PATHS=x" alone.
    std::erase_if(
        env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// A pseudo-terminal in raw mode: what the child writes arrives unchanged
// (no "\r" added before each "\n"). Returns the controller, and the device
// through `device`; -1 on failure.
int OpenTerminal(int& device, int columns) {
  const int controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controller < 0) return -1;
  // The device cannot be opened until both calls have succeeded. O_NOCTTY on each open keeps this
  // process from taking the terminal as its controlling one.
  if (grantpt(controller) != 0 || unlockpt(controller) != 0) {
    close(controller);
    return -1;
  }
  device = ::open(ptsname(controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (device < 0) {
    close(controller);
    return -1;
  }
  termios mode{};
  tcgetattr(device, &mode);
  cfmakeraw(&mode);
  tcsetattr(device, TCSANOW, &mode);
  if (columns > 0) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(device, TIOCSWINSZ, &size);
  }
  return controller;
}

}  // namespace

std::string CliProgram() { return QM_CLI_PATH; }

BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& args) {
  // exec wants writable char pointers, so the arguments are copied first. The pointers lead into
  // these strings, which must not change or go away before the exec.
  std::vector<std::string> copy = args;
  std::string path = program;
  std::vector<char*> argv{path.data()};
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(path.c_str(), argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent, which exit would run and flush a second time.
    _exit(98);
  }
  if (pid > 0) handle_ = pid;
}

BackgroundProcess::~BackgroundProcess() { Kill(); }

bool BackgroundProcess::Kill() {
  if (handle_ == -1) return false;
  const auto pid = static_cast<pid_t>(handle_);
  // Cleared before the wait, so a second call, such as the destructor's after an explicit Kill,
  // returns false and cannot signal a reaped pid that the system has given to another process.
  handle_ = -1;
  ::kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // True only if SIGKILL is what ended the child. One that had already exited stays a zombie until
  // waitpid, which then reports its own exit, and the result is false.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

ProcessRun RunProcess(const std::string& program, const std::vector<std::string>& args,
                      const ProcessOptions& options) {
  ProcessRun run;
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps these descriptors out of the started program; the copies that dup2 makes
  // on 1 and 2 do not carry the flag. A stray writing end in another child would hold back the end
  // of the output.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return run;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return run;
  }
  // All that allocates is done before the fork: in the child of a process with several threads,
  // another thread's heap lock may stay held for good.
  std::vector<std::string> copy = args;
  std::string path = program;
  std::vector<char*> argv{path.data()};
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string cwd = PathToUtf8(options.cwd);
  std::vector<std::string> env = ChildEnvironment(options.environment, options.environmentOnly);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // With a terminal, its controller takes the place of the pipe's reading
  // end that carries standard error (both streams with mergeErr).
  int device = -1;
  if (options.terminal) {
    const int controller = OpenTerminal(device, options.terminalColumns);
    if (controller < 0) {
      for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
      return run;
    }
    // References into the arrays, so the closing and polling code below treats the terminal like
    // the pipe it replaces.
    int& replaced = options.mergeErr ? outPipe[0] : errPipe[0];
    int& writer = options.mergeErr ? outPipe[1] : errPipe[1];
    close(replaced);
    close(writer);
    replaced = controller;
    writer = device;
  }
  const std::string outFile = PathToUtf8(options.outFile);
  const bool outRead = outFile.empty() && !options.outClosed;
  // With the reading end gone before the fork, even the child's first write to this pipe meets a
  // closed pipe.
  if (options.outClosed) close(outPipe[0]);

  const pid_t pid = fork();
  if (pid == 0) {
    if (!outFile.empty()) {
      const int file = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0) _exit(97);
      dup2(file, 1);
    } else {
      dup2(outPipe[1], 1);
    }
    // Must follow the setup of descriptor 1: with mergeErr, 2 becomes a copy of wherever 1 now
    // leads, a file included.
    dup2(options.mergeErr ? 1 : errPipe[1], 2);
    // As a shell starts it, whatever this process does with SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    // The exit codes tell the failures before the program runs apart: 97 for the output file, 99
    // for the folder, 98 for the exec.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(99);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(98);
  }
  // The parent's copies of the writing ends must go, or the reads below would never see the end of
  // the output.
  close(outPipe[1]);
  close(errPipe[1]);
  if (!outRead && !options.outClosed) close(outPipe[0]);
  if (pid < 0) {
    if (outRead) close(outPipe[0]);
    close(errPipe[0]);
    return run;
  }

  // Both pipes at once, so a child that fills one while the other is read
  // cannot block.
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const bool limited = options.deadline.count() > 0;
  // poll skips entries with a negative descriptor, which is how an unread standard output, and
  // later each finished stream, drops out.
  pollfd fds[2] = {{outRead ? outPipe[0] : -1, POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  bool stopped = options.stops.empty();
  // Streams still open. The loop ends when the last writer closes them, which can be later than
  // the child's exit if a process it started holds them too.
  int open = outRead ? 2 : 1;
  while (open > 0) {
    int waitMs = -1;
    if (limited) {
      const auto left = options.deadline - (Clock::now() - start);
      if (left.count() <= 0) {
        kill(pid, SIGKILL);
        run.timedOut = true;
        break;
      }
      // Rounded up to 1: with 0.4 ms left the cast gives 0, and poll would return at once, over
      // and over, until the deadline.
      waitMs =
          std::max(1, static_cast<int>(std::chrono::duration<double, std::milli>(left).count()));
    }
    // Nothing wakes poll when stopWhen turns true, so it is asked again at least every 5 ms.
    if (!stopped && options.stopWhen) waitMs = waitMs < 0 ? 5 : std::min(waitMs, 5);
    const int ready = poll(fds, 2, waitMs);
    if (!stopped && options.stopWhen && options.stopWhen()) {
      for (int stop : options.stops) {
        kill(pid, stop == platform::kStopTerminate ? SIGTERM : SIGINT);
      }
      stopped = true;
    }
    // A timeout or an interrupted poll goes back to the top, where the deadline is checked again.
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts too: once the writers are gone it can come without POLLIN, and only the
      // read that follows finds the end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // End of file, or an error other than an interruption. On Linux a terminal's controller
        // reports its end as EIO once the device is closed everywhere.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
    // Counts the newlines of all output so far, so an unfinished last line does not count: "a\nb"
    // is one line.
    if (!stopped && !options.stopWhen &&
        std::count(run.out.begin(), run.out.end(), '\n') >= options.stopAfter) {
      for (int stop : options.stops) {
        kill(pid, stop == platform::kStopTerminate ? SIGTERM : SIGINT);
      }
      stopped = true;
    }
  }
  // Only the break at the deadline leaves descriptors open here.
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A death by signal is reported as a shell does: SIGKILL, 9, gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakRssKiB = usage.ru_maxrss;
  return run;
}

}  // namespace qm::test
