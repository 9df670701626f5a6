// A small dialog layer over Qt Widgets: controls placed in dialog units of
// the dialog's font, and the initialise / cancel hooks of a modal dialog.
#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>

namespace qm {

// Dialog units: a horizontal unit is a quarter of the font's average
// character width, a vertical one an eighth of its height. The average width
// is that of the 52 Latin letters, rounded.
struct DialogUnits {
  int charWidth = 0;
  int charHeight = 0;

  static DialogUnits ForFont(const QFont& font);
  // Widens the horizontal unit, if need be, so that `pixels` fit in
  // `units` horizontal dialog units.
  void FitWidth(int pixels, int units);
  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;
};

class DialogBase : public QDialog {
 public:
  explicit DialogBase(QWidget* parent = nullptr);

  // Builds the controls (once) and runs OnInitDialog. DoModal() does this
  // first when it has not been done.
  void Create();
  bool created() const { return created_; }
  int DoModal();

  // Ends the modal loop with `result`, without asking.
  void EndDialog(int result);

 protected:
  virtual void BuildControls() = 0;
  // Sets the controls' initial state; returning true leaves the focus to
  // the first tab stop.
  virtual bool OnInitDialog() = 0;
  // Exit button, Escape and the close box end up here.
  virtual void OnCancel();

  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool created_ = false;
  bool ending_ = false;
};

}  // namespace qm
