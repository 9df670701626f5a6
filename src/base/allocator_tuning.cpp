#include "base/allocator_tuning.h"

#include <malloc.h>

namespace qm {

void TuneAllocatorForLargeBuffers() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace qm
