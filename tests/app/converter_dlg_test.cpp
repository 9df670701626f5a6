// The main dialog driven headless: its controls, the choosers and the exit
// question, and conversions run through the real worker on generated
// archives.
#include "app/converter_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/toolkit_translations.h"
#include "app_wait.h"
#include "base/messages.h"
#include "quillmoor_version.h"
#include "support/archive_builder.h"
#include "support/process.h"
#include "support/test_support.h"
#include "ui/drop_cases.h"

namespace qm {
namespace {

using test::TempDir;

// A voice archive of `clips` small Ogg clips, and the log lines that its
// conversion writes, in order.
struct VoiceFile {
  std::string path;
  std::vector<QString> lines;
};

// Each clip is 16 bytes: the Ogg mark and twelve bytes counting up from the clip's number,
// wrapping at 256. The expected log lines come from the builder's own records, not from a
// conversion, so a test can compare the two. Clips follow the builder's record order, and the log
// is expected in that same order.
VoiceFile MakeVoice(const TempDir& dir, int clips, const std::string& name = "Voice_test.dat") {
  VoiceArchiveBuilder builder;
  for (int i = 0; i < clips; ++i) {
    std::vector<std::uint8_t> clip = {'O', 'g', 'g', 'S'};
    for (int k = 0; k < 12; ++k) clip.push_back(static_cast<std::uint8_t>(i + k));
    builder.AddClip(std::move(clip));
  }
  VoiceFile file{(dir / name).string(), {}};
  EXPECT_TRUE(builder.Build().WriteTo(file.path));
  for (const ArchiveEntry& record : builder.Records()) {
    // The name is the record's offset in eight lower-case hex digits, so offset 0x1a0 gives
    // 000001a0.ogg: twelve characters and the terminator, which fit in the 16.
    char fileName[16];
    std::snprintf(fileName, sizeof fileName, "%08x.ogg", static_cast<unsigned>(record.offset));
    file.lines.push_back(QString::fromStdString(FormatLine(kLogWritten, fileName)));
  }
  return file;
}

using test::U;
using test::WaitFor;

// Gives each test its own window wired to scripted boxes and choosers. The fixture keeps its own
// pointers to both scripts, so a test can queue answers before an action and read afterwards what
// was shown. Conversions run on the real worker thread, and the window learns of their progress
// through its timer, so tests wait for states with the toolkit's events running.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boxes = std::make_shared<ScriptedMessageBoxes>();
    files = std::make_shared<ScriptedFileDialogs>();
    dlg = std::make_unique<CConverterDlg>(DialogServices{boxes, files});
    dlg->Create();
  }
  // The window goes first, then the wait lets its worker finish. The worker count is shared by the
  // whole process, so a leftover would disturb the next test that expects zero. The order also
  // matters for the temporary folders: as members declared after `dlg` they would otherwise be
  // destroyed before it, while a worker might still be writing.
  void TearDown() override {
    dlg.reset();
    EXPECT_TRUE(WaitFor([] { return ui::DialogController::LiveWorkers() == 0; }, 3000));
  }

  // Looks a control up by its object name, "ctl" and the id. Name and type must both match, so
  // Ctl<QLabel>(1002) fails although a push button has that id, while Ctl<QWidget> takes a control
  // of any kind.
  template <class T>
  T* Ctl(int id) const {
    T* widget = dlg->findChild<T*>(QStringLiteral("ctl%1").arg(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
  }
  QPushButton* Button(int id) const { return Ctl<QPushButton>(id); }
  QString Counter() const { return Ctl<QLabel>(1013)->text(); }
  QStringList LogLines() const { return dlg->logModel().Lines(); }

  void SetPaths(const std::string& source, const std::string& destination) {
    Ctl<QLineEdit>(1000)->setText(QString::fromStdString(source));
    Ctl<QLineEdit>(1001)->setText(QString::fromStdString(destination));
  }
  // Waiting runs the event loop, which the window's timer needs in order to notice the worker's
  // end. A timeout is a fatal failure, but that leaves this helper alone: the test body goes on
  // with its next line. The same holds for WaitHeld and ExpectResultBox.
  void WaitIdle(int timeoutMs = 10000) {
    ASSERT_TRUE(WaitFor([this] { return dlg->state() == ui::Idle; }, timeoutMs));
  }
  // Pausing closes the gate at once, yet the worker reaches it in its own time. From here on it is
  // blocked there, so its progress numbers hold still and can be compared.
  void WaitHeld() {
    ASSERT_TRUE(WaitFor([this] { return dlg->controller().pauseGate().IsWaiting(); }, 3000));
  }
  // Starts a conversion with the Convert button.
  void Convert() { Button(1002)->click(); }

  // The ids in the loop are what a user sets before a run: both edits, their browse buttons, the
  // three format buttons and the level slider. Beyond the look, an idle window must have neither a
  // ticking timer nor a worker.
  void ExpectIdleLook() const {
    EXPECT_EQ(dlg->state(), ui::Idle);
    EXPECT_TRUE(Button(1002)->isEnabled());
    EXPECT_FALSE(Button(1015)->isEnabled());
    EXPECT_FALSE(Button(1016)->isEnabled());
    EXPECT_EQ(Button(1015)->text(), U(kTxtPause));
    for (int id : {1000, 1001, 1005, 1006, 1007, 1008, 1009, 1020}) {
      EXPECT_TRUE(dlg->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id))->isEnabled()) << id;
    }
    EXPECT_FALSE(dlg->controller().TimerRunning());
    EXPECT_FALSE(dlg->controller().HasWorker());
  }
  // Holds for a paused run as well as a running one, since it asks just for a state other than
  // Idle; the caption of Pause, which differs between the two, is left to the caller. The log
  // list, its clear button and Exit stay usable during a run.
  void ExpectRunningLook() const {
    EXPECT_NE(dlg->state(), ui::Idle);
    EXPECT_FALSE(Button(1002)->isEnabled());
    EXPECT_TRUE(Button(1015)->isEnabled());
    EXPECT_TRUE(Button(1016)->isEnabled());
    for (int id : {1000, 1001, 1005, 1006, 1007, 1008, 1009, 1020}) {
      EXPECT_FALSE(dlg->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id))->isEnabled()) << id;
    }
    for (int id : {1017, 1019, 2}) {
      EXPECT_TRUE(dlg->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id))->isEnabled()) << id;
    }
    EXPECT_TRUE(dlg->controller().TimerRunning());
  }
  // The one box shown since the last Forget(), if it is an OK box.
  void ExpectResultBox(const char* text, BoxIcon icon) {
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(boxes->shown().size(), 1u);
    const ScriptedMessageBoxes::Shown& box = boxes->shown().front();
    EXPECT_EQ(box.text, U(text));
    EXPECT_EQ(box.icon, icon);
    EXPECT_EQ(box.buttons, BoxButtons::Ok);
    EXPECT_EQ(box.title, QCoreApplication::applicationName());
    // Comes last, as `box` refers into the list that this empties. It also lets the next run in
    // the same test be counted from zero again.
    boxes->Forget();
  }

  std::shared_ptr<ScriptedMessageBoxes> boxes;
  std::shared_ptr<ScriptedFileDialogs> files;
  std::unique_ptr<CConverterDlg> dlg;
  TempDir inputs;
  TempDir output;
};

