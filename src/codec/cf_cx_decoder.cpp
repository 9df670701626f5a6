// Not built yet: refuses every entry of its kind.
#include "codec/decoders.h"
#include "codec/messages.h"
#include "job/job_error.h"

namespace qm {
std::uint32_t ReadCF(EntryBytes, const ArchiveEntry&, ConvertJob&) { ThrowJobError(kMsgReadCF); }
std::uint32_t ReadCX(EntryBytes, const ArchiveEntry&, ConvertJob&) { ThrowJobError(kMsgReadCX); }
}  // namespace qm
