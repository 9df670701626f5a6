// The picture decoders that the image archive's entry loop hands data to.
//
// Every decoder receives the entry data as a bounded view (its size is the
// data length: the body of a stored entry, the inflated bytes of a
// compressed one), the entry as the index gave it (its offset is the image
// number; its size is the stored length), and the running job. Decoders
// write their pictures through SaveImage and report data they cannot handle
// by throwing one of their job errors, which ends the job. Each returns the
// entry's size field unless its own description says otherwise.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/archive_entry.h"
#include "base/convert_job.h"
#include "codec/picture_layout.h"

namespace qm {

std::uint32_t ReadCF(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job);
std::uint32_t ReadCX(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job);
// One CB block of an MC container; entry.size is the block's length.
std::uint32_t ReadCB(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job);
// Returns the bytes from the container's start to the end of its last frame.
std::uint32_t ReadMC(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job);
std::uint32_t ReadCP(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job);
// palette false: keep the data as the pending pixel block; true: colour the
// pending block's frames with the data as a palette.
std::uint32_t ReadIndexed(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job,
                          bool palette);
// The file name SaveImage gives frame `frame` of the block numbered
// `blockNumber` when a palette colours it, in a job of output `format`.
std::string PixelBlockFrameName(std::int32_t format, std::uint32_t blockNumber,
                                std::uint32_t frame);

}  // namespace qm
