/*
 * Paints one image over a checkerboard inside a scrolled pane. SetPicture stores the image and
 * chooses between a canvas that follows the viewport and one fixed at the picture's size. The
 * canvas reads that state from its owner when it paints, and PictureRect alone works out size and
 * position.
 */
#include "app/picture_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace qm {

class PictureView::Canvas final : public QWidget {
 public:
  explicit Canvas(PictureView& owner) : QWidget(nullptr), owner_(owner) {
    // Qt skips clearing the background, so paintEvent has to fill the whole exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Dark));
    const QImage& picture = owner_.picture_;
    if (picture.isNull()) return;
    const QRect target = owner_.PictureRect();
    // Built at the first paint, because a QPixmap needs the running application object.
    static const QPixmap tile = [] {
      QPixmap squares(2 * kSquare, 2 * kSquare);
      squares.fill(QColor::fromRgb(kLightSquare));
      QPainter p(&squares);
      p.fillRect(kSquare, 0, kSquare, kSquare, QColor::fromRgb(kDarkSquare));
      p.fillRect(0, kSquare, kSquare, kSquare, QColor::fromRgb(kDarkSquare));
      return squares;
    }();
    QBrush checkerboard(tile);
    // Ties the pattern to the picture's corner, so the squares keep their place on the picture
    // when it is centred differently.
    checkerboard.setTransform(QTransform::fromTranslate(target.x(), target.y()));
    painter.fillRect(target, checkerboard);
    // A fitted picture is smoothed as it shrinks; at 1:1 each of its pixels
    // is one of the screen's.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != picture.size());
    painter.drawImage(target, picture);
  }

 private:
  PictureView& owner_;
};

PictureView::PictureView(QWidget* parent) : QScrollArea(parent), canvas_(new Canvas(*this)) {
  setAlignment(Qt::AlignCenter);
  setWidget(canvas_);
  setWidgetResizable(true);
}

void PictureView::SetPicture(const QImage& picture, bool fit) {
  picture_ = picture;
  // A null image counts as fitted, so the bare canvas fills the pane instead of shrinking to
  // nothing.
  fit_ = fit || picture.isNull();
  setWidgetResizable(fit_);
  if (!fit_) canvas_->resize(picture_.size());
  canvas_->update();
}

QRect PictureView::PictureRect() const {
  if (picture_.isNull()) return {};
  const QSize room = canvas_->size();
  QSize shown = picture_.size();
  if (fit_ && (shown.width() > room.width() || shown.height() > room.height())) {
    // A 400x100 picture in a 200x200 canvas gets min(0.5, 2) = 0.5 and is drawn 200x50 at (0, 75).
    const double scale = std::min(static_cast<double>(room.width()) / shown.width(),
                                  static_cast<double>(room.height()) / shown.height());
    // Very thin pictures keep at least one pixel: a height of 1 at scale 0.1 would round to 0.
    shown = QSize(std::max(1, static_cast<int>(std::lround(shown.width() * scale))),
                  std::max(1, static_cast<int>(std::lround(shown.height() * scale))));
  }
  return QRect(QPoint((room.width() - shown.width()) / 2, (room.height() - shown.height()) / 2),
               shown);
}

}  // namespace qm
