/*
 * Builds the main dialog's window from the control table and carries traffic both ways between its
 * Qt widgets and the dialog controller. BuildControls turns the table's rows into widgets kept at
 * the same row of controls_, and Control finds them again by id. Clicks, drops and timer ticks go
 * to the controller, which reads and changes the widgets through the view methods here. The
 * constructor hands this object to the controller before a widget exists, so the view methods need
 * BuildControls to have run. Calls run on the window's thread, except that WakeForLog may come
 * from another and is queued.
 */
#include "app/converter_dlg.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTimerEvent>
#include <QUrl>
#include <algorithm>

#include "app/app_icon.h"
#include "base/language.h"

namespace qm {

namespace {

using ui::ControlDef;
using ui::ControlKind;
using ui::kControls;

// A control with id 1001 is named "ctl1001"; one without an id gets its kind and row, such as
// "group4" or "static1", counted from 1 because the caller passes i + 1. The scripted session
// finds the edits by the "ctl" form, so the two must change together.
QString ObjectNameOf(const ControlDef& ctl, int row) {
  if (ctl.id != 0) return QStringLiteral("ctl%1").arg(ctl.id);
  return QStringLiteral("%1%2")
      .arg(ctl.kind == ControlKind::Group ? QStringLiteral("group") : QStringLiteral("static"))
      .arg(row);
}

// The dialog's layout font: the Japanese Gothic face at the template's size.
QFont DialogFont() {
  // The families set next replace this single name and are tried in order, so a system that knows
  // the face under another of its names still finds it.
  QFont font(QStringLiteral("IPAGothic"), ui::kDialogFontPoints);
  font.setFamilies(
      {QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック"), QStringLiteral("IPAPGothic")});
  // Used only for choosing a substitute when none of the families is installed.
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// These kinds take no input, so FocusInsideGroup passes over them when it looks for a control to
// enter.
bool IsStatic(ControlKind kind) {
  return kind == ControlKind::Label || kind == ControlKind::LabelRight ||
         kind == ControlKind::Group;
}

}  // namespace

// controller_ is declared last in the class, so the services, source and icon are ready when it
// receives the view. The cast has to be written here: DialogView is a private base, and
// make_unique could not do the conversion itself.
CConverterDlg::CConverterDlg(DialogServices services, QWidget* parent, std::string source)
    : DialogBase(parent),
      services_(std::move(services)),
      initialSource_(std::move(source)),
      icon_(AppIcon()),
      controller_(std::make_unique<ui::DialogController>(static_cast<ui::DialogView&>(*this))) {}

// The widgets are children deleted later by the QWidget base, so the view methods still find them
// while the controller is being destroyed.
CConverterDlg::~CConverterDlg() {
  // The logic lets a running conversion go before any control does.
  controller_.reset();
}

QString CConverterDlg::AppTitle() const { return QCoreApplication::applicationName(); }

// Gives null for an id that has no row in the table. Callers such as Enable and SetProgress use
// the result unchecked, so they need an id from the table.
QWidget* CConverterDlg::Control(int id) const {
  const std::optional<int> row = ui::RowOf(id);
  return row ? controls_[static_cast<std::size_t>(*row)] : nullptr;
}

void CConverterDlg::BuildControls() {
  setFont(DialogFont());
  // Must follow setFont, since the units are measured from the font in force.
  units_ = DialogUnits::ForFont(font());
  setWindowTitle(QString::fromUtf8(kDlgCaption));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
  setAcceptDrops(true);

  // Created ahead of the loop because the List row attaches it to its view; the dialog owns it as
  // parent.
  logModel_ = new LogModel(this);
  for (int i = 0; i < kControlCount; ++i) {
    const ControlDef& ctl = kControls[static_cast<std::size_t>(i)];
    const QString text = QString::fromUtf8(Translate(ctl.text));
    QWidget* widget = nullptr;
    switch (ctl.kind) {
      case ControlKind::Label:
      case ControlKind::LabelRight: {
        auto* label = new QLabel(text, this);
        // Keeps markup characters in a label literal, also in texts that SetText puts there later.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment((ctl.kind == ControlKind::LabelRight ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignTop);
        widget = label;
        break;
      }
      case ControlKind::Group:
        widget = new QGroupBox(text, this);
        // Lets eventFilter see the group's access key before the group box handles it.
        widget->installEventFilter(this);
        break;
      case ControlKind::Edit: {
        auto* edit = new QLineEdit(this);
        // Lets eventFilter take file drops before the edit inserts them as text.
        edit->installEventFilter(this);
        widget = edit;
        break;
      }
      case ControlKind::Button:
      case ControlKind::DefaultButton: {
        auto* button = new QPushButton(text, this);
        if (ctl.kind == ControlKind::DefaultButton) button->setDefault(true);
        widget = button;
        break;
      }
      case ControlKind::Radio:
        widget = new QRadioButton(text, this);
        break;
      case ControlKind::Progress: {
        auto* progress = new QProgressBar(this);
        // A starting range only; SetProgress replaces it with the real total.
        progress->setRange(0, 100);
        progress->setValue(0);
        progress->setTextVisible(false);
        widget = progress;
        break;
      }
      case ControlKind::List: {
        logList_ = new QListView(this);
        logList_->setModel(logModel_);
        // The view measures one row and uses its height for the rest, which keeps a long log quick
        // to lay out.
        logList_->setUniformItemSizes(true);
        logList_->setSelectionMode(QAbstractItemView::SingleSelection);
        logList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        logList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        logList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        widget = logList_;
        break;
      }
      case ControlKind::Slider: {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setTickInterval(1);
        slider->setSingleStep(1);
        // Page keys and clicks beside the handle move one position; Qt's default of 10 would jump
        // across a short range.
        slider->setPageStep(1);
        widget = slider;
        break;
      }
    }
    // Tab reaches only the tab stops; radio buttons are reached by mouse
    // and by their access keys.
    widget->setFocusPolicy((ctl.style & ui::kTabStop) ? Qt::StrongFocus : Qt::NoFocus);
    widget->setObjectName(ObjectNameOf(ctl, i + 1));
    // An explicit hide lasts when the dialog itself is shown; without it the child would appear
    // along with its parent.
    if (ctl.style & ui::kHidden) widget->hide();
    controls_[static_cast<std::size_t>(i)] = widget;
  }
  // Needs controls_ complete, because it measures and places the whole table.
  FitTextsAndPlace();
  // Group boxes are frames behind the controls they surround.
  for (QWidget* widget : controls_) {
    if (qobject_cast<QGroupBox*>(widget)) widget->lower();
  }
  // Chains neighbouring rows, so the table's order is the Tab order. Rows without a tab stop sit
  // in the chain but are skipped by their focus policy.
  for (int i = 1; i < kControlCount; ++i) {
    setTabOrder(controls_[static_cast<std::size_t>(i - 1)], controls_[static_cast<std::size_t>(i)]);
  }
  // An access key on a static text moves the focus to the control it names.
  auto* source = Control(ui::kIdSource);
  auto* destination = Control(ui::kIdDestination);
  // Rows 0, 2, 5 and 12 are fixed positions of labels, and the casts are unchecked: when rows are
  // added or moved in the table, these numbers have to follow.
  static_cast<QLabel*>(controls_[0])->setBuddy(source);
  static_cast<QLabel*>(controls_[2])->setBuddy(source);
  static_cast<QLabel*>(controls_[5])->setBuddy(destination);
  static_cast<QLabel*>(controls_[12])->setBuddy(Control(ui::kIdSlider));
  for (const ui::AccessibleName& named : ui::kAccessibleNames) {
    Control(named.id)->setAccessibleName(QString::fromUtf8(Translate(named.name)));
  }

  // Ties a push button to a controller method. The controller is looked up at the click, not when
  // connecting, and `this` as context ends the connection with the dialog. The id must belong to a
  // push button, as the cast is unchecked.
  const auto onClick = [this](int id, void (ui::DialogController::*handler)()) {
    connect(static_cast<QPushButton*>(Control(id)), &QPushButton::clicked, this,
            [this, handler] { (controller_.get()->*handler)(); });
  };
  onClick(ui::kIdBrowseSource, &ui::DialogController::OnBrowseSource);
  onClick(ui::kIdBrowseFolder, &ui::DialogController::OnBrowseFolder);
  onClick(ui::kIdConvert, &ui::DialogController::OnConvert);
  onClick(ui::kIdPause, &ui::DialogController::OnPause);
  onClick(ui::kIdAbort, &ui::DialogController::OnAbort);
  onClick(ui::kIdClear, &ui::DialogController::OnClearLog);
  onClick(ui::kIdCancel, &ui::DialogController::OnCancel);
  onClick(ui::kIdWorkbench, &ui::DialogController::OnWorkbench);
}

// Works in two passes: the first only widens the unit, the second sizes and places. Placing in the
// first pass would leave earlier controls at a narrower unit whenever a later text widened it.
void CConverterDlg::FitTextsAndPlace() {
  // The Japanese face is wider than the one the template was laid out in:
  // the horizontal unit grows until every fixed text fits its control, so
  // nothing is cut off. Positions keep their proportions.
  const QFontMetrics metrics(font());
  for (int i = 0; i < kControlCount; ++i) {
    const ControlDef& ctl = kControls[static_cast<std::size_t>(i)];
    QWidget* widget = controls_[static_cast<std::size_t>(i)];
    // A hidden control's text must not widen the whole dialog.
    if (ctl.style & ui::kHidden) continue;
    // Stays 0 for kinds without a fixed text, such as edits, the list and the slider.
    int needed = 0;
    // An access key's ampersand is not shown.
    QString shown = QString::fromUtf8(Translate(ctl.text));
    shown.remove(QLatin1Char('&'));
    if (qobject_cast<QLabel*>(widget)) {
      needed = metrics.horizontalAdvance(shown);
    } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
      needed = radio->sizeHint().width();
    } else if (qobject_cast<QPushButton*>(widget)) {
      // Leaves room for the button's frame: a text 60 pixels wide with an average character of 8
      // asks for 60 + 16 = 76.
      needed = metrics.horizontalAdvance(shown) + 2 * metrics.averageCharWidth();
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      needed = group->sizeHint().width();
    }
    units_.FitWidth(needed, ctl.width);
  }
  setFixedSize(units_.X(ui::kDialogWidth), units_.Y(ui::kDialogHeight));
  for (int i = 0; i < kControlCount; ++i) {
    const ControlDef& ctl = kControls[static_cast<std::size_t>(i)];
    controls_[static_cast<std::size_t>(i)]->setGeometry(
        units_.Rect(ctl.x, ctl.y, ctl.width, ctl.height));
  }
}

bool CConverterDlg::OnInitDialog() {
  setWindowIcon(icon_);
  controller_->OnInitDialog(initialSource_);
  return true;
}

// ---- the view ----

std::string CConverterDlg::Text(int id) const {
  // An unknown id gives null, which fails both casts and ends in the empty text, as does a control
  // that is neither an edit nor a label.
  QWidget* widget = Control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdString();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
  return {};
}

void CConverterDlg::SetText(int id, const std::string& text) {
  QWidget* widget = Control(id);
  const QString value = Q(text);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    // Setting an equal text would still move the cursor to the end and drop the selection and undo
    // history, disturbing someone who is typing.
    if (edit->text() != value) edit->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (label->text() != value) label->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(value);
  }
}

void CConverterDlg::Enable(int id, bool enabled) { Control(id)->setEnabled(enabled); }

int CConverterDlg::FocusedId() const {
  // The dialog's focus widget, also while another window is active.
  const QWidget* focus = focusWidget();
  // The ancestor test covers focus on a widget nested inside a control. With no focus widget the
  // loop does not run and the answer is 0.
  for (std::size_t i = 0; focus && i < controls_.size(); ++i) {
    if (controls_[i] == focus || controls_[i]->isAncestorOf(focus)) return kControls[i].id;
  }
  return 0;
}

void CConverterDlg::SetFocus(int id) {
  // A push button that takes the focus is the one Enter presses (the
  // dialog's buttons are auto-default).
  if (QWidget* widget = Control(id)) widget->setFocus(Qt::TabFocusReason);
}

// The radio buttons must have consecutive ids. With firstId 1010 and count 3, a checked button
// 1011 gives 1; with none checked the answer is -1.
int CConverterDlg::CheckedRadio(int firstId, int count) const {
  for (int i = 0; i < count; ++i) {
    if (static_cast<QRadioButton*>(Control(firstId + i))->isChecked()) return i;
  }
  return -1;
}

// An index outside 0 to count - 1, such as -1, leaves the whole group unchecked, which
// CheckedRadio reports as -1.
void CConverterDlg::CheckRadio(int firstId, int count, int index) {
  std::vector<QRadioButton*> group;
  for (int i = 0; i < count; ++i) group.push_back(static_cast<QRadioButton*>(Control(firstId + i)));
  // Auto-exclusive buttons refuse to uncheck the checked one directly.
  for (int i = 0; i < count; ++i) {
    QRadioButton* button = group[static_cast<std::size_t>(i)];
    button->setAutoExclusive(false);
    button->setChecked(i == index);
  }
  // Exclusivity returns only after the last button is set. Moving from button 2 to button 0 leaves
  // both checked until the loop above reaches button 2.
  for (QRadioButton* button : group) button->setAutoExclusive(true);
}

void CConverterDlg::SetSliderRange(int id, int min, int max) {
  static_cast<QSlider*>(Control(id))->setRange(min, max);
}

// The slider clamps the value to its current range, so SetSliderRange has to come first.
void CConverterDlg::SetSliderPos(int id, int pos) {
  static_cast<QSlider*>(Control(id))->setValue(pos);
}

int CConverterDlg::SliderPos(int id) const { return static_cast<QSlider*>(Control(id))->value(); }

void CConverterDlg::SetProgress(int id, int total, int current) {
  auto* progress = static_cast<QProgressBar*>(Control(id));
  // A range of 0 to 0 would make the bar a busy indicator; an empty archive
  // shows an empty bar instead.
  progress->setRange(0, total > 0 ? total : 1);
  // A current of 45 with a total of 40 shows 40. With a total of 0 the upper bound is 0 as well,
  // so the bar stays empty in its range of 0 to 1.
  progress->setValue(std::clamp(current, 0, total > 0 ? total : 0));
}

void CConverterDlg::AppendLog(const std::vector<std::string>& lines) {
  std::vector<QString> rows;
  rows.reserve(lines.size());
  for (const std::string& line : lines) rows.push_back(Q(line));
  logModel_->Append(std::move(rows));
  const QModelIndex last = logModel_->index(logModel_->rowCount() - 1);
  // The selection follows the newest line, so a line the user selected is deselected by the next
  // append.
  logList_->selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect);
  logList_->scrollTo(last);
}

void CConverterDlg::ClearLog() { logModel_->Clear(); }

// A timerId_ of 0 means stopped. A start while the timer runs is ignored and keeps the first
// interval.
void CConverterDlg::StartTimer(int timer, int milliseconds) {
  // The dialog has one timer, the progress timer.
  if (timer == ui::kProgressTimer && timerId_ == 0) timerId_ = startTimer(milliseconds);
}

void CConverterDlg::StopTimer(int timer) {
  if (timer == ui::kProgressTimer && timerId_ != 0) {
    killTimer(timerId_);
    // Without this StartTimer would take the timer for running and not start it again.
    timerId_ = 0;
  }
}

void CConverterDlg::timerEvent(QTimerEvent* event) {
  if (timerId_ != 0 && event->timerId() == timerId_) {
    controller_->OnTimer(ui::kProgressTimer);
    return;
  }
  DialogBase::timerEvent(event);
}

ui::BoxAnswer CConverterDlg::ShowBox(const std::string& text, ui::BoxIcon icon,
                                     ui::BoxButtons buttons) {
  const ui::BoxAnswer answer = services_.boxes->Show(this, AppTitle(), Q(text), icon, buttons);
  // The keys go to the window again, not to whatever the desktop picks
  // once the box is gone.
  if (isVisible() && !isActiveWindow()) activateWindow();
  return answer;
}

// Passes on the service's empty answer as no choice; a chosen path goes to the controller as
// UTF-8.
std::optional<std::string> CConverterDlg::ChooseFile(std::span<const ui::FileFilter> filters,
                                                     const std::string& startFolder) {
  const std::optional<QString> chosen = services_.files->OpenFile(this, filters, Q(startFolder));
  if (!chosen) return std::nullopt;
  return chosen->toStdString();
}

std::optional<std::string> CConverterDlg::ChooseFolder(const std::string& title) {
  const std::optional<QString> chosen = services_.files->ChooseFolder(this, Q(title));
  if (!chosen) return std::nullopt;
  return chosen->toStdString();
}

// Translates the controller's result to Qt's codes: kIdOk becomes Accepted and any other value
// Rejected.
void CConverterDlg::EndDialog(int result) {
  DialogBase::EndDialog(result == ui::kIdOk ? QDialog::Accepted : QDialog::Rejected);
}

// Keeps at most one workbench. Closing deletes the window and the QPointer then turns null by
// itself, so the next call builds a new one, while an open one is only given the archive.
void CConverterDlg::OpenWorkbench(const std::string& archive) {
  if (!workbench_) {
    // A window of the dialog's, so that the dialog's modal loop leaves it
    // usable; it goes when it closes.
    workbench_ = new WorkbenchWindow(services_, this);
    workbench_->setAttribute(Qt::WA_DeleteOnClose);
    workbench_->Start(archive);
  } else {
    workbench_->ShowArchive(archive);
  }
  workbench_->show();
  workbench_->raise();
  workbench_->activateWindow();
}

void CConverterDlg::WakeForLog() {
  // Any thread: posting only queues an event for the window's thread.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The destructor empties controller_ before the object is gone; an event handled in
        // between must find nothing to call.
        if (controller_) controller_->DeliverLog();
      },
      Qt::QueuedConnection);
}

