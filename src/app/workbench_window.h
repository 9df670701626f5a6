// The workbench's Qt window: a resizable top-level window with the controls
// of ui/workbench_view.h in their tab order, the entry table a view over a
// model that asks the logic for each cell, and the preview a picture pane
// or a text view. It draws and forwards; the logic decides.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform_dialogs.h"
#include "ui/workbench_controller.h"
#include "ui/workbench_view.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableView;
class QTimer;

namespace qm {

class PictureView;
class WorkbenchModel;

class WorkbenchWindow final : public QWidget, private ui::WorkbenchView {
 public:
  static constexpr int kFirstId = ui::kWbOpen;
  static constexpr int kControlCount = ui::kWbClose - ui::kWbOpen + 1;

  // A window of its own with no `parent`; with one, a window that stays
  // usable while the parent's modal loop runs.
  explicit WorkbenchWindow(DialogServices services = {}, QWidget* parent = nullptr);
  ~WorkbenchWindow() override;

  // Builds nothing more: the logic's initial state, `archive` opened ("" for
  // none).
  void Start(const std::string& archive);
  // Shows `archive` in place of the one shown, unless it is the one shown
  // already ("" keeps what is shown).
  void ShowArchive(const std::string& archive);
  // Called once the window has closed (the Close button, Escape, the close
  // box, as the logic allowed).
  std::function<void()> onClosed;

  ui::WorkbenchController& controller() { return *controller_; }
  // The controls by id, in tab order.
  QWidget* Control(int id) const;
  const std::array<QWidget*, kControlCount>& controls() const { return controls_; }
  QTableView* table() const { return table_; }
  PictureView* pictureView() const { return picture_; }
  QPlainTextEdit* textView() const { return text_; }
  // What the preview pane shows now (Busy: what it showed before, or an
  // empty pane once the preview has taken long).
  ui::WbPreviewShown::Kind previewKind() const { return shownKind_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // ui::WorkbenchView
  void SetText(int id, const std::string& text) override;
  std::string Text(int id) const override;
  void Enable(int id, bool enabled) override;
  int FocusedId() const override;
  void SetFocus(int id) override;
  void SetChecked(int id, bool checked) override;
  void SetChoices(int id, const std::vector<std::string>& items, int chosen) override;
  void SetValue(int id, int value) override;
  void SetProgress(int id, std::uint64_t total, std::uint64_t current) override;
  void SetRowCount(std::size_t rows) override;
  void SetSelection(const std::vector<std::size_t>& rows, std::ptrdiff_t current) override;
  void SetSortIndicator(ui::WbColumn column, bool ascending) override;
  void ShowPreview(const ui::WbPreviewShown& shown) override;
  ui::BoxAnswer ShowBox(const std::string& text, ui::BoxIcon icon, ui::BoxButtons buttons) override;
  std::optional<std::string> ChooseFile(std::span<const ui::FileFilter> filters,
                                        const std::string& startFolder) override;
  std::optional<std::string> ChooseFolder(const std::string& title) override;
  std::optional<std::string> ChooseSaveFile(std::span<const ui::FileFilter> filters,
                                            const std::string& suggested) override;
  std::optional<ui::WbPackRequest> AskPack(const ui::WbPackRequest& request) override;
  void ShowPackOutcome(const ui::WbPackOutcome& outcome) override;
  bool OpenWithSystem(const std::string& path) override;
  void CloseWindow() override;
  void Wake() override;

  void Build();
  void Connect();
  // The selection as the table has it, told to the logic unless it is what
  // was told last.
  void ForwardSelection();
  // Shows one page of the preview pane, keeping the focus in the pane.
  void ShowPage(int page);
  // The window's modal boxes leave the keys with it.
  void Reactivate();
  // A chooser's answer, once the window has the keys again.
  std::optional<std::string> Chosen(const std::optional<QString>& chosen);

  DialogServices services_;
  std::array<QWidget*, kControlCount> controls_{};
  WorkbenchModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  QStackedWidget* preview_ = nullptr;
  PictureView* picture_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QLabel* message_ = nullptr;
  // A preview being made shows what was there until this fires: most are
  // made sooner, and the pane does not flicker.
  QTimer* busyDelay_ = nullptr;
  ui::WbPreviewShown::Kind shownKind_ = ui::WbPreviewShown::Kind::Nothing;
  // While the logic sets a control, the control's own change is not told
  // back to it.
  int quiet_ = 0;
  std::vector<std::size_t> toldRows_;
  std::ptrdiff_t toldCurrent_ = -1;
  bool closing_ = false;
  std::atomic<bool> wakePending_{false};
  std::unique_ptr<ui::WorkbenchController> controller_;
};

}  // namespace qm
