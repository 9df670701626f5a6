// The main dialog: the source and destination, the output options, the
// conversion controls, the progress display and the log.
#pragma once

#include <QIcon>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/dialog_framework.h"
#include "app/log_bridge.h"
#include "app/platform_dialogs.h"
#include "base/convert_job.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimerEvent;

namespace qm {

enum RunState : std::int32_t { Idle = 0, Running = 1, Paused = 2 };

// Where the window's modal questions and choosers come from.
struct DialogServices {
  std::shared_ptr<MessageBoxes> boxes = std::make_shared<QtMessageBoxes>();
  std::shared_ptr<FileDialogs> files = std::make_shared<QtFileDialogs>();
};

// What the conversion thread of one run leaves behind. The record is shared
// with the thread, so the result and the end can be read after the thread
// has returned, and the thread never touches a record that is gone.
struct WorkerRecord {
  std::atomic<std::uint32_t> result{JOB_FAILED};
  std::atomic<bool> ended{false};
  std::mutex mutex;
  std::condition_variable endedSignal;
};

class CConverterDlg final : public DialogBase {
 public:
  // Template row of every control, 1-based, in tab order.
  static constexpr int kControlCount = 28;

  explicit CConverterDlg(DialogServices services = {}, QWidget* parent = nullptr);
  ~CConverterDlg() override;

  // Handlers, public so that a scripted run and the tests can drive them.
  void OnPaint();
  QIcon OnQueryDragIcon() const { return icon_; }
  void OnBrowseSource();
  void OnBrowseFolder();
  void OnConvert();
  void OnPause();
  void OnAbort();
  void OnTimer(int timer);
  void OnConversionEnd();
  void OnClearLog();
  void OnCancel() override;
  void EnableInputs();
  void DisableInputs();

  RunState state() const { return state_; }
  bool HasWorker() const { return worker_ != nullptr; }
  bool TimerRunning() const { return timerId_ != 0; }
  const ConvertJob& job() const { return *job_; }
  // The running conversion's pause gate (tests hold it to keep a run going).
  PauseGate& pauseGate() { return job_->pause; }
  const LogModel& logModel() const { return *logModel_; }
  // Lines handed over but not yet delivered are moved into the list.
  void DeliverLog();
  // The controls, in template order.
  const std::array<QWidget*, kControlCount>& controls() const { return controls_; }
  // The dialog units of the dialog's font, widened where a text needs it.
  const DialogUnits& units() const { return units_; }

  // Conversion threads that have not yet returned, over the whole process:
  // a window closed during a conversion lets its thread finish alone.
  static int LiveWorkers();
  // How long the destructor waits for an aborted thread before it lets it
  // finish on its own.
  static constexpr int kExitWaitMs = 2000;

 protected:
  void BuildControls() override;
  void DoDataExchange(DataExchange& dx) override;
  bool OnInitDialog() override;
  void timerEvent(QTimerEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void FitTextsAndPlace();
  void StartProgressTimer();
  void StopProgressTimer();
  void ShowIdleLook();
  QString AppTitle() const;

  DialogServices services_;
  // Members in the order of their meaning for the window.
  QIcon icon_;
  QString sourceText_;
  QString destinationText_;
  QSlider* slider_ = nullptr;
  QString counterText_;
  QProgressBar* progress_ = nullptr;
  QListView* logList_ = nullptr;
  QPushButton* convertButton_ = nullptr;
  QPushButton* pauseButton_ = nullptr;
  QPushButton* abortButton_ = nullptr;
  int formatChoice_ = 0;
  // Shared with the worker thread, which may outlive the window (exit during
  // a conversion).
  std::shared_ptr<ConvertJob> job_;
  std::shared_ptr<WorkerRecord> worker_;
  std::thread thread_;
  RunState state_ = Idle;

  DialogUnits units_;
  LogModel* logModel_ = nullptr;
  std::shared_ptr<LogBridge> logBridge_;
  QLineEdit* sourceEdit_ = nullptr;
  QLineEdit* destinationEdit_ = nullptr;
  QPushButton* browseSource_ = nullptr;
  QPushButton* browseFolder_ = nullptr;
  std::vector<QRadioButton*> formatGroup_;
  QLabel* counter_ = nullptr;
  std::array<QWidget*, kControlCount> controls_{};
  int timerId_ = 0;
};

}  // namespace qm
