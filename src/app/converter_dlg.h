// The main dialog's Qt window: the controls of the one template, and the
// view the dialog logic drives.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>

#include "app/dialog_framework.h"
#include "app/log_model.h"
#include "app/platform_dialogs.h"
#include "app/workbench_window.h"
#include "ui/dialog_controller.h"

class QListView;
class QMimeData;
class QTimerEvent;

namespace qm {

using ui::RunState;

class CConverterDlg final : public DialogBase, private ui::DialogView {
 public:
  static constexpr int kControlCount = ui::kControlCount;

  // `source`: the archive named on the window's command line, shown as the
  // source when the dialog is created.
  explicit CConverterDlg(DialogServices services = {}, QWidget* parent = nullptr,
                         std::string source = {});
  ~CConverterDlg() override;

  // The dialog logic; a scripted run and the tests drive its handlers.
  ui::DialogController& controller() { return *controller_; }
  const ui::DialogController& controller() const { return *controller_; }
  RunState state() const { return controller_->state(); }

  void OnPaint();
  QIcon OnQueryDragIcon() const { return icon_; }
  void OnCancel() override { controller_->OnCancel(); }

  const LogModel& logModel() const { return *logModel_; }
  // The controls, in template order.
  const std::array<QWidget*, kControlCount>& controls() const { return controls_; }
  QWidget* Control(int id) const;
  // The dialog units of the dialog's font, widened where a text needs it.
  const DialogUnits& units() const { return units_; }
  // The local path a drop of `mime` gives, or an empty text.
  static QString DroppedPath(const QMimeData* mime);
  // The workbench the workbench button opened, while it is open.
  WorkbenchWindow* workbench() const { return workbench_; }

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;
  void timerEvent(QTimerEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // ui::DialogView
  std::string Text(int id) const override;
  void SetText(int id, const std::string& text) override;
  void Enable(int id, bool enabled) override;
  int FocusedId() const override;
  void SetFocus(int id) override;
  int CheckedRadio(int firstId, int count) const override;
  void CheckRadio(int firstId, int count, int index) override;
  void SetSliderRange(int id, int min, int max) override;
  void SetSliderPos(int id, int pos) override;
  int SliderPos(int id) const override;
  void SetProgress(int id, int total, int current) override;
  void AppendLog(const std::vector<std::string>& lines) override;
  void ClearLog() override;
  void StartTimer(int timer, int milliseconds) override;
  void StopTimer(int timer) override;
  ui::BoxAnswer ShowBox(const std::string& text, ui::BoxIcon icon, ui::BoxButtons buttons) override;
  std::optional<std::string> ChooseFile(std::span<const ui::FileFilter> filters,
                                        const std::string& startFolder) override;
  std::optional<std::string> ChooseFolder(const std::string& title) override;
  void EndDialog(int result) override;
  void OpenWorkbench(const std::string& archive) override;
  void WakeForLog() override;

  void FitTextsAndPlace();
  // The group box access key: the focus goes to the first usable control
  // inside the box.
  void FocusInsideGroup(int groupRow);
  QString AppTitle() const;

  DialogServices services_;
  std::string initialSource_;
  QIcon icon_;
  DialogUnits units_;
  LogModel* logModel_ = nullptr;
  QListView* logList_ = nullptr;
  std::array<QWidget*, kControlCount> controls_{};
  int timerId_ = 0;
  QPointer<WorkbenchWindow> workbench_;
  std::unique_ptr<ui::DialogController> controller_;
};

}  // namespace qm
