// The workbench's picture pane: one picture over a checkerboard (so that its
// transparency shows), fitted into the pane (never enlarged) or at 1:1 in a
// scrolled area.
#pragma once

#include <QImage>
#include <QScrollArea>

namespace qm {

class PictureView final : public QScrollArea {
 public:
  explicit PictureView(QWidget* parent = nullptr);

  // `picture` (ARGB, not premultiplied) at fit or at 1:1; a null image
  // shows the bare pane.
  void SetPicture(const QImage& picture, bool fit);
  const QImage& picture() const { return picture_; }
  bool fit() const { return fit_; }
  // Where the picture is drawn, in the coordinates of the canvas widget()
  // that paints it.
  QRect PictureRect() const;

  // The checkerboard's two greys and the side of one square, in pixels.
  static constexpr QRgb kLightSquare = 0xffffffff;
  static constexpr QRgb kDarkSquare = 0xffcccccc;
  static constexpr int kSquare = 8;

 private:
  class Canvas;
  Canvas* canvas_;
  QImage picture_;
  bool fit_ = true;
};

}  // namespace qm
