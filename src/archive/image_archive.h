// Image archives: the entry loop, which hands each entry to its decoder or
// writes it raw.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "archive/archive_source.h"
#include "base/archive_entry.h"
#include "base/convert_job.h"

namespace qm {

// Hands entry data to their decoder, or writes them raw.
void HandleEntry(std::span<const std::uint8_t> data, const ArchiveEntry& entry, ConvertJob& job);

// Runs a whole image archive. Returns JOB_DONE, or JOB_ABORTED after the
// entry at which the abort request was seen; job errors pass through.
std::uint32_t ExtractArch(ArchiveSource& archive, ConvertJob& job);

}  // namespace qm
