// Output files on disk.
#pragma once

#include "base/output_sink.h"

namespace qm {

// Writes into the process's working directory, which the job has made the
// destination folder.
OutputSink& DiskOutput();

}  // namespace qm
