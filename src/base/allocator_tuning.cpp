#include "base/allocator_tuning.h"

#include <malloc.h>

namespace qm {

void TuneAllocatorForLargeBuffers() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // Pictures are allocated on one thread (the decoder, a loader) and freed
  // on another (a writer), which gives them back to the arena they came
  // from; with an arena per thread each keeps free pictures of its own that
  // only its thread reuses. One arena for all lets the next picture reuse
  // whichever was freed last (608 pictures of 800 x 600 on 15 threads: the
  // same seconds, 69 MiB at most instead of 87). The buffers are megabytes
  // and taken a few times per file, so the arena's lock is seldom contended.
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace qm
