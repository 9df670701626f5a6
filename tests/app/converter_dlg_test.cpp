// The main dialog driven headless: its controls, the choosers and the exit
// question, and conversions run through the real worker on generated
// archives.
#include "app/converter_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_texts.h"
#include "archive/archive_writer.h"
#include "base/messages.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::TempDir;

// A voice archive of `clips` small Ogg clips, and the log lines that its
// conversion writes, in order.
struct VoiceFile {
  std::string path;
  std::vector<QString> lines;
};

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
    char fileName[16];
    std::snprintf(fileName, sizeof fileName, "%08x.ogg", static_cast<unsigned>(record.offset));
    file.lines.push_back(QString::fromStdString(FormatLine(kLogWritten, fileName)));
  }
  return file;
}

QString U(const char* text) { return QString::fromUtf8(text); }

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QTest::qWait(5);
  }
  return true;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boxes = std::make_shared<ScriptedMessageBoxes>();
    files = std::make_shared<ScriptedFileDialogs>();
    dlg = std::make_unique<CConverterDlg>(DialogServices{boxes, files});
    dlg->Create();
  }
  void TearDown() override {
    dlg.reset();
    EXPECT_TRUE(WaitFor([] { return CConverterDlg::LiveWorkers() == 0; }, 3000));
  }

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
  void WaitIdle(int timeoutMs = 10000) {
    ASSERT_TRUE(WaitFor([this] { return dlg->state() == Idle; }, timeoutMs));
  }
  void WaitHeld() {
    ASSERT_TRUE(WaitFor([this] { return dlg->pauseGate().IsWaiting(); }, 3000));
  }
  // Starts a conversion with the Convert button.
  void Convert() { Button(1002)->click(); }

  void ExpectIdleLook() const {
    EXPECT_EQ(dlg->state(), Idle);
    EXPECT_TRUE(Button(1002)->isEnabled());
    EXPECT_FALSE(Button(1015)->isEnabled());
    EXPECT_FALSE(Button(1016)->isEnabled());
    EXPECT_EQ(Button(1015)->text(), U(kTxtPause));
    for (int id : {1000, 1001, 1005, 1006, 1007, 1008, 1009, 1020}) {
      EXPECT_TRUE(dlg->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id))->isEnabled()) << id;
    }
    EXPECT_FALSE(dlg->TimerRunning());
    EXPECT_FALSE(dlg->HasWorker());
  }
  void ExpectRunningLook() const {
    EXPECT_NE(dlg->state(), Idle);
    EXPECT_FALSE(Button(1002)->isEnabled());
    EXPECT_TRUE(Button(1015)->isEnabled());
    EXPECT_TRUE(Button(1016)->isEnabled());
    for (int id : {1000, 1001, 1005, 1006, 1007, 1008, 1009, 1020}) {
      EXPECT_FALSE(dlg->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id))->isEnabled()) << id;
    }
    for (int id : {1017, 1019, 2}) {
      EXPECT_TRUE(dlg->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id))->isEnabled()) << id;
    }
    EXPECT_TRUE(dlg->TimerRunning());
  }
  // The one box shown since the last Forget(), if it is an OK box.
  void ExpectResultBox(const char* text, BoxIcon icon) {
    ASSERT_EQ(boxes->shown().size(), 1u);
    const ScriptedMessageBoxes::Shown& box = boxes->shown().front();
    EXPECT_EQ(box.text, U(text));
    EXPECT_EQ(box.icon, icon);
    EXPECT_EQ(box.buttons, BoxButtons::Ok);
    EXPECT_EQ(box.title, QCoreApplication::applicationName());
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
  int x, y, width, height;
  bool tabStop;
};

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
};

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
  EXPECT_EQ(QFontInfo(dlg->font()).family(), QStringLiteral("IPAGothic"));
  EXPECT_EQ(QFontInfo(dlg->font()).pointSize(), 9);
  EXPECT_EQ(units.charHeight, metrics.height());
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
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
    EXPECT_EQ(widget->focusPolicy() == Qt::StrongFocus, row.tabStop);
    EXPECT_EQ(widget->isHidden(),
              row.name == std::string("ctl1018") || row.name == std::string("ctl1"));
    // Nothing is cut off: the text as shown fits its control.
    QString shown = TextOf(widget);
    shown.remove(QLatin1Char('&'));
    if (qobject_cast<QLabel*>(widget) || qobject_cast<QPushButton*>(widget)) {
      EXPECT_LE(metrics.horizontalAdvance(shown), widget->width());
      EXPECT_GE(widget->height(), metrics.height() - 1);
    } else if (qobject_cast<QRadioButton*>(widget)) {
      EXPECT_LE(widget->sizeHint().width(), widget->width());
    }
  }

  // Template order is the tab order (the chain also holds the parts of
  // composite controls, such as the list's scroll bars).
  const auto& controls = dlg->controls();
  std::vector<QWidget*> chain;
  QWidget* next = controls[0];
  do {
    if (std::find(controls.begin(), controls.end(), next) != controls.end()) chain.push_back(next);
    next = next->nextInFocusChain();
  } while (next != controls[0] && chain.size() < controls.size() + 1);
  EXPECT_EQ(chain, std::vector<QWidget*>(controls.begin(), controls.end()));

  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Quillmoor Converter"));
  const QSize client(units.X(307), units.Y(296));
  EXPECT_EQ(dlg->minimumSize(), client);
  EXPECT_EQ(dlg->maximumSize(), client);
  EXPECT_TRUE(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
  const QList<QSize> iconSizes = dlg->windowIcon().availableSizes();
  for (int size : {16, 32, 48}) EXPECT_TRUE(iconSizes.contains(QSize(size, size))) << size;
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
  EXPECT_EQ(dlg->focusWidget(), Ctl<QLineEdit>(1000));
}

