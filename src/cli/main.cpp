// quillmoor: the command-line front end.
//
//   quillmoor convert ARCHIVE... -o DIR [options]
//   quillmoor list ARCHIVE... [--json]
//   quillmoor pack ORIGINAL REPLACEMENTS_DIR -o NEW_ARCHIVE [options]
//
// Standard output carries the log exactly as the window shows it, plus the
// index trace; standard error carries diagnostics and the live counter.
// Every write to standard output is checked: a failed one ends the command
// with its own status (see FinishOutput).

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "base/allocator_tuning.h"
#include "base/language.h"
#include "base/platform.h"
#include "cli/console.h"
#include "cli/convert_command.h"
#include "cli/exit_status.h"
#include "cli/listing.h"
#include "cli/options.h"
#include "cli/pack_command.h"
#include "cli/standard_output.h"

namespace {

// The first SIGINT or SIGTERM asks the run to stop after the entry in hand;
// a second one ends the program at once, leaving files still being written
// under their temporary names.
qm::cli::StopRequest gStop;
std::atomic<bool> gStopSeen{false};

// `signal` is a platform stop request, numbered as the POSIX signals.
void OnStopSignal(int signal) {
  if (gStopSeen.exchange(true)) qm::platform::ExitNow(qm::cli::kExitSignalBase + signal);
  gStop.Request(signal);
}

// Runs the command; its console is gone when this returns, so nothing
// writes to standard output after it.
int Run(const qm::cli::ParsedCommandLine& parsed) {
  using qm::cli::ParsedCommandLine;
  if (parsed.command == ParsedCommandLine::Command::Exit) {
    qm::cli::WriteOut(parsed.out);
    std::fputs(parsed.error.c_str(), stderr);
    return parsed.status;
  }

  qm::platform::OnStopRequest(OnStopSignal);
  qm::TuneAllocatorForLargeBuffers();
  if (parsed.command == ParsedCommandLine::Command::Pack) {
    return qm::cli::RunPack(parsed.pack, gStop);
  }
  if (parsed.command == ParsedCommandLine::Command::List) {
    qm::cli::Console console(false);
    return qm::cli::RunList(parsed.list, console, gStop);
  }
  const auto& options = parsed.convert;
  qm::cli::Console console(
      options.progress.value_or(!options.json && qm::platform::IsTerminal(stderr)));
  return qm::cli::RunConvert(options, console, gStop);
}

}  // namespace

int main(int argc, char** argv) {
  qm::platform::InitConsole();
#ifdef SIGPIPE
  // A reader that closes the pipe fails the write with EPIPE instead of
  // killing the program in the middle of a file: the command stops as on
  // any failed write, cleanly, with the status SIGPIPE would have given.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const std::vector<std::string> args = qm::platform::Utf8Arguments(argc, argv);
  qm::SetLanguage(qm::cli::LanguageOfCommandLine(args));
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  const qm::cli::ParsedCommandLine parsed =
      qm::cli::ParseCommandLine(static_cast<int>(pointers.size()), pointers.data());
  return qm::cli::FinishOutput(Run(parsed));
}
