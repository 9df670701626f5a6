// The conversion worker's procedure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "archive/archive_source.h"
#include "base/convert_job.h"

namespace qm {

// Opens the archive at a path; null when it cannot be opened.
using SourceOpener = std::function<std::unique_ptr<ArchiveSource>(const std::string& path)>;

// Opens the destination folder dstDir (where every file is written; the
// process's working directory is never changed), opens srcPath (a relative
// path is found in the destination folder), and runs the image archive reader for a
// file name beginning "Arch" or the voice archive reader for one beginning
// "Voice", in any letter case. Returns JOB_DONE or JOB_ABORTED from the
// reader, or JOB_FAILED after logging the job error that stopped it. This is
// the only place where job errors are caught.
std::uint32_t ConvertThread(ConvertJob& job);
// The same with another way to open the archive (tests, fuzz targets).
std::uint32_t ConvertThread(ConvertJob& job, const SourceOpener& open);

}  // namespace qm