// ---- the window as it opens ----

struct Row {
  const char* name;
  const char* className;
  const char* text;
  // In dialog units, not pixels; the test converts them with the window's own units before
  // comparing.
  int x, y, width, height;
  bool tabStop;
};

// Row i is compared with the window's i-th control, so the order is part of what is tested, and it
// is the tab order too. Controls without an id are named by their place counted from 1: group20 is
// the twentieth row, so inserting a row shifts the names after it. The array has its size fixed,
// and rows left out would compile as null names.
const Row kRows[CConverterDlg::kControlCount] = {
    {"static1", "QLabel", kTxtInstruction, 7, 7, 245, 8, false},
    {"group2", "QGroupBox", kTxtFilesGroup, 6, 24, 294, 54, false},
    {"static3", "QLabel", kTxtSourceLabel, 12, 36, 54, 8, false},
    {"ctl1000", "QLineEdit", "", 72, 36, 186, 14, true},
    {"ctl1005", "QPushButton", "選択", 264, 36, 27, 14, true},
    {"static6", "QLabel", kTxtDestLabel, 12, 54, 54, 8, false},
    {"ctl1001", "QLineEdit", "", 72, 54, 186, 14, true},
    {"ctl1006", "QPushButton", "選択", 264, 54, 26, 14, true},
    {"group9", "QGroupBox", kTxtOptionsGroup, 6, 84, 294, 54, false},
    {"ctl1007", "QRadioButton", "PNG形式で出力(&P)", 12, 96, 96, 10, false},
    {"ctl1008", "QRadioButton", "BMP形式で出力(&B)", 12, 108, 96, 10, false},
    {"ctl1009", "QRadioButton", "透明画像のみPNGで出力(&I)", 12, 120, 94, 10, false},
    {"static13", "QLabel", "PNG圧縮レベル(&C):", 114, 96, 55, 8, false},
    {"static14", "QLabel", "進行状況:", 12, 162, 36, 8, false},
    {"ctl1013", "QLabel", "0/0", 48, 162, 48, 8, false},
    {"ctl1014", "QProgressBar", "", 102, 156, 192, 14, false},
    {"ctl1002", "QPushButton", "変換(&C)", 138, 180, 50, 14, true},
    {"ctl1015", "QPushButton", "一時停止(&P)", 193, 180, 50, 14, true},
    {"ctl1016", "QPushButton", "中止(&H)", 246, 180, 50, 14, true},
    {"group20", "QGroupBox", "ログ(&L)", 6, 210, 293, 54, false},
    {"ctl1017", "QListView", "", 12, 222, 222, 36, true},
    {"ctl1018", "QPushButton", "保存(&S)", 240, 222, 50, 14, true},
    {"ctl1019", "QPushButton", "消去(&C)", 240, 240, 50, 14, true},
    {"ctl1", "QPushButton", "OK", 198, 270, 50, 16, true},
    {"ctl2", "QPushButton", "終了(&X)", 252, 270, 50, 16, true},
    {"ctl1020", "QSlider", "", 174, 90, 120, 24, true},
    {"static27", "QLabel", "低", 174, 114, 8, 8, false},
    {"static28", "QLabel", "高", 288, 114, 8, 8, false},
    {"ctl1021", "QPushButton", kTxtWorkbenchButton, 6, 270, 80, 16, true},
};

// The button case covers push and radio buttons alike. The progress bar, slider and list fall
// through to an empty string, which is what their rows hold.
QString TextOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  return {};
}

