// Picture entries for the sample image archive.
#pragma once

#include <vector>

#include "support/archive_builder.h"

namespace qm::samples {

// One entry of each picture kind, with content a person can recognise,
// stored and compressed.
std::vector<ImageEntrySpec> PictureEntries();

}  // namespace qm::samples