TEST_F(DialogTest, TabSkipsStaticsRadiosAndDisabledButtonsAndAccessKeysReachRadios) {
  dlg->show();
  QApplication::setActiveWindow(dlg.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  Ctl<QLineEdit>(1000)->setFocus();
  const std::vector<int> expected = {1005, 1001, 1006, 1002, 1017, 1019, 2, 1020, 1000};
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

  // Cancelling either leaves both edits, also text typed since.
  QTest::keyClicks(Ctl<QLineEdit>(1000), QStringLiteral("x"));
  files->CancelNextFile();
  Button(1005)->click();
  files->CancelNextFolder();
  Button(1006)->click();
  EXPECT_EQ(Ctl<QLineEdit>(1000)->text(), QStringLiteral("/chosen/Arch0.datx"));
  EXPECT_EQ(Ctl<QLineEdit>(1001)->text(), QStringLiteral("typed-folder"));
  EXPECT_EQ(files->fileCalls, 2);
  EXPECT_EQ(files->folderCalls, 2);
}

// ---- leaving ----

TEST_F(DialogTest, ExitEscapeAndCloseBoxAskAndOnlyYesCloses) {
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"exit button", [this] { Button(2)->click(); }},
      {"escape", [this] { QTest::keyClick(dlg.get(), Qt::Key_Escape); }},
      {"close box", [this] { dlg->close(); }},
  };
  for (const auto& [name, leave] : ways) {
    SCOPED_TRACE(name);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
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
  QElapsedTimer clock;
  clock.start();
  Convert();
  ExpectRunningLook();
  EXPECT_EQ(dlg->state(), Running);
  EXPECT_EQ(Counter(), QStringLiteral("0/0"));

  // The worker is done long before the tick, but only the tick notices.
  ASSERT_TRUE(WaitFor([] { return CConverterDlg::LiveWorkers() == 0; }, 3000));
  if (clock.elapsed() < 400) {
    EXPECT_EQ(dlg->state(), Running);
    EXPECT_TRUE(boxes->shown().empty());
  }
  WaitIdle();
  EXPECT_GE(clock.elapsed(), 450);
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  EXPECT_EQ(Counter(), QStringLiteral("5/5"));
  EXPECT_EQ(Ctl<QProgressBar>(1014)->maximum(), 5);
  EXPECT_EQ(Ctl<QProgressBar>(1014)->value(), 5);
  EXPECT_EQ(LogLines(), QStringList(voice.lines.begin(), voice.lines.end()));
  EXPECT_EQ(Ctl<QListView>(1017)->currentIndex().row(), 4);
  EXPECT_EQ(output.Files().size(), 5u);
  ExpectIdleLook();
}

