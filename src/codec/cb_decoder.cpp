// Not built yet: refuses every entry of its kind.
#include "codec/decoders.h"
#include "codec/messages.h"
#include "job/job_error.h"

namespace qm {
std::uint32_t ReadCB(EntryBytes, const ArchiveEntry&, ConvertJob&) { ThrowJobError(kMsgReadCB); }
}  // namespace qm