TEST_F(DialogTest, ControlsFollowTheTemplateInKindTextPlaceAndTabOrder) {
  const DialogUnits& units = dlg->units();
  const QFontMetrics metrics(dlg->font());
  // QFontInfo reports the font really in use, not the one asked for, so this fails on a machine
  // where IPAGothic is not installed.
  EXPECT_EQ(QFontInfo(dlg->font()).family(), QStringLiteral("IPAGothic"));
  EXPECT_EQ(QFontInfo(dlg->font()).pointSize(), 9);
  EXPECT_EQ(units.charHeight, metrics.height());
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Adding half of 52 before dividing rounds the mean letter width to the nearest pixel: 390
  // pixels give 416 / 52 = 8, and 389 give 7. The window's unit may be wider than that mean but
  // not narrower.
  EXPECT_GE(units.charWidth, (letters + 26) / 52);

  for (int i = 0; i < CConverterDlg::kControlCount; ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.name);
    QWidget* widget = dlg->controls()[static_cast<std::size_t>(i)];
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->objectName(), QString::fromUtf8(row.name));
    EXPECT_STREQ(widget->metaObject()->className(), row.className);
    EXPECT_EQ(TextOf(widget), U(row.text));
    EXPECT_EQ(widget->geometry(), units.Rect(row.x, row.y, row.width, row.height));
    // Compares both ways: a tab stop must have strong focus, and a control without one must not.
    // The radio buttons are listed as no tab stops.
    EXPECT_EQ(widget->focusPolicy() == Qt::StrongFocus, row.tabStop);
    // isHidden() rather than isVisible(), because the window has not been shown and nothing in it
    // is visible yet. Save and OK are the two controls hidden on purpose.
    EXPECT_EQ(widget->isHidden(),
              row.name == std::string("ctl1018") || row.name == std::string("ctl1"));
    // Nothing is cut off: the text as shown fits its control.
    QString shown = TextOf(widget);
    // The ampersand marks the access key and is not drawn, so "変換(&C)" is measured as "変換(C)".
    shown.remove(QLatin1Char('&'));
    if (qobject_cast<QLabel*>(widget) || qobject_cast<QPushButton*>(widget)) {
      EXPECT_LE(metrics.horizontalAdvance(shown), widget->width());
      EXPECT_GE(widget->height(), metrics.height() - 1);
    } else if (qobject_cast<QRadioButton*>(widget)) {
      // The size hint includes the round indicator and its gap, which the width of the text would
      // leave out.
      EXPECT_LE(widget->sizeHint().width(), widget->width());
    }
  }

  // Template order is the tab order (the chain also holds the parts of
  // composite controls, such as the list's scroll bars).
  const auto& controls = dlg->controls();
  // Walks the focus ring once from the first control, keeping the widgets that are in the template
  // and passing over the rest. The limit of one entry more than there are controls ends the walk
  // if the ring repeats some of them without returning to the start; the surplus entry then makes
  // the comparison fail.
  std::vector<QWidget*> chain;
  QWidget* next = controls[0];
  do {
    if (std::find(controls.begin(), controls.end(), next) != controls.end()) chain.push_back(next);
    next = next->nextInFocusChain();
  } while (next != controls[0] && chain.size() < controls.size() + 1);
  EXPECT_EQ(chain, std::vector<QWidget*>(controls.begin(), controls.end()));

  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Quillmoor Converter"));
  const QSize client(units.X(307), units.Y(296));
  // Equal minimum and maximum sizes are what stops the window from being resized.
  EXPECT_EQ(dlg->minimumSize(), client);
  EXPECT_EQ(dlg->maximumSize(), client);
  EXPECT_TRUE(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
  const QList<QSize> iconSizes = dlg->windowIcon().availableSizes();
  for (int size : {16, 32, 48}) EXPECT_TRUE(iconSizes.contains(QSize(size, size))) << size;
  // Equal cache keys mean that both icons share the same data, so no pixels need comparing.
  EXPECT_EQ(dlg->OnQueryDragIcon().cacheKey(), dlg->windowIcon().cacheKey());
}

TEST_F(DialogTest, OpensIdleWithPngLevelSixAndFocusOnTheSourceEdit) {
  dlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  EXPECT_TRUE(Ctl<QLineEdit>(1000)->text().isEmpty());
  EXPECT_TRUE(Ctl<QLineEdit>(1001)->text().isEmpty());
  EXPECT_TRUE(Ctl<QRadioButton>(1007)->isChecked());
  EXPECT_FALSE(Ctl<QRadioButton>(1008)->isChecked());
  EXPECT_FALSE(Ctl<QRadioButton>(1009)->isChecked());
  auto* slider = Ctl<QSlider>(1020);
  EXPECT_EQ(slider->orientation(), Qt::Horizontal);
  EXPECT_EQ(slider->minimum(), 0);
  EXPECT_EQ(slider->maximum(), 9);
  EXPECT_EQ(slider->value(), 6);
  EXPECT_NE(slider->tickPosition(), QSlider::NoTicks);
  EXPECT_EQ(slider->tickInterval(), 1);
  EXPECT_EQ(Counter(), QStringLiteral("0/0"));
  EXPECT_TRUE(Ctl<QLabel>(1013)->alignment() & Qt::AlignRight);
  auto* progress = Ctl<QProgressBar>(1014);
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 100);
  EXPECT_EQ(progress->value(), 0);
  auto* list = Ctl<QListView>(1017);
  EXPECT_EQ(list->model()->rowCount(), 0);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(list->uniformItemSizes());
  EXPECT_TRUE(Button(1002)->isDefault());
  ExpectIdleLook();
  // Asks the window for its own focus child, which it remembers even when the desktop has not made
  // it the active window; QApplication::focusWidget() would need that.
  EXPECT_EQ(dlg->focusWidget(), Ctl<QLineEdit>(1000));
}

TEST_F(DialogTest, TabSkipsStaticsRadiosAndDisabledButtonsAndAccessKeysReachRadios) {
  dlg->show();
  // The keys below go to the application's focus widget, which is null until a window of the
  // program is active.
  QApplication::setActiveWindow(dlg.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  Ctl<QLineEdit>(1000)->setFocus();
  // Template order from the source edit round to it again. Missing are the statics, the group
  // boxes and the radio buttons, the disabled Pause and Abort (1015, 1016) and the hidden Save and
  // OK (1018, 1).
  const std::vector<int> expected = {1005, 1001, 1006, 1002, 1017, 1019, 2, 1020, 1021, 1000};
  for (int id : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("ctl%1").arg(id));
  }

  // An access key clicks its button after the short press animation.
  QTest::keyClick(dlg.get(), Qt::Key_B, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([this] { return Ctl<QRadioButton>(1008)->isChecked(); }, 1000));
  QTest::keyClick(dlg.get(), Qt::Key_I, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([this] { return Ctl<QRadioButton>(1009)->isChecked(); }, 1000));
  EXPECT_TRUE(Ctl<QRadioButton>(1009)->isChecked());
  EXPECT_FALSE(Ctl<QRadioButton>(1008)->isChecked());
  // A static text's access key moves the focus to the edit it names.
  QTest::keyClick(dlg.get(), Qt::Key_D, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), Ctl<QLineEdit>(1001));
}

