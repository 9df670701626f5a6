// Voice archives: a table of clips, each copied out unchanged.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_source.h"
#include "base/archive_entry.h"
#include "base/convert_job.h"

namespace qm {

// Layout (little-endian; k from 0 to N - 1):
//   0        2  clip count N (unsigned)
//   2 + 12k  4  not interpreted
//   6 + 12k  4  clip offset, from the start of the file
//  10 + 12k  4  clip size
// Clips lie wherever their offsets say; bytes no record points to are
// never read.
//
// Writes every clip as "%08x" of its offset, with ".ogg" or ".wav" when it
// begins "OggS" or "RIFF". Returns JOB_DONE, or JOB_ABORTED after the clip
// at which the abort request was seen.
std::uint32_t ExtractVoice(ArchiveSource& archive, ConvertJob& job);

// The clip table, in file order; fields past the end of the archive read
// as zero.
std::vector<ArchiveEntry> ReadClipTable(ArchiveSource& archive);

// The extension that a clip's first bytes choose: ".ogg", ".wav" or "".
const char* VoiceExtension(std::span<const std::uint8_t> head);

}  // namespace qm
