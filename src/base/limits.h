// Memory ceilings for hostile input. A setting can raise them.
#pragma once

#include <cstddef>

namespace qm {

struct Limits {
  // Largest entry body, inflated entry data or voice clip held in memory,
  // and the largest image archive entry list.
  std::size_t maxEntryBytes = std::size_t{512} << 20;
  // Largest decode buffer or picture (width x height x bytes per pixel).
  std::size_t maxPictureBytes = std::size_t{512} << 20;
  // Pictures of no pixels take no bytes, so nothing else bounds how many one
  // CP set may claim; those past this many are left out.
  std::int32_t maxEmptyPictures = 65536;
};

}  // namespace qm
