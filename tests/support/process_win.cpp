#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "base/platform.h"
#include "base/utf8_path.h"
#include "support/process.h"
#include "support/system.h"

namespace qm::test {
namespace {

std::wstring Wide(const std::string& utf8) { return PathFromUtf8(utf8).wstring(); }

// One argument quoted as the C runtime's parser (CommandLineToArgvW) reads
// it back: backslashes are literal except before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

// The program and its arguments as one command line.
std::wstring CommandLine(const std::wstring& exe, const std::vector<std::string>& args) {
  std::wstring line;
  AppendQuoted(line, exe);
  for (const std::string& arg : args) {
    line.push_back(L' ');
    AppendQuoted(line, Wide(arg));
  }
  return line;
}

void ReadAll(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

}  // namespace

// Ctrl-Break reaches a child in its own process group through the console
// they share; Ctrl-C is turned off in such a group, and nothing stands for
// SIGTERM. Wine 8 does not pass the event on to the child at all.
bool CanSendStop(int stop, std::string& why) {
  if (stop != platform::kStopInterrupt) {
    why = "Windows has no console event that stands for SIGTERM";
    return false;
  }
  if (UnderWine()) {
    why = "GenerateConsoleCtrlEvent does not reach a child under wine";
    return false;
  }
  DWORD one = 0;
  if (GetConsoleProcessList(&one, 1) == 0) {
    why = "the tests run without a console to send Ctrl-Break through";
    return false;
  }
  return true;
}

// The build records its own paths; run under wine, a path of the build
// machine (an absolute POSIX path) is found on the drive that maps its root.
std::string CliProgram() {
  const std::string path = QM_CLI_PATH;
  return !path.empty() && path[0] == '/' ? "Z:" + path : path;
}

BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& args) {
  const std::wstring exe = Wide(program);
  std::wstring line = CommandLine(exe, args);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = null;
  startup.hStdError = null;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process)) {
    CloseHandle(process.hThread);
    handle_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  }
  if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
}

BackgroundProcess::~BackgroundProcess() { Kill(); }

// The exit code a killed child gets, as 128 + SIGKILL on POSIX systems.
constexpr UINT kKilled = 137;

bool BackgroundProcess::Kill() {
  if (handle_ == -1) return false;
  const auto process = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  if (running) TerminateProcess(process, kKilled);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return running && code == kKilled;
}

// A console for a child whose output the test reads is not to be had here.
bool CanUseTerminal(std::string& why) {
  why = "no terminal can be given to a child on this system";
  return false;
}

ProcessRun RunProcess(const std::string& program, const std::vector<std::string>& args,
                      const ProcessOptions& options) {
  ProcessRun run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return run;
  if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    CloseHandle(outRead);
    CloseHandle(outWrite);
    return run;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  // Standard output into a file, or into a pipe nobody reads.
  if (!options.outFile.empty()) {
    const HANDLE file = CreateFileW(options.outFile.wstring().c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      for (HANDLE h : {outRead, outWrite, errRead, errWrite}) CloseHandle(h);
      return run;
    }
    CloseHandle(outWrite);
    outWrite = file;
  }
  if (!options.outFile.empty() || options.outClosed) {
    CloseHandle(outRead);
    outRead = nullptr;
  }

  const std::wstring exe = Wide(program);
  std::wstring line = CommandLine(exe, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = options.mergeErr ? outWrite : errWrite;
  PROCESS_INFORMATION process{};
  const std::wstring cwd = options.cwd.wstring();
  // The child inherits this process's environment as it is at its start:
  // the changes are made for the start and undone after it.
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved;
  for (const std::string& change : options.environment) {
    const std::size_t eq = change.find('=');
    const std::wstring name = Wide(change.substr(0, eq));
    wchar_t value[32768];
    const DWORD n = GetEnvironmentVariableW(name.c_str(), value, 32768);
    saved.emplace_back(name,
                       n > 0 && n < 32768 ? std::optional<std::wstring>(value) : std::nullopt);
    SetEnvironmentVariableW(
        name.c_str(), eq == std::string::npos ? nullptr : Wide(change.substr(eq + 1)).c_str());
  }
  const BOOL started =
      CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                     nullptr, cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
  }
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!started) {
    if (outRead) CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
  }

  const auto start = std::chrono::steady_clock::now();
  // Ends the child at the deadline, which ends the reads below.
  const HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread watchdog;
  if (options.deadline.count() > 0 && ended) {
    const auto ms =
        static_cast<DWORD>(std::chrono::duration<double, std::milli>(options.deadline).count());
    watchdog = std::thread([&, ms] {
      const HANDLE both[2] = {ended, process.hProcess};
      if (WaitForMultipleObjects(2, both, FALSE, ms) == WAIT_TIMEOUT) {
        run.timedOut = true;
        TerminateProcess(process.hProcess, kKilled);
      }
    });
  }
  std::thread errReader([&] { ReadAll(errRead, run.err); });
  // Stops sent on a sign in the file system are sent from a thread of their
  // own, while the reads below wait.
  std::thread stopper;
  if (!options.stops.empty() && options.stopWhen) {
    stopper = std::thread([&] {
      while (WaitForSingleObject(process.hProcess, 5) == WAIT_TIMEOUT) {
        if (!options.stopWhen()) continue;
        for (std::size_t i = 0; i < options.stops.size(); ++i) {
          GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
        }
        return;
      }
    });
  }
  bool stopped = options.stops.empty() || static_cast<bool>(options.stopWhen);
  char buffer[4096];
  DWORD got = 0;
  while (outRead && ReadFile(outRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    run.out.append(buffer, got);
    if (!stopped && std::count(run.out.begin(), run.out.end(), '\n') >= options.stopAfter) {
      for (std::size_t i = 0; i < options.stops.size(); ++i) {
        GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
      }
      stopped = true;
    }
  }
  errReader.join();
  if (stopper.joinable()) stopper.join();
  if (outRead) CloseHandle(outRead);
  CloseHandle(errRead);
  WaitForSingleObject(process.hProcess, INFINITE);
  if (ended) {
    SetEvent(ended);
    if (watchdog.joinable()) watchdog.join();
    CloseHandle(ended);
  }
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  run.status = static_cast<int>(code);
  return run;
}

}  // namespace qm::test
