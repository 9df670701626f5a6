// The application's icon, drawn in code: an archive box whose contents come
// out as a picture.
#pragma once

#include <QIcon>
#include <QImage>

namespace qm {

inline constexpr int kIconSizes[] = {16, 32, 48};

// One square image of the icon, `size` pixels wide, with alpha.
QImage DrawAppIcon(int size);
// The icon with an image for every size in kIconSizes.
QIcon AppIcon();

}  // namespace qm
