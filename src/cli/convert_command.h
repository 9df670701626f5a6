// `quillmoor convert`: one conversion job per archive, in order, in this
// process, so decoder state carries from one archive to the next as in one
// run of the window.
#pragma once

#include <atomic>

#include "cli/console.h"
#include "cli/options.h"

namespace qm::cli {

// `stopSignal` is the signal that asked the run to stop (0 while none has):
// the entry in hand is finished and no further archive starts. Returns the
// exit status.
int RunConvert(const ConvertOptions& options, Console& console,
               const std::atomic<int>& stopSignal);

}  // namespace qm::cli