// ---- the choosers ----

TEST_F(DialogTest, ChoosersSetTheirEditAndKeepTextTypedIntoTheOther) {
  // Typed, not chosen, so the text lives in the edit alone. A chooser that refreshed both edits
  // from stored values would lose it.
  QTest::keyClicks(Ctl<QLineEdit>(1000), QStringLiteral("typed\\Voice.dat"));
  files->NextFolder(QStringLiteral("/chosen/folder"));
  Button(1006)->click();
  EXPECT_EQ(Ctl<QLineEdit>(1001)->text(), QStringLiteral("/chosen/folder"));
  EXPECT_EQ(Ctl<QLineEdit>(1000)->text(), QStringLiteral("typed\\Voice.dat"));
  EXPECT_EQ(files->lastFolderTitle, U(kFolderBrowserTitle));

  Ctl<QLineEdit>(1001)->clear();
  QTest::keyClicks(Ctl<QLineEdit>(1001), QStringLiteral("typed-folder"));
  files->NextFile(QStringLiteral("/chosen/Arch0.dat"));
  Button(1005)->click();
  EXPECT_EQ(Ctl<QLineEdit>(1000)->text(), QStringLiteral("/chosen/Arch0.dat"));
  EXPECT_EQ(Ctl<QLineEdit>(1001)->text(), QStringLiteral("typed-folder"));
  EXPECT_EQ(files->lastFilters, (QStringList{U(kFilterDat), U(kFilterAll)}));
  // With `typed\Voice.dat` in the edit the chooser gets no start folder; the second call, with a
  // path below /chosen in the edit, gets /chosen.
  EXPECT_EQ(files->lastStartFolder, QString());

  // Cancelling either leaves both edits, also text typed since.
  QTest::keyClicks(Ctl<QLineEdit>(1000), QStringLiteral("x"));
  files->CancelNextFile();
  Button(1005)->click();
  files->CancelNextFolder();
  Button(1006)->click();
  EXPECT_EQ(Ctl<QLineEdit>(1000)->text(), QStringLiteral("/chosen/Arch0.datx"));
  EXPECT_EQ(files->lastStartFolder, QStringLiteral("/chosen"));
  EXPECT_EQ(Ctl<QLineEdit>(1001)->text(), QStringLiteral("typed-folder"));
  // Cancelled calls count as well: one chosen and one cancelled for each chooser.
  EXPECT_EQ(files->fileCalls, 2);
  EXPECT_EQ(files->folderCalls, 2);
}

// ---- leaving ----

TEST_F(DialogTest, ExitEscapeAndCloseBoxAskAndOnlyYesCloses) {
  // Each way out is run twice in the loop below, first answered No and then Yes, and must ask the
  // same question both times.
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"exit button", [this] { Button(2)->click(); }},
      {"escape", [this] { QTest::keyClick(dlg.get(), Qt::Key_Escape); }},
      {"close box", [this] { dlg->close(); }},
  };
  for (const auto& [name, leave] : ways) {
    SCOPED_TRACE(name);
    // Needed on every turn, since the Yes of the turn before has hidden the window.
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // A value that is neither Accepted (1) nor Rejected (0). It still being there after No proves
    // that the dialog did not finish, and its change after Yes proves that it did.
    dlg->setResult(-1);
    boxes->Answer(BoxAnswer::No);
    leave();
    ASSERT_EQ(boxes->shown().size(), 1u);
    EXPECT_EQ(boxes->shown()[0].text, U(kAskQuit));
    EXPECT_EQ(boxes->shown()[0].icon, BoxIcon::Question);
    EXPECT_EQ(boxes->shown()[0].buttons, BoxButtons::YesNo);
    EXPECT_EQ(boxes->shown()[0].title, QCoreApplication::applicationName());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), -1);

    boxes->Forget();
    boxes->Answer(BoxAnswer::Yes);
    leave();
    EXPECT_EQ(boxes->shown().size(), 1u);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    boxes->Forget();
  }
}

// ---- conversions ----

TEST_F(DialogTest, ConversionEndingBeforeTheFirstTickIsReportedAtThatTick) {
  const VoiceFile voice = MakeVoice(inputs, 5);
  SetPaths(voice.path, output.path().string());
  // Started before the click, so the times measured below can be longer than the run's own but not
  // shorter.
  QElapsedTimer clock;
  clock.start();
  Convert();
  ExpectRunningLook();
  EXPECT_EQ(dlg->state(), ui::Running);
  // The counter is filled by the timer's ticks, so starting alone does not change it.
  EXPECT_EQ(Counter(), QStringLiteral("0/0"));

  // The worker is done long before the tick, but only the tick notices.
  ASSERT_TRUE(WaitFor([] { return ui::DialogController::LiveWorkers() == 0; }, 3000));
  // On a slow machine the worker's end may itself be seen after the first tick, and then the
  // window may rightly be idle. The two checks are made just when too little time has passed for a
  // tick.
  if (clock.elapsed() < 400) {
    EXPECT_EQ(dlg->state(), ui::Running);
    EXPECT_TRUE(boxes->shown().empty());
  }
  WaitIdle();
  // A lower bound: an end reported sooner would mean that something other than the tick had
  // noticed it.
  EXPECT_GE(clock.elapsed(), 450);
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  EXPECT_EQ(Counter(), QStringLiteral("5/5"));
  EXPECT_EQ(Ctl<QProgressBar>(1014)->maximum(), 5);
  EXPECT_EQ(Ctl<QProgressBar>(1014)->value(), 5);
  EXPECT_EQ(LogLines(), QStringList(voice.lines.begin(), voice.lines.end()));
  // Rows count from 0, so 4 is the last of the five lines.
  EXPECT_EQ(Ctl<QListView>(1017)->currentIndex().row(), 4);
  EXPECT_EQ(output.Files().size(), 5u);
  ExpectIdleLook();
}

