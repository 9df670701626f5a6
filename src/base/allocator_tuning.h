// Process-wide allocator settings for a converter that allocates and frees
// buffers of megabytes for every picture.
#pragma once

namespace qm {

// Keeps buffers of up to 32 MiB in the heap, to be reused by the next
// picture, instead of mapping and unmapping each one. Unmapping on one thread
// while others run costs every thread; with several threads writing files
// this is a fifth of the time of a conversion. All threads share one arena,
// so a picture freed on a writer's thread is reused by the decoder's and the
// loaders'. Front ends call it once at start, before any thread is started.
void TuneAllocatorForLargeBuffers();

}  // namespace qm
