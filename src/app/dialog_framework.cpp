/*
 * Turns dialog units into pixels from a font's metrics and runs dialogs whose controls are built
 * once, before the modal loop starts. Escape and the close box both lead to OnCancel, which a
 * dialog may override to ask first. EndDialog is the way out that does not ask, and ending_ marks
 * that it is under way.
 */
#include "app/dialog_framework.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <cmath>

namespace qm {

namespace {

// Rounds units × numerator / denominator to the nearest integer, halves away
// from zero, as dialog unit conversion does.
int Scale(int units, int numerator, int denominator) {
  const long long product = static_cast<long long>(units) * numerator;
  // Adding half before dividing rounds to nearest: 7 units at width 6 give 42 / 4, so (42 + 2) / 4
  // = 11.
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

}  // namespace

DialogUnits DialogUnits::ForFont(const QFont& font) {
  const QFontMetrics metrics(font);
  static const QString kLetters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const int total = metrics.horizontalAdvance(kLetters);
  return DialogUnits{(total + 26) / 52, metrics.height()};
}

void DialogUnits::FitWidth(int pixels, int units) {
  if (units <= 0) return;
  // Smallest width w with units × w / 4 >= pixels.
  const int needed = (pixels * 4 + units - 1) / units;
  // For 101 pixels in 50 units, needed is 453 / 50 = 9, since 8 would give only 100 pixels.
  if (needed > charWidth) charWidth = needed;
}

int DialogUnits::X(int units) const { return Scale(units, charWidth, 4); }
int DialogUnits::Y(int units) const { return Scale(units, charHeight, 8); }

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  return QRect(X(x), Y(y), X(width), Y(height));
}

DialogBase::DialogBase(QWidget* parent) : QDialog(parent) {}

void DialogBase::Create() {
  if (created_) return;
  // Set before the hooks run, so a Create() call from inside them returns at once.
  created_ = true;
  BuildControls();
  if (OnInitDialog()) {
    QWidget* first = nextInFocusChain();
    // The focus chain is a ring; coming back to the dialog means no control can take the focus.
    while (first && first != this &&
           (!(first->focusPolicy() & Qt::TabFocus) || !first->isEnabled() || first->isHidden())) {
      first = first->nextInFocusChain();
    }
    if (first && first != this) first->setFocus(Qt::TabFocusReason);
  }
}

int DialogBase::DoModal() {
  Create();
  return exec();
}

void DialogBase::EndDialog(int result) {
  // done() may send a close event; with the flag set, closeEvent accepts it instead of calling
  // OnCancel again.
  ending_ = true;
  done(result);
  ending_ = false;
}

void DialogBase::OnCancel() { EndDialog(QDialog::Rejected); }

void DialogBase::reject() {
  if (ending_) {
    QDialog::reject();
    return;
  }
  OnCancel();
}

void DialogBase::closeEvent(QCloseEvent* event) {
  if (ending_ || !isVisible()) {
    event->accept();
    return;
  }
  event->ignore();
  OnCancel();
}

}  // namespace qm