TEST_F(DialogTest, MissingDestinationFailsWithOneLineAndKeepsTheCounter) {
  const VoiceFile voice = MakeVoice(inputs, 4);
  // This run has to succeed: it leaves 4/4 in the counter and four lines in the log, which gives
  // the failing runs below something to keep and something to clear.
  SetPaths(voice.path, output.path().string());
  Convert();
  WaitIdle();
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  ASSERT_EQ(LogLines().size(), 4);

  // Started with Enter in the edit: Convert is the default button.
  dlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  SetPaths(voice.path, (output / "missing").string());
  // The second turn starts from a log holding the first failure's line. Were the list not emptied,
  // it would hold two lines.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    QTest::keyClick(Ctl<QLineEdit>(1001), Qt::Key_Return);
    ASSERT_EQ(dlg->state(), ui::Running);
    WaitIdle();
    ExpectResultBox(kMsgConvertFailed, BoxIcon::Warning);
    // Emptied at each start, also after a failure.
    EXPECT_EQ(LogLines(), QStringList{U(kMsgDestinationFolder)});
    EXPECT_EQ(Counter(), QStringLiteral("4/4"));
    ExpectIdleLook();
  }
}

TEST_F(DialogTest, PauseHoldsTheWorkerAndResumeFinishesTheRun) {
  // Enough clips that the worker is still busy when Pause is clicked straight after Convert; the
  // check that `held` is below 5000 confirms it.
  const VoiceFile voice = MakeVoice(inputs, 5000);
  // What the window shows while the result box is up.
  int rowsAtReport = -1;
  bool runningLookAtReport = false;
  // Runs inside WaitIdle, at the moment when the result box would be on screen. It refers to the
  // two locals above, so no box may be shown once the test body has ended.
  boxes->onShow = [&](const ScriptedMessageBoxes::Shown&) {
    rowsAtReport = dlg->logModel().rowCount();
    runningLookAtReport = !Button(1002)->isEnabled() && Button(1015)->isEnabled();
  };
  SetPaths(voice.path, output.path().string());
  Convert();
  Button(1015)->click();
  EXPECT_EQ(dlg->state(), ui::Paused);
  EXPECT_EQ(Button(1015)->text(), U(kTxtResume));
  WaitHeld();
  // Read after WaitHeld, when the worker no longer moves it. The same number must come back after
  // the wait and in the counter: 37 would read 37/5000.
  const std::int32_t held = dlg->controller().job().current.load();
  ASSERT_LT(held, 5000);
  QTest::qWait(700);  // at least one tick
  EXPECT_EQ(dlg->state(), ui::Paused);
  EXPECT_EQ(dlg->controller().job().current.load(), held);
  EXPECT_EQ(Counter(), QStringLiteral("%1/5000").arg(held));
  EXPECT_EQ(Ctl<QProgressBar>(1014)->maximum(), 5000);
  // A paused worker is a blocked thread, not an ended one.
  EXPECT_EQ(ui::DialogController::LiveWorkers(), 1);
  ExpectRunningLook();

  Button(1015)->click();
  EXPECT_EQ(dlg->state(), ui::Running);
  EXPECT_EQ(Button(1015)->text(), U(kTxtPause));
  WaitIdle(20000);
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  // By the time the box opens the log is complete, and the buttons still have their running look:
  // the window returns to idle after the box has been closed.
  EXPECT_EQ(rowsAtReport, 5000);
  EXPECT_TRUE(runningLookAtReport);
  EXPECT_EQ(Counter(), QStringLiteral("5000/5000"));
  // Thousands of lines arrive whole and in order; the last one is selected.
  EXPECT_EQ(LogLines(), QStringList(voice.lines.begin(), voice.lines.end()));
  auto* list = Ctl<QListView>(1017);
  EXPECT_EQ(list->currentIndex().row(), 4999);
  EXPECT_TRUE(list->selectionModel()->isRowSelected(4999, QModelIndex()));
  EXPECT_EQ(output.Files().size(), 5000u);
}

TEST_F(DialogTest, ExitConfirmedDuringAConversionEndsTheModalLoop) {
  // Far more clips than can be written in the 100 ms before Exit is clicked, so the exit falls in
  // the middle of a conversion.
  const VoiceFile voice = MakeVoice(inputs, 20000);
  SetPaths(voice.path, output.path().string());
  // Queued before exec(), because the question is asked inside the modal loop, where the test body
  // has no turn.
  boxes->Answer(BoxAnswer::Yes);
  // exec() blocks, so the steps are timers that fire within its loop. Passing the window as their
  // context drops the ones still pending when it is destroyed. The last one ends a loop that Exit
  // failed to end, and its 42 then fails the comparison instead of leaving the test hanging.
  QTimer::singleShot(0, dlg.get(), [this] { Convert(); });
  QTimer::singleShot(100, dlg.get(), [this] { Button(2)->click(); });
  QTimer::singleShot(3000, dlg.get(),
                     [this] { static_cast<DialogBase&>(*dlg).EndDialog(42); });  // guard
  EXPECT_EQ(dlg->exec(), QDialog::Rejected);
  dlg.reset();
  // Checked without waiting, unlike in TearDown: destroying the window must itself have seen the
  // worker out.
  EXPECT_EQ(ui::DialogController::LiveWorkers(), 0);
  ASSERT_EQ(boxes->shown().size(), 1u);
  EXPECT_EQ(boxes->shown()[0].text, U(kAskQuit));
}