TEST_F(DialogTest, LinesStillQueuedAtTheEndAreListedBeforeTheReport) {
  const VoiceFile voice = MakeVoice(inputs, 200);
  SetPaths(voice.path, output.path().string());
  int rowsAtReport = -1;
  boxes->onShow = [&](const ScriptedMessageBoxes::Shown&) {
    rowsAtReport = dlg->logModel().rowCount();
  };
  Convert();
  // No events are served meanwhile, so every line is still in the hand-over
  // when the tick comes.
  QElapsedTimer clock;
  clock.start();
  while (CConverterDlg::LiveWorkers() > 0 && clock.elapsed() < 5000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(CConverterDlg::LiveWorkers(), 0);
  EXPECT_EQ(dlg->logModel().rowCount(), 0);
  dlg->OnTimer(0);
  EXPECT_EQ(dlg->state(), Idle);
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  EXPECT_EQ(rowsAtReport, 200);
  EXPECT_EQ(LogLines(), QStringList(voice.lines.begin(), voice.lines.end()));
  EXPECT_EQ(Counter(), QStringLiteral("200/200"));
}

TEST_F(DialogTest, EmptyImageArchiveShowsZeroCountsAndSucceeds) {
  const VoiceFile voice = MakeVoice(inputs, 3);
  SetPaths(voice.path, output.path().string());
  Convert();
  WaitIdle();
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  ASSERT_EQ(Counter(), QStringLiteral("3/3"));

  const std::string empty = (inputs / "Arch_empty.dat").string();
  ASSERT_TRUE(ImageArchiveBuilder().Build().WriteTo(empty));
  SetPaths(empty, output.path().string());
  Convert();
  WaitIdle();
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  EXPECT_EQ(Counter(), QStringLiteral("0/0"));
  EXPECT_EQ(Ctl<QProgressBar>(1014)->value(), 0);
  EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(DialogTest, MissingDestinationFailsWithOneLineAndKeepsTheCounter) {
  const VoiceFile voice = MakeVoice(inputs, 4);
  SetPaths(voice.path, output.path().string());
  Convert();
  WaitIdle();
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  ASSERT_EQ(LogLines().size(), 4);

  // Started with Enter in the edit: Convert is the default button.
  dlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  SetPaths(voice.path, (output / "missing").string());
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    QTest::keyClick(Ctl<QLineEdit>(1001), Qt::Key_Return);
    ASSERT_EQ(dlg->state(), Running);
    WaitIdle();
    ExpectResultBox(kMsgConvertFailed, BoxIcon::Warning);
    // Emptied at each start, also after a failure.
    EXPECT_EQ(LogLines(), QStringList{U(kMsgDestinationFolder)});
    EXPECT_EQ(Counter(), QStringLiteral("4/4"));
    ExpectIdleLook();
  }
}

TEST_F(DialogTest, ConversionUsesTheInputsShownAtConvertAndLocksThem) {
  const std::string missing = (output / "missing").string();
  struct Case {
    int radio;
    int level;
    std::int32_t format;
  };
  for (const Case& c :
       {Case{1008, 3, OutputBmp}, Case{1009, 9, OutputPngForAlpha}, Case{1007, 0, OutputPng}}) {
    SCOPED_TRACE(c.radio);
    SetPaths("relative\\Voice.dat", missing);
    Ctl<QRadioButton>(c.radio)->click();
    Ctl<QSlider>(1020)->setValue(c.level);
    dlg->pauseGate().Hold();
    Convert();
    ExpectRunningLook();
    EXPECT_EQ(dlg->job().srcPath, "relative\\Voice.dat");
    EXPECT_EQ(dlg->job().dstDir, missing);
    EXPECT_EQ(dlg->job().format, c.format);
    EXPECT_EQ(dlg->job().pngLevel, c.level);
    EXPECT_FALSE(dlg->job().abort.load());
    EXPECT_NE(dlg->job().logList, nullptr);

    // While it runs, a second Convert and the timer's exchange leave the
    // job's inputs alone.
    SetPaths("other.dat", "other");
    dlg->OnConvert();
    EXPECT_EQ(dlg->job().srcPath, "relative\\Voice.dat");
    dlg->OnTimer(0);
    EXPECT_EQ(Ctl<QLineEdit>(1000)->text(), QStringLiteral("other.dat"));

    dlg->pauseGate().Release();
    WaitIdle();
    ExpectResultBox(kMsgConvertFailed, BoxIcon::Warning);
  }
  // In Idle, Pause and Abort do nothing.
  dlg->OnPause();
  dlg->OnAbort();
  EXPECT_EQ(dlg->state(), Idle);
  EXPECT_FALSE(dlg->job().abort.load());
  EXPECT_FALSE(dlg->pauseGate().IsHeld());
  ExpectIdleLook();
}

TEST_F(DialogTest, PauseHoldsTheWorkerAndResumeFinishesTheRun) {
  const VoiceFile voice = MakeVoice(inputs, 5000);
  // What the window shows while the result box is up.
  int rowsAtReport = -1;
  bool runningLookAtReport = false;
  boxes->onShow = [&](const ScriptedMessageBoxes::Shown&) {
    rowsAtReport = dlg->logModel().rowCount();
    runningLookAtReport = !Button(1002)->isEnabled() && Button(1015)->isEnabled();
  };
  SetPaths(voice.path, output.path().string());
  Convert();
  Button(1015)->click();
  EXPECT_EQ(dlg->state(), Paused);
  EXPECT_EQ(Button(1015)->text(), U(kTxtResume));
  WaitHeld();
  const std::int32_t held = dlg->job().current.load();
  ASSERT_LT(held, 5000);
  QTest::qWait(700);  // at least one tick
  EXPECT_EQ(dlg->state(), Paused);
  EXPECT_EQ(dlg->job().current.load(), held);
  EXPECT_EQ(Counter(), QStringLiteral("%1/5000").arg(held));
  EXPECT_EQ(Ctl<QProgressBar>(1014)->maximum(), 5000);
  EXPECT_EQ(CConverterDlg::LiveWorkers(), 1);
  ExpectRunningLook();

  Button(1015)->click();
  EXPECT_EQ(dlg->state(), Running);
  EXPECT_EQ(Button(1015)->text(), U(kTxtPause));
  WaitIdle(20000);
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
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

TEST_F(DialogTest, AbortWhilePausedResumesAndStopsAfterTheCurrentEntry) {
  const VoiceFile voice = MakeVoice(inputs, 5000);
  SetPaths(voice.path, output.path().string());
  Convert();
  Button(1015)->click();
  WaitHeld();
  const std::int32_t held = dlg->job().current.load();
  Button(1016)->click();
  EXPECT_EQ(dlg->state(), Running);
  EXPECT_EQ(Button(1015)->text(), U(kTxtPause));
  EXPECT_TRUE(dlg->job().abort.load());
  ExpectRunningLook();
  WaitIdle();
  EXPECT_TRUE(boxes->shown().empty());
  const std::int32_t ended = dlg->job().current.load();
  EXPECT_EQ(ended, held + 1);
  EXPECT_EQ(Counter(), QStringLiteral("%1/5000").arg(ended));
  EXPECT_EQ(LogLines(), QStringList(voice.lines.begin(), voice.lines.begin() + ended));
  ExpectIdleLook();
}

TEST_F(DialogTest, AbortThenPauseKeepsTheWorkerHeldUntilReleased) {
  const VoiceFile voice = MakeVoice(inputs, 50);
  SetPaths(voice.path, output.path().string());
  // Held before its first clip, so it cannot see the abort before the pause.
  dlg->pauseGate().Hold();
  Convert();
  WaitHeld();
  Button(1016)->click();
  Button(1015)->click();
  EXPECT_EQ(dlg->state(), Paused);
  QTest::qWait(700);
  EXPECT_EQ(dlg->state(), Paused);
  EXPECT_EQ(CConverterDlg::LiveWorkers(), 1);
  EXPECT_TRUE(LogLines().isEmpty());
  EXPECT_EQ(Counter(), QStringLiteral("0/50"));

  Button(1015)->click();
  WaitIdle();
  EXPECT_TRUE(boxes->shown().empty());
  EXPECT_EQ(Counter(), QStringLiteral("1/50"));
  EXPECT_EQ(LogLines(), QStringList{voice.lines[0]});
  ExpectIdleLook();
}

TEST_F(DialogTest, ClearEmptiesTheLogAndLaterLinesFollowInOrder) {
  const VoiceFile voice = MakeVoice(inputs, 3000);
  SetPaths(voice.path, output.path().string());
  Convert();
  Button(1015)->click();
  WaitHeld();
  QTest::qWait(20);
  Button(1019)->click();
  EXPECT_TRUE(LogLines().isEmpty());
  Button(1015)->click();
  WaitIdle();
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  const QStringList lines = LogLines();
  ASSERT_FALSE(lines.isEmpty());
  ASSERT_LE(lines.size(), 3000);
  const QStringList expectedTail(voice.lines.end() - lines.size(), voice.lines.end());
  EXPECT_EQ(lines, expectedTail);

  Button(1019)->click();
  EXPECT_TRUE(LogLines().isEmpty());
}

// ---- leaving during a conversion ----

class ExitDuringConversionTest : public DialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExitDuringConversionTest, EndsPromptlyWithoutAReport) {
  const bool paused = GetParam();
  const VoiceFile voice = MakeVoice(inputs, 20000);
  SetPaths(voice.path, output.path().string());
  Convert();
  if (paused) {
    Button(1015)->click();
    WaitHeld();
  } else {
    QTest::qWait(30);
  }
  QElapsedTimer clock;
  clock.start();
  dlg.reset();
  EXPECT_LT(clock.elapsed(), CConverterDlg::kExitWaitMs);
  // The worker was joined: it stopped after the entry it was handling.
  EXPECT_EQ(CConverterDlg::LiveWorkers(), 0);
  EXPECT_TRUE(boxes->shown().empty());
  EXPECT_LT(output.Files().size(), 20000u);
}

INSTANTIATE_TEST_SUITE_P(RunningOrPaused, ExitDuringConversionTest, ::testing::Bool());

TEST_F(DialogTest, ExitConfirmedDuringAConversionEndsTheModalLoop) {
  const VoiceFile voice = MakeVoice(inputs, 20000);
  SetPaths(voice.path, output.path().string());
  boxes->Answer(BoxAnswer::Yes);
  QTimer::singleShot(0, dlg.get(), [this] { Convert(); });
  QTimer::singleShot(100, dlg.get(), [this] { Button(2)->click(); });
  QTimer::singleShot(3000, dlg.get(), [this] { dlg->EndDialog(42); });  // guard
  EXPECT_EQ(dlg->exec(), QDialog::Rejected);
  dlg.reset();
  EXPECT_EQ(CConverterDlg::LiveWorkers(), 0);
  ASSERT_EQ(boxes->shown().size(), 1u);
  EXPECT_EQ(boxes->shown()[0].text, U(kAskQuit));
}

}  // namespace
}  // namespace qm
