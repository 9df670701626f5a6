// The command line's exit statuses.
#pragma once

namespace qm::cli {

inline constexpr int kExitOk = 0;           // every job succeeded, every file written
inline constexpr int kExitFailed = 1;       // a job failed
inline constexpr int kExitNotWritten = 2;   // every job ran, but a file could not be written
inline constexpr int kExitUsage = 64;       // the command line is wrong
inline constexpr int kExitSignalBase = 128; // + the signal that stopped the run

}  // namespace qm::cli