// ---- keys, drops and the toolkit's dialogs ----

// A real message box, answered with a key once it is up; the texts of the
// boxes answered so far.
class BoxKeys {
 public:
  // A real box runs its own event loop inside the call that opens it, so the test cannot send a
  // key after that call. This timer keeps firing in the nested loop and finds the box there. The
  // handler is tied to `context` and uses this object, so it is for a local that lives no longer
  // than the window.
  explicit BoxKeys(QObject* context) {
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, context, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // A box that has had its key can stay the active one for a few more polls while it closes.
      // The mark keeps a second queued key from going to it.
      if (!box || keys_.empty() || box == answered_) return;
      answered_ = box;
      texts.push_back(box->text());
      const Qt::Key key = keys_.front();
      // The key is taken off and the box marked before the click, since the click closes the box
      // and lets other code run; a poll in that time finds nothing left to do.
      keys_.erase(keys_.begin());
      QTest::keyClick(box, key);
    });
    poll_.start();
  }
  // The key that answers the next box.
  void Next(Qt::Key key) {
    // Call this before the action that opens the box, as that action may not return until the box
    // has been answered.
    keys_.push_back(key);
    answered_ = nullptr;
  }
  QStringList texts;

 private:
  QTimer poll_;
  std::vector<Qt::Key> keys_;
  // Becomes null when the box is deleted, so a later box at the same address is not taken for the
  // one already answered.
  QPointer<QMessageBox> answered_;
};

TEST_F(DialogTest, KeysAloneConvertPauseAbortAnswerTheBoxesAndLeave) {
  // The window with the toolkit's own message boxes.
  dlg = std::make_unique<CConverterDlg>(DialogServices{std::make_shared<QtMessageBoxes>(), files});
  dlg->Create();
  BoxKeys boxKeys(dlg.get());
  const VoiceFile voice = MakeVoice(inputs, 20);
  dlg->show();
  QApplication::setActiveWindow(dlg.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  // The window is active again once the desktop has handled the closing
  // of a box, which it does in its own time.
  const auto settled = [] { WaitFor([] { return QApplication::focusWidget() != nullptr; }, 1000); };
  // Sends each key to whichever control has the focus, as a keyboard would, so a wrong focus shows
  // up as a wrong effect.
  const auto key = [&settled](Qt::Key k) {
    settled();
    ASSERT_NE(QApplication::focusWidget(), nullptr) << "no control takes the key " << k;
    QTest::keyClick(QApplication::focusWidget(), k);
  };
  const auto focused = [&settled] {
    settled();
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QStringLiteral("none");
  };
  SetPaths(voice.path, output.path().string());
  // From the source edit to its browse button, then to the destination edit.
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), QStringLiteral("ctl1001"));

  // Enter in the edit converts; the focus moves on to Pause, which takes
  // the next Enter; Tab reaches Abort.
  dlg->controller().pauseGate().Hold();
  key(Qt::Key_Return);
  ASSERT_EQ(dlg->state(), ui::Running);
  ExpectRunningLook();
  EXPECT_EQ(focused(), QStringLiteral("ctl1015"));
  key(Qt::Key_Return);
  EXPECT_EQ(dlg->state(), ui::Paused);
  EXPECT_EQ(Button(1015)->text(), U(kTxtResume));
  key(Qt::Key_Tab);
  EXPECT_EQ(focused(), QStringLiteral("ctl1016"));
  key(Qt::Key_Return);
  // The worker was waiting at the gate when Abort came, so aborting has to let it go as well;
  // otherwise this would time out. An aborted run shows no box and leaves fewer files than clips.
  WaitIdle();
  EXPECT_TRUE(boxKeys.texts.isEmpty());
  EXPECT_LT(output.Files().size(), 20u);
  // Abort, disabled, passed the focus on to the log list.
  EXPECT_EQ(focused(), QStringLiteral("ctl1017"));

  // Tab round to Convert; the whole conversion; Enter closes the result
  // box, and the focus is on a control again.
  for (int i = 0; i < 12 && focused() != QStringLiteral("ctl1002"); ++i) key(Qt::Key_Tab);
  ASSERT_EQ(focused(), QStringLiteral("ctl1002"));
  boxKeys.Next(Qt::Key_Return);
  key(Qt::Key_Return);
  WaitIdle();
  ASSERT_EQ(boxKeys.texts, QStringList{U(kMsgConvertDone)});
  EXPECT_EQ(output.Files().size(), 20u);
  // The start disabled Convert and moved the focus to Pause; the end disabled Pause and Abort, and
  // the focus went on to the list that follows them.
  EXPECT_EQ(focused(), QStringLiteral("ctl1017"));

  // Escape asks; Escape in the question is No.
  boxKeys.Next(Qt::Key_Escape);
  key(Qt::Key_Escape);
  // The question is the second box, after the result of the conversion.
  EXPECT_EQ(boxKeys.texts.size(), 2);
  EXPECT_EQ(boxKeys.texts.back(), U(kAskQuit));
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(focused(), QStringLiteral("ctl1017"));

  // A run started with the mouse: Escape still asks, and Enter (Yes, the
  // default) leaves.
  dlg->controller().pauseGate().Hold();
  QTest::mouseClick(Button(1002), Qt::LeftButton);
  ASSERT_EQ(dlg->state(), ui::Running);
  EXPECT_EQ(focused(), QStringLiteral("ctl1015"));
  // Again a value that closing must overwrite.
  dlg->setResult(-1);
  boxKeys.Next(Qt::Key_Return);
  key(Qt::Key_Escape);
  EXPECT_EQ(boxKeys.texts.size(), 3);
  EXPECT_EQ(boxKeys.texts.back(), U(kAskQuit));
  // The gate is still held here, so leaving the window and TearDown's wait between them must bring
  // the worker to its end.
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

