#include "app/converter_dlg.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>
#include <system_error>

#include "app/app_icon.h"
#include "app/app_texts.h"
#include "base/messages.h"
#include "run/convert_thread.h"

namespace qm {

namespace {

std::atomic<int> g_liveWorkers{0};

enum class Kind {
  Label,
  LabelRight,
  Group,
  Edit,
  Button,
  DefaultButton,
  Radio,
  Progress,
  List,
  Slider
};

// Dialog template 102, in template order (which is the tab order).
struct ControlSpec {
  Kind kind;
  int id;  // 0: none
  const char* text;
  int x, y, width, height;
  bool hidden = false;
};

constexpr int kIdSource = 1000;
constexpr int kIdDestination = 1001;
constexpr int kIdConvert = 1002;
constexpr int kIdBrowseSource = 1005;
constexpr int kIdBrowseFolder = 1006;
constexpr int kIdFormatPng = 1007;
constexpr int kIdFormatBmp = 1008;
constexpr int kIdFormatPngForAlpha = 1009;
constexpr int kIdCounter = 1013;
constexpr int kIdProgress = 1014;
constexpr int kIdPause = 1015;
constexpr int kIdAbort = 1016;
constexpr int kIdLog = 1017;
constexpr int kIdSave = 1018;
constexpr int kIdClear = 1019;
constexpr int kIdSlider = 1020;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

const ControlSpec kTemplate[CConverterDlg::kControlCount] = {
    {Kind::Label, 0, kTxtInstruction, 7, 7, 245, 8},
    {Kind::Group, 0, kTxtFilesGroup, 6, 24, 294, 54},
    {Kind::Label, 0, kTxtSourceLabel, 12, 36, 54, 8},
    {Kind::Edit, kIdSource, "", 72, 36, 186, 14},
    {Kind::Button, kIdBrowseSource, kTxtChoose, 264, 36, 27, 14},
    {Kind::Label, 0, kTxtDestLabel, 12, 54, 54, 8},
    {Kind::Edit, kIdDestination, "", 72, 54, 186, 14},
    {Kind::Button, kIdBrowseFolder, kTxtChoose, 264, 54, 26, 14},
    {Kind::Group, 0, kTxtOptionsGroup, 6, 84, 294, 54},
    {Kind::Radio, kIdFormatPng, kTxtFormatPng, 12, 96, 96, 10},
    {Kind::Radio, kIdFormatBmp, kTxtFormatBmp, 12, 108, 96, 10},
    {Kind::Radio, kIdFormatPngForAlpha, kTxtFormatPngForAlpha, 12, 120, 94, 10},
    {Kind::Label, 0, kTxtLevelLabel, 114, 96, 55, 8},
    {Kind::Label, 0, kTxtProgressLabel, 12, 162, 36, 8},
    {Kind::LabelRight, kIdCounter, kTxtCounterStart, 48, 162, 48, 8},
    {Kind::Progress, kIdProgress, "", 102, 156, 192, 14},
    {Kind::DefaultButton, kIdConvert, kTxtConvert, 138, 180, 50, 14},
    {Kind::Button, kIdPause, kTxtPause, 193, 180, 50, 14},
    {Kind::Button, kIdAbort, kTxtAbort, 246, 180, 50, 14},
    {Kind::Group, 0, kTxtLogGroup, 6, 210, 293, 54},
    {Kind::List, kIdLog, "", 12, 222, 222, 36},
    {Kind::Button, kIdSave, kTxtSave, 240, 222, 50, 14, true},
    {Kind::Button, kIdClear, kTxtClear, 240, 240, 50, 14},
    {Kind::Button, kIdOk, kTxtOk, 198, 270, 50, 16, true},
    {Kind::Button, kIdCancel, kTxtExit, 252, 270, 50, 16},
    {Kind::Slider, kIdSlider, "", 174, 90, 120, 24},
    {Kind::Label, 0, kTxtLow, 174, 114, 8, 8},
    {Kind::Label, 0, kTxtHigh, 288, 114, 8, 8},
};

QString ObjectNameOf(const ControlSpec& spec, int row) {
  if (spec.id != 0) return QStringLiteral("ctl%1").arg(spec.id);
  return QStringLiteral("%1%2")
      .arg(spec.kind == Kind::Group ? QStringLiteral("group") : QStringLiteral("static"))
      .arg(row);
}

// The dialog's layout font: the Japanese Gothic face at 9 points.
QFont DialogFont() {
  QFont font(QStringLiteral("IPAGothic"), 9);
  font.setFamilies(
      {QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック"), QStringLiteral("IPAPGothic")});
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace

int CConverterDlg::LiveWorkers() { return g_liveWorkers.load(); }

CConverterDlg::CConverterDlg(DialogServices services, QWidget* parent)
    : DialogBase(parent),
      services_(std::move(services)),
      icon_(AppIcon()),
      counterText_(QString::fromUtf8(kTxtCounterStart)),
      job_(std::make_shared<ConvertJob>()) {}

CConverterDlg::~CConverterDlg() {
  StopProgressTimer();
  if (logBridge_) logBridge_->Detach();
  if (!thread_.joinable()) return;
  // Leaving during a conversion: ask the worker to stop after its current
  // entry and let a held one go. It shares the job and the log target, so
  // it may finish on its own if that takes longer than the grace period.
  job_->abort.store(true);
  job_->pause.Release();
  bool ended = false;
  {
    std::unique_lock lock(worker_->mutex);
    ended = worker_->endedSignal.wait_for(lock, std::chrono::milliseconds(kExitWaitMs),
                                          [this] { return worker_->ended.load(); });
  }
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

QString CConverterDlg::AppTitle() const { return QCoreApplication::applicationName(); }

void CConverterDlg::BuildControls() {
  setFont(DialogFont());
  units_ = DialogUnits::ForFont(font());
  setWindowTitle(QString::fromUtf8(kDlgCaption));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);

  logModel_ = new LogModel(this);
  std::array<QLabel*, kControlCount> labels{};
  for (int i = 0; i < kControlCount; ++i) {
    const ControlSpec& spec = kTemplate[i];
    const QString text = QString::fromUtf8(spec.text);
    QWidget* widget = nullptr;
    switch (spec.kind) {
      case Kind::Label:
      case Kind::LabelRight: {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment((spec.kind == Kind::LabelRight ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignTop);
        label->setFocusPolicy(Qt::NoFocus);
        labels[static_cast<std::size_t>(i)] = label;
        widget = label;
        break;
      }
      case Kind::Group: {
        auto* group = new QGroupBox(text, this);
        group->setFocusPolicy(Qt::NoFocus);
        widget = group;
        break;
      }
      case Kind::Edit: {
        auto* edit = new QLineEdit(this);
        edit->setFocusPolicy(Qt::StrongFocus);
        widget = edit;
        (spec.id == kIdSource ? sourceEdit_ : destinationEdit_) = edit;
        break;
      }
      case Kind::Button:
      case Kind::DefaultButton: {
        auto* button = new QPushButton(text, this);
        button->setFocusPolicy(Qt::StrongFocus);
        if (spec.kind == Kind::DefaultButton) button->setDefault(true);
        widget = button;
        break;
      }
      case Kind::Radio: {
        auto* radio = new QRadioButton(text, this);
        // Reached by mouse and by access key only, not by Tab.
        radio->setFocusPolicy(Qt::NoFocus);
        formatGroup_.push_back(radio);
        widget = radio;
        break;
      }
      case Kind::Progress: {
        progress_ = new QProgressBar(this);
        progress_->setRange(0, 100);
        progress_->setValue(0);
        progress_->setTextVisible(false);
        progress_->setFocusPolicy(Qt::NoFocus);
        widget = progress_;
        break;
      }
      case Kind::List: {
        logList_ = new QListView(this);
        logList_->setModel(logModel_);
        logList_->setUniformItemSizes(true);
        logList_->setSelectionMode(QAbstractItemView::SingleSelection);
        logList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        logList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        logList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        logList_->setFocusPolicy(Qt::StrongFocus);
        widget = logList_;
        break;
      }
      case Kind::Slider: {
        slider_ = new QSlider(Qt::Horizontal, this);
        slider_->setTickPosition(QSlider::TicksBelow);
        slider_->setTickInterval(1);
        slider_->setSingleStep(1);
        slider_->setPageStep(1);
        slider_->setFocusPolicy(Qt::StrongFocus);
        widget = slider_;
        break;
      }
    }
    widget->setObjectName(ObjectNameOf(spec, i + 1));
    if (spec.hidden) widget->hide();
    controls_[static_cast<std::size_t>(i)] = widget;
    switch (spec.id) {
      case kIdCounter:
        counter_ = labels[static_cast<std::size_t>(i)];
        break;
      case kIdConvert:
        convertButton_ = static_cast<QPushButton*>(widget);
        break;
      case kIdPause:
        pauseButton_ = static_cast<QPushButton*>(widget);
        break;
      case kIdAbort:
        abortButton_ = static_cast<QPushButton*>(widget);
        break;
      case kIdBrowseSource:
        browseSource_ = static_cast<QPushButton*>(widget);
        break;
      case kIdBrowseFolder:
        browseFolder_ = static_cast<QPushButton*>(widget);
        break;
      default:
        break;
    }
  }
  FitTextsAndPlace();
  // Group boxes are frames behind the controls they surround.
  for (QWidget* widget : controls_) {
    if (qobject_cast<QGroupBox*>(widget)) widget->lower();
  }
  for (int i = 1; i < kControlCount; ++i) {
    setTabOrder(controls_[static_cast<std::size_t>(i - 1)], controls_[static_cast<std::size_t>(i)]);
  }
  // An access key on a static text moves the focus to the control it names.
  labels[0]->setBuddy(sourceEdit_);
  labels[2]->setBuddy(sourceEdit_);
  labels[5]->setBuddy(destinationEdit_);
  labels[12]->setBuddy(slider_);
  for (QLabel* label : labels) {
    if (label && label->buddy()) label->setTextFormat(Qt::PlainText);
  }

  logBridge_ = std::make_shared<LogBridge>(this, [this] { DeliverLog(); });

  connect(browseSource_, &QPushButton::clicked, this, [this] { OnBrowseSource(); });
  connect(browseFolder_, &QPushButton::clicked, this, [this] { OnBrowseFolder(); });
  connect(convertButton_, &QPushButton::clicked, this, [this] { OnConvert(); });
  connect(pauseButton_, &QPushButton::clicked, this, [this] { OnPause(); });
  connect(abortButton_, &QPushButton::clicked, this, [this] { OnAbort(); });
  auto* clear = findChild<QPushButton*>(QStringLiteral("ctl%1").arg(kIdClear));
  connect(clear, &QPushButton::clicked, this, [this] { OnClearLog(); });
  auto* exitButton = findChild<QPushButton*>(QStringLiteral("ctl%1").arg(kIdCancel));
  connect(exitButton, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CConverterDlg::FitTextsAndPlace() {
  // The Japanese face is wider than the one the template was laid out in:
  // the horizontal unit grows until every fixed text fits its control, so
  // nothing is cut off. Positions keep their proportions.
  const QFontMetrics metrics(font());
  for (int i = 0; i < kControlCount; ++i) {
    const ControlSpec& spec = kTemplate[i];
    QWidget* widget = controls_[static_cast<std::size_t>(i)];
    if (spec.hidden) continue;
    int needed = 0;
    // An access key's ampersand is not shown.
    QString shown = QString::fromUtf8(spec.text);
    shown.remove(QLatin1Char('&'));
    if (qobject_cast<QLabel*>(widget)) {
      needed = metrics.horizontalAdvance(shown);
    } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
      needed = radio->sizeHint().width();
    } else if (qobject_cast<QPushButton*>(widget)) {
      needed = metrics.horizontalAdvance(shown) + 2 * metrics.averageCharWidth();
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      needed = group->sizeHint().width();
    }
    units_.FitWidth(needed, spec.width);
  }
  setFixedSize(units_.X(307), units_.Y(296));
  for (int i = 0; i < kControlCount; ++i) {
    const ControlSpec& spec = kTemplate[i];
    controls_[static_cast<std::size_t>(i)]->setGeometry(
        units_.Rect(spec.x, spec.y, spec.width, spec.height));
  }
}

void CConverterDlg::DoDataExchange(DataExchange& dx) {
  dx.Text(sourceEdit_, sourceText_);
  dx.Text(destinationEdit_, destinationText_);
  dx.Text(counter_, counterText_);
  dx.Radio(formatGroup_, formatChoice_);
}

bool CConverterDlg::OnInitDialog() {
  DialogBase::OnInitDialog();
  setWindowIcon(icon_);
  pauseButton_->setEnabled(false);
  abortButton_->setEnabled(false);
  formatChoice_ = 0;
  slider_->setRange(0, 9);
  slider_->setValue(6);
  UpdateData(false);
  return true;
}

void CConverterDlg::paintEvent(QPaintEvent* event) {
  if (!isMinimized()) {
    DialogBase::paintEvent(event);
    return;
  }
  OnPaint();
}

void CConverterDlg::OnPaint() {
  // Only reached from paintEvent while minimised: the icon centred on the
  // window background.
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
  const int x = (width() - size + 1) / 2;
  const int y = (height() - size + 1) / 2;
  painter.drawPixmap(x, y, icon_.pixmap(size, size));
}

void CConverterDlg::OnBrowseSource() {
  const std::optional<QString> chosen = services_.files->OpenFile(
      this, {QString::fromUtf8(kFilterDat), QString::fromUtf8(kFilterAll)});
  if (!chosen) return;
  UpdateData(true);
  sourceText_ = *chosen;
  UpdateData(false);
}

void CConverterDlg::OnBrowseFolder() {
  const std::optional<QString> chosen =
      services_.files->ChooseFolder(this, QString::fromUtf8(kFolderBrowserTitle));
  UpdateData(true);
  if (chosen && !chosen->isEmpty()) destinationText_ = *chosen;
  UpdateData(false);
}

void CConverterDlg::OnCancel() {
  const BoxAnswer answer = services_.boxes->Show(this, AppTitle(), QString::fromUtf8(kAskQuit),
                                                 BoxIcon::Question, BoxButtons::YesNo);
  if (answer == BoxAnswer::Yes) EndDialog(QDialog::Rejected);
}

void CConverterDlg::EnableInputs() {
  sourceEdit_->setEnabled(true);
  destinationEdit_->setEnabled(true);
  browseSource_->setEnabled(true);
  browseFolder_->setEnabled(true);
  for (QRadioButton* radio : formatGroup_) radio->setEnabled(true);
  slider_->setEnabled(true);
}

void CConverterDlg::DisableInputs() {
  sourceEdit_->setEnabled(false);
  destinationEdit_->setEnabled(false);
  browseSource_->setEnabled(false);
  browseFolder_->setEnabled(false);
  for (QRadioButton* radio : formatGroup_) radio->setEnabled(false);
  slider_->setEnabled(false);
}

void CConverterDlg::ShowIdleLook() {
  convertButton_->setEnabled(true);
  pauseButton_->setEnabled(false);
  abortButton_->setEnabled(false);
  pauseButton_->setText(QString::fromUtf8(kTxtPause));
  EnableInputs();
}

void CConverterDlg::OnConvert() {
  if (state_ != Idle) return;
  convertButton_->setEnabled(false);
  pauseButton_->setEnabled(true);
  abortButton_->setEnabled(true);
  DisableInputs();
  UpdateData(true);

  ConvertJob& job = *job_;
  job.srcPath = sourceText_.toStdString();
  job.dstDir = destinationText_.toStdString();
  switch (formatChoice_) {
    case 0:
      job.format = OutputPng;
      break;
    case 1:
      job.format = OutputBmp;
      break;
    case 2:
      job.format = OutputPngForAlpha;
      break;
    default:
      break;
  }
  job.pngLevel = slider_->value();
  // Entries load ahead and files are written on one thread per core; the
  // files and the log are the same as on one thread.
  job.jobs = 0;
  job.abort.store(false);
  job.logList = logBridge_.get();
  logModel_->Clear();

  auto record = std::make_shared<WorkerRecord>();
  try {
    g_liveWorkers.fetch_add(1);
    thread_ = std::thread([record, job = job_, bridge = logBridge_] {
      std::uint32_t result = JOB_FAILED;
      try {
        result = ConvertThread(*job);
      } catch (...) {
        // Whatever escaped the job's own handling still ends the run as a
        // failure with a reason in the log.
        try {
          AddLog(*job, kLogMessage, kMsgInternal);
        } catch (...) {
        }
      }
      record->result.store(result);
      {
        std::lock_guard lock(record->mutex);
        record->ended.store(true);
      }
      record->endedSignal.notify_all();
      g_liveWorkers.fetch_sub(1);
    });
  } catch (const std::system_error&) {
    // No thread: nothing runs, so the window reports a failed conversion
    // and goes back to idle at once.
    g_liveWorkers.fetch_sub(1);
    AddLog(job, kLogMessage, kMsgInternal);
    DeliverLog();
    services_.boxes->Show(this, AppTitle(), QString::fromUtf8(kMsgConvertFailed), BoxIcon::Warning,
                          BoxButtons::Ok);
    ShowIdleLook();
    return;
  }
  worker_ = std::move(record);
  state_ = Running;
  StartProgressTimer();
}

void CConverterDlg::OnPause() {
  if (state_ == Running) {
    job_->pause.Hold();
    pauseButton_->setText(QString::fromUtf8(kTxtResume));
    state_ = Paused;
  } else if (state_ == Paused) {
    job_->pause.Release();
    pauseButton_->setText(QString::fromUtf8(kTxtPause));
    state_ = Running;
  }
}

void CConverterDlg::OnAbort() {
  if (state_ == Idle) return;
  if (state_ == Paused) OnPause();
  job_->abort.store(true);
}

void CConverterDlg::OnTimer(int timer) {
  if (timer != 0) return;
  UpdateData(true);
  const std::int32_t current = job_->current.load(std::memory_order_relaxed);
  const std::int32_t total = job_->total.load(std::memory_order_relaxed);
  counterText_ = QString::asprintf(kFmtCounter, current, total);
  // A range of 0 to 0 would make the bar a busy indicator; an empty archive
  // shows an empty bar instead.
  progress_->setRange(0, total > 0 ? total : 1);
  progress_->setValue(std::clamp(current, 0, total > 0 ? total : 0));
  UpdateData(false);
  if (worker_ && worker_->ended.load()) OnConversionEnd();
}

void CConverterDlg::OnConversionEnd() {
  if (state_ == Idle) return;
  const std::uint32_t result = worker_ ? worker_->result.load() : JOB_FAILED;
  if (thread_.joinable()) thread_.join();
  worker_.reset();
  StopProgressTimer();
  // Every line of the run is in the list before the result is shown.
  DeliverLog();
  if (result == JOB_DONE) {
    services_.boxes->Show(this, AppTitle(), QString::fromUtf8(kMsgConvertDone),
                          BoxIcon::Information, BoxButtons::Ok);
  } else if (result == JOB_FAILED) {
    services_.boxes->Show(this, AppTitle(), QString::fromUtf8(kMsgConvertFailed), BoxIcon::Warning,
                          BoxButtons::Ok);
  }
  ShowIdleLook();
  state_ = Idle;
}

void CConverterDlg::OnClearLog() { logModel_->Clear(); }

void CConverterDlg::DeliverLog() {
  if (!logBridge_) return;
  std::vector<QString> lines = logBridge_->Take();
  if (lines.empty()) return;
  logModel_->Append(std::move(lines));
  const QModelIndex last = logModel_->index(logModel_->rowCount() - 1);
  logList_->selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect);
  logList_->scrollTo(last);
}

void CConverterDlg::StartProgressTimer() {
  if (timerId_ == 0) timerId_ = startTimer(500);
}

void CConverterDlg::StopProgressTimer() {
  if (timerId_ != 0) {
    killTimer(timerId_);
    timerId_ = 0;
  }
}

void CConverterDlg::timerEvent(QTimerEvent* event) {
  if (timerId_ != 0 && event->timerId() == timerId_) {
    OnTimer(0);
    return;
  }
  DialogBase::timerEvent(event);
}

}  // namespace qm
