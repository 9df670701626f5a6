#include "sample_pictures.h"

namespace qm::samples {

std::vector<ImageEntrySpec> PictureEntries() { return {}; }

}  // namespace qm::samples