TEST_F(DialogTest, DropsLandByPlaceAndKind) {
  const ui::test::DropItems items(inputs.path());
  struct Place {
    ui::test::DropOn on;
    QWidget* widget;
  };
  // Maps the places named by the shared cases to this window's widgets. A case with a new place
  // needs a row here, as `target` is set from nowhere else.
  const std::vector<Place> places = {
      {ui::test::DropOn::SourceEdit, Ctl<QWidget>(1000)},
      {ui::test::DropOn::DestinationEdit, Ctl<QWidget>(1001)},
      {ui::test::DropOn::Elsewhere, dlg.get()},
  };
  for (const ui::test::DropCase& c : ui::test::kDropCases) {
    SCOPED_TRACE(c.name);
    // The expected texts are those of a drop on empty edits, so nothing may stay from the case
    // before.
    SetPaths("", "");
    boxes->Forget();
    QWidget* target = nullptr;
    for (const Place& place : places) {
      if (place.on == c.on) target = place.widget;
    }
    // As a file manager offers a file: its address, also as text.
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(items.PathOf(c.what)));
    QMimeData mime;
    mime.setUrls({url});
    // A line edit by itself takes dropped text and would insert the file address as written. The
    // expected result is the plain path, so the window's own handling must come first.
    mime.setText(url.toString());
    // For the window, a point in its margin, above and left of the first control, which starts at
    // 7, 7 in dialog units.
    const QPoint at = target == dlg.get() ? QPoint(5, 5) : target->rect().center();
    // A drag enters before it drops, and the window decides at that point whether it takes the
    // data. sendEvent hands both events straight to the target, so no real pointer is needed.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    const auto [source, destination] = items.Expected(c);
    EXPECT_EQ(Ctl<QLineEdit>(1000)->text(), QString::fromStdString(source));
    EXPECT_EQ(Ctl<QLineEdit>(1001)->text(), QString::fromStdString(destination));
    if (c.lands == ui::test::Lands::Refused) {
      ASSERT_EQ(boxes->shown().size(), 1u);
      EXPECT_EQ(boxes->shown()[0].text, U(kMsgDropFolderOnSource));
    } else {
      EXPECT_TRUE(boxes->shown().empty());
    }
  }

  // A name in any script comes through as it is.
  const std::string name = (inputs / "日本 語 #1.dat").string();
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(QString::fromStdString(name))});
  QDragEnterEvent fileEnter(QPoint(5, 5), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(dlg.get(), &fileEnter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(dlg.get(), &drop);
  EXPECT_EQ(Ctl<QLineEdit>(1000)->text(), QString::fromStdString(name));

  // An address that names no local file is no path: the window takes no
  // such drop.
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.invalid/Voice.dat"))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
  // Cleared by hand, so that an accepted event could come from the window's handler alone and not
  // from the event's initial state.
  enter.ignore();
  QApplication::sendEvent(dlg.get(), &enter);
  EXPECT_FALSE(enter.isAccepted());
}

// ---- the window's own command line ----

TEST(WindowCommandLineTest, AnArchiveArgumentIsTheSourceAsTheWindowOpens) {
  const std::string archive = "/data/game/Voice 日本.dat";
  // Made without the fixture because the archive is given to the constructor. The test opens no
  // box or chooser, so it passes no services. The path is shown as it was given.
  CConverterDlg dialog(DialogServices{}, nullptr, archive);
  dialog.Create();
  auto* source = dialog.findChild<QLineEdit*>(QStringLiteral("ctl1000"));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->text(), QString::fromStdString(archive));
  EXPECT_TRUE(dialog.findChild<QLineEdit*>(QStringLiteral("ctl1001"))->text().isEmpty());
}

// The program answers --help and --version before the toolkit starts: with
// no display to open, the toolkit would fail.
TEST(WindowCommandLineTest, HelpAndVersionNeedNoDisplayAndMistakesAreRefused) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  // The environment belongs to the whole process and is inherited by the programs started below.
  // Values are copied into strings, as the pointer from getenv may not outlast a change, and an
  // empty optional tells "not set" from "set to nothing".
  std::vector<Saved> saved;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    unsetenv(name);
  }
  // The X11 platform with no display named: a toolkit start would abort, so a status of 0 means
  // that the answer came before it.
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  const test::ProcessRun version = test::RunProcess(QM_WINDOW_PATH, {"--version"});
  const test::ProcessRun help = test::RunProcess(QM_WINDOW_PATH, {"--help"});
  const test::ProcessRun wrong = test::RunProcess(QM_WINDOW_PATH, {"--brows", "Arch0.dat"});
  // Restored before the first expectation, so that failed ones leave the environment as it was for
  // the tests that follow.
  for (const Saved& s : saved) {
    if (s.value) {
      setenv(s.name, s.value->c_str(), 1);
    } else {
      unsetenv(s.name);
    }
  }
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "quillmoor-converter " QM_VERSION_TEXT "\n");
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("ARCHIVE"), std::string::npos) << help.out;
  EXPECT_TRUE(help.err.empty()) << help.err;
  // 64 is EX_USAGE, the conventional status for a wrong command line.
  EXPECT_EQ(wrong.status, 64);
  EXPECT_TRUE(wrong.out.empty());
  // The closing quote in the pattern makes sure that the message names the mistaken word whole.
  EXPECT_NE(wrong.err.find("--brows\""), std::string::npos) << wrong.err;
}

