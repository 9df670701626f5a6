// Standard output, checked. Every write the command line makes to standard
// output goes through here, so that the first failure (a full disk, an I/O
// error, a reader that closed the pipe) is kept with its reason, later
// writes are not attempted, and a command that writes a lot can stop.
#pragma once

#include <string_view>

namespace qm::cli {

// Writes `text` to standard output, buffered; false when this write or an
// earlier one failed (nothing more is written then).
bool WriteOut(std::string_view text);
// Hands what is buffered to the system; false as WriteOut.
bool FlushOut();
// Whether a write to standard output has failed, through WriteOut or
// through any other writer on the stream.
bool OutputFailed();

// Flushes and closes standard output once the command has ended, and gives
// the status to end with: `status` when every write went through (or when
// a stop signal ended the command: 128 + a signal's status stands); else,
// when the reader had closed the pipe, kExitOutputClosed without a word;
// else one line on standard error with the system's reason and
// kExitOutput. Nothing may write to standard output afterwards.
int FinishOutput(int status);

}  // namespace qm::cli
