// The command line's exit statuses.
#pragma once

namespace qm::cli {

inline constexpr int kExitOk = 0;            // every job succeeded, every file written
inline constexpr int kExitFailed = 1;        // a job failed
inline constexpr int kExitNotWritten = 2;    // every job ran, but a file could not be written
inline constexpr int kExitUsage = 64;        // the command line is wrong
inline constexpr int kExitOutput = 74;       // standard output could not be written
inline constexpr int kExitSignalBase = 128;  // + the signal that stopped the run
// Standard output's reader closed the pipe: the status of a writer ended by
// SIGPIPE (13 on POSIX systems), given on every system, after a clean stop.
inline constexpr int kExitOutputClosed = kExitSignalBase + 13;

}  // namespace qm::cli