TEST_F(DialogTest, GroupBoxAccessKeysMoveTheFocusToTheFirstControlInside) {
  dlg->show();
  QApplication::setActiveWindow(dlg.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  // Outside all three group boxes, so that a focus found inside one was moved there by the key.
  Button(2)->setFocus();
  struct Case {
    Qt::Key key;
    int focused;
  };
  // The options are entered at the checked format button.
  for (const Case& c : {Case{Qt::Key_F, 1000}, Case{Qt::Key_O, 1007}, Case{Qt::Key_L, 1017}}) {
    QTest::keyClick(dlg.get(), c.key, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), Ctl<QWidget>(c.focused)) << c.focused;
  }
  Ctl<QRadioButton>(1009)->click();
  QTest::keyClick(dlg.get(), Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), Ctl<QWidget>(1009));

  // While a conversion runs, nothing inside the files box can be used.
  SetPaths("relative\\Voice.dat", (output / "missing").string());
  // Keeps the run from ending while the keys are tried; the release below is what lets WaitIdle
  // succeed.
  dlg->controller().pauseGate().Hold();
  Convert();
  Button(2)->setFocus();
  QTest::keyClick(dlg.get(), Qt::Key_F, Qt::AltModifier);
  // Each control in the files box is disabled during the run, so the key finds nowhere to go and
  // the focus stays.
  EXPECT_EQ(QApplication::focusWidget(), Button(2));
  QTest::keyClick(dlg.get(), Qt::Key_L, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), Ctl<QWidget>(1017));
  dlg->controller().pauseGate().Release();
  WaitIdle();
  ExpectResultBox(kMsgConvertFailed, BoxIcon::Warning);
}

// The names the file-open dialog lists in its folder.
QStringList Listed(QFileDialog& dialog) {
  auto* model = dialog.findChild<QFileSystemModel*>();
  QStringList names;
  if (!model) return names;
  const QModelIndex folder = model->index(dialog.directory().absolutePath());
  for (int row = 0; row < model->rowCount(folder); ++row) {
    names.push_back(model->index(row, 0, folder).data().toString());
  }
  return names;
}

TEST(QtFileDialogsTest, AllFilesListsNamesWithoutAnExtensionAndTheDialogStartsInTheFolder) {
  test::TempDir dir;
  for (const char* name : {"voices", "Arch0.dat", "notes.txt"}) {
    ASSERT_TRUE(VoiceArchiveBuilder().Build().WriteTo((dir / name).string()));
  }
  const QString folder = QString::fromStdString(dir.path().string());
  const std::unique_ptr<QFileDialog> dialog =
      QtFileDialogs::MakeOpenFile(nullptr, ui::kSourceFilters, folder);
  // Canonical paths, because the temporary folder may be reached through a symbolic link and be
  // spelled differently on each side.
  EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath());
  // The filters read exactly as given; the first is selected.
  auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(types->count(), 2);
  EXPECT_EQ(types->itemText(0), U(kFilterDat));
  EXPECT_EQ(types->itemText(1), U(kFilterAll));
  EXPECT_EQ(types->currentIndex(), 0);

  dialog->show();
  ASSERT_TRUE(WaitFor([&] { return Listed(*dialog).contains(QStringLiteral("Arch0.dat")); }, 5000));
  EXPECT_EQ(Listed(*dialog), QStringList{QStringLiteral("Arch0.dat")});
  // Of the three files `voices` has no dot. A pattern that asked for one would list two names, and
  // the wait for three would time out.
  dialog->selectNameFilter(dialog->nameFilters()[1]);
  EXPECT_TRUE(WaitFor([&] { return Listed(*dialog).size() == 3; }, 5000));
  QStringList all = Listed(*dialog);
  all.sort();
  EXPECT_EQ(all, (QStringList{"Arch0.dat", "notes.txt", "voices"}));
  dialog->close();

  // A folder that does not exist leaves the dialog where it would start
  // anyway (the toolkit's last folder).
  const QString gone = folder + QStringLiteral("/gone");
  const std::unique_ptr<QFileDialog> elsewhere =
      QtFileDialogs::MakeOpenFile(nullptr, ui::kSourceFilters, gone);
  EXPECT_NE(elsewhere->directory().absolutePath(), gone);
  EXPECT_TRUE(elsewhere->directory().exists());
}

TEST(ToolkitTranslationsTest, TheToolkitsOwnDialogsSpeakJapanese) {
  // Comes before the dialogs are made, since their texts are translated as they are built.
  ASSERT_TRUE(InstallToolkitTranslations());
  const std::unique_ptr<QMessageBox> box = QtMessageBoxes::Make(
      nullptr, QStringLiteral("t"), U(kAskQuit), BoxIcon::Question, BoxButtons::YesNo);
  EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
  EXPECT_EQ(box->button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));

  const auto buttonTexts = [](QFileDialog& dialog) {
    QStringList texts;
    for (auto* buttons : dialog.findChildren<QDialogButtonBox*>()) {
      for (QAbstractButton* button : buttons->buttons()) texts.push_back(button->text());
    }
    // Sorted, so that the order in which a desktop style places the buttons does not matter. The
    // expected lists are in the same order by character code: キ comes before 開 and 選.
    texts.sort();
    return texts;
  };
  const std::unique_ptr<QFileDialog> open =
      QtFileDialogs::MakeOpenFile(nullptr, ui::kSourceFilters, {});
  EXPECT_EQ(buttonTexts(*open),
            (QStringList{QStringLiteral("キャンセル"), QStringLiteral("開く(&O)")}));
  auto* typeLabel = open->findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
  ASSERT_NE(typeLabel, nullptr);
  EXPECT_EQ(typeLabel->text(), QStringLiteral("ファイルの種類:"));
  const std::unique_ptr<QFileDialog> folder =
      QtFileDialogs::MakeChooseFolder(nullptr, U(kFolderBrowserTitle));
  EXPECT_EQ(folder->windowTitle(), U(kFolderBrowserTitle));
  EXPECT_EQ(buttonTexts(*folder),
            (QStringList{QStringLiteral("キャンセル"), QStringLiteral("選択(&C)")}));
}

}  // namespace
}  // namespace qm
