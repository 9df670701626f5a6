// Memory ceilings for hostile input. A setting can raise them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm {

class MemoryBudget;

struct Limits {
  // Largest entry body, inflated entry data or voice clip held in memory,
  // and the largest image archive entry list.
  std::size_t maxEntryBytes = std::size_t{512} << 20;
  // Largest decode buffer or picture (width x height x bytes per pixel).
  std::size_t maxPictureBytes = std::size_t{512} << 20;
  // Pictures of no pixels take no bytes, so nothing else bounds how many one
  // CP set may claim; those past this many are left out.
  std::int32_t maxEmptyPictures = 65536;
  // What a run on several threads may hold at once: entries loaded ahead,
  // the decoder's entry and picture, and files waiting for their write.
  // One entry and one picture are always let through, as on one thread.
  std::size_t maxHeldBytes = std::size_t{512} << 20;
  // The budget of the running conversion that counts against maxHeldBytes,
  // set by ConvertThread for a run on several threads; null otherwise.
  MemoryBudget* budget = nullptr;
};

}  // namespace qm
