// Process-wide allocator settings for a converter that allocates and frees
// buffers of megabytes for every picture.
#pragma once

namespace qm {

// Keeps buffers of up to 32 MiB in the heap, to be reused by the next
// picture, instead of mapping and unmapping each one. Unmapping on one thread
// while others run costs every thread; with several threads writing files
// this is a fifth of the time of a conversion. Front ends call it once at
// start.
void TuneAllocatorForLargeBuffers();

}  // namespace qm