// ---- painting, drops and access keys ----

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
  // The added 1 rounds an odd remainder up: a width of 101 and a size of 32 give 70 / 2 = 35.
  const int x = (width() - size + 1) / 2;
  const int y = (height() - size + 1) / 2;
  painter.drawPixmap(x, y, icon_.pixmap(size, size));
}

// Takes the first local file in the order of the drop: a web link followed by two files gives the
// first file, and the second is ignored.
QString CConverterDlg::DroppedPath(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return {};
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) return QDir::toNativeSeparators(url.toLocalFile());
  }
  return {};
}

void CConverterDlg::dragEnterEvent(QDragEnterEvent* event) {
  // A drag that is not accepted here brings no drop event, so drags without a local file are
  // refused from the start.
  if (!DroppedPath(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CConverterDlg::dropEvent(QDropEvent* event) {
  const QString path = DroppedPath(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  // Not on an edit (they take their own drops): the path's kind decides.
  controller_->OnDropPath(0, path.toStdString());
}

// Returning true keeps the event from the watched widget; the cases that break fall through to the
// base class and let the widget handle it.
bool CConverterDlg::eventFilter(QObject* watched, QEvent* event) {
  if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
    // A file dropped on an edit gives its local path, not the address a
    // text drop would insert. Other drops (plain text) go on as usual.
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (DroppedPath(drag->mimeData()).isEmpty()) break;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = DroppedPath(drop->mimeData());
        if (path.isEmpty()) break;
        drop->acceptProposedAction();
        controller_->OnDropPath(
            edit == Control(ui::kIdDestination) ? ui::kIdDestination : ui::kIdSource,
            path.toStdString());
        return true;
      }
      default:
        break;
    }
  } else if (event->type() == QEvent::Shortcut) {
    // The group box's own handling looks for controls among its children;
    // here they are its siblings.
    const auto row = std::find(controls_.begin(), controls_.end(), watched);
    if (row != controls_.end()) {
      // The position in controls_ is also the table row, which is what FocusInsideGroup expects.
      FocusInsideGroup(static_cast<int>(row - controls_.begin()));
      return true;
    }
  }
  return DialogBase::eventFilter(watched, event);
}

// Searches only the rows after the group's own, so a group's controls must follow it in the table.
// If none is usable the focus stays where it was.
void CConverterDlg::FocusInsideGroup(int groupRow) {
  for (int i = groupRow + 1; i < kControlCount; ++i) {
    const ControlDef& ctl = kControls[static_cast<std::size_t>(i)];
    QWidget* widget = controls_[static_cast<std::size_t>(i)];
    if (IsStatic(ctl.kind) || !ui::Inside(groupRow, i)) continue;
    if (!widget->isEnabled() || widget->isHidden()) continue;
    if (ctl.kind == ControlKind::Radio) {
      // A radio group is entered at its checked button.
      const int first = i;
      // Moves i to the last radio button of this run. With radios in rows 7 to 9 and a group start
      // on row 9, entering at 7 stops at 8.
      while (i + 1 < kControlCount &&
             kControls[static_cast<std::size_t>(i + 1)].kind == ControlKind::Radio &&
             !(kControls[static_cast<std::size_t>(i + 1)].style & ui::kGroupStart)) {
        ++i;
      }
      // With no button of the run checked, its first one takes the focus.
      QWidget* target = widget;
      for (int r = first; r <= i; ++r) {
        auto* radio = static_cast<QRadioButton*>(controls_[static_cast<std::size_t>(r)]);
        if (radio->isChecked()) target = radio;
      }
      target->setFocus(Qt::ShortcutFocusReason);
      return;
    }
    widget->setFocus(Qt::ShortcutFocusReason);
    return;
  }
}

}  // namespace qm
