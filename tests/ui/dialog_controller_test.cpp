// The dialog logic through a recording view: the initial state, the
// choosers, drops and the exit question, and conversions run by the real
// worker on generated archives, with the timer ticking when the test says.
#include "ui/dialog_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "support/archive_builder.h"
#include "support/test_support.h"
#include "ui/drop_cases.h"
#include "ui/recording_view.h"

namespace qm::ui {
namespace {

using qm::test::TempDir;
using test::RecordingView;
using Lines = std::vector<std::string>;

// A voice archive of `clips` small Ogg clips, and the log lines that its
// conversion writes, in order.
struct VoiceFile {
  std::string path;
  Lines lines;
};

VoiceFile MakeVoice(const TempDir& dir, int clips) {
  VoiceArchiveBuilder builder;
  for (int i = 0; i < clips; ++i) {
    std::vector<std::uint8_t> clip = {'O', 'g', 'g', 'S'};
    for (int k = 0; k < 12; ++k) clip.push_back(static_cast<std::uint8_t>(i + k));
    builder.AddClip(std::move(clip));
  }
  VoiceFile file{(dir / "Voice_test.dat").string(), {}};
  EXPECT_TRUE(builder.Build().WriteTo(file.path));
  for (const ArchiveEntry& record : builder.Records()) {
    char fileName[16];
    std::snprintf(fileName, sizeof fileName, "%08x.ogg", static_cast<unsigned>(record.offset));
    file.lines.push_back(FormatLine(kLogWritten, fileName));
  }
  return file;
}

// Every wait below is for something that must happen; its limit only turns
// a hang into a failure, so it is far above what a slow or emulated machine
// needs.
constexpr int kHangMs = 60000;

bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string Counter(int current, int total) {
  return std::to_string(current) + "/" + std::to_string(total);
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg = std::make_unique<DialogController>(view);
    dlg->OnInitDialog();
  }
  void TearDown() override {
    dlg.reset();
    EXPECT_TRUE(WaitFor([] { return DialogController::LiveWorkers() == 0; }));
  }

  void SetPaths(const std::string& source, const std::string& destination) {
    view.texts[kIdSource] = source;
    view.texts[kIdDestination] = destination;
  }
  // What a window does between ticks: the log lines handed over are listed.
  void ServeEvents() {
    if (view.wakes.load() != wakesServed) {
      wakesServed = view.wakes.load();
      dlg->DeliverLog();
    }
  }
  // Ticks (as often as the test likes: the period is the window's matter)
  // until the conversion has ended and been reported.
  void RunToEnd() {
    ASSERT_TRUE(WaitFor([this] {
      ServeEvents();
      dlg->OnTimer(kProgressTimer);
      return dlg->state() == Idle;
    }));
  }
  void WaitHeld() {
    ASSERT_TRUE(WaitFor([this] { return dlg->pauseGate().IsWaiting(); }));
  }
  void WaitWorkerGone() {
    ASSERT_TRUE(WaitFor([] { return DialogController::LiveWorkers() == 0; }));
  }

  void ExpectIdleLook() const {
    EXPECT_EQ(dlg->state(), Idle);
    EXPECT_TRUE(view.IsEnabled(kIdConvert));
    EXPECT_FALSE(view.IsEnabled(kIdPause));
    EXPECT_FALSE(view.IsEnabled(kIdAbort));
    EXPECT_EQ(view.Text(kIdPause), kTxtPause);
    for (int id : kInputIds) EXPECT_TRUE(view.IsEnabled(id)) << id;
    EXPECT_FALSE(view.TimerRunning());
    EXPECT_FALSE(dlg->TimerRunning());
    EXPECT_FALSE(dlg->HasWorker());
  }
  void ExpectRunningLook() const {
    EXPECT_NE(dlg->state(), Idle);
    EXPECT_FALSE(view.IsEnabled(kIdConvert));
    EXPECT_TRUE(view.IsEnabled(kIdPause));
    EXPECT_TRUE(view.IsEnabled(kIdAbort));
    for (int id : kInputIds) EXPECT_FALSE(view.IsEnabled(id)) << id;
    for (int id : {kIdLog, kIdClear, kIdCancel}) EXPECT_TRUE(view.IsEnabled(id)) << id;
    EXPECT_EQ(view.timers.at(kProgressTimer), 500);
    EXPECT_TRUE(dlg->TimerRunning());
  }
  // The one box shown since the last check, if it is an OK box.
  void ExpectResultBox(const char* text, BoxIcon icon) {
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, text);
    EXPECT_EQ(view.boxes[0].icon, icon);
    EXPECT_EQ(view.boxes[0].buttons, BoxButtons::Ok);
    view.boxes.clear();
  }

  RecordingView view;
  std::unique_ptr<DialogController> dlg;
  int wakesServed = 0;
  TempDir inputs;
  TempDir output;
};

// ---- the dialog as it opens ----

TEST_F(ControllerTest, OpensIdleWithEmptyPathsPngLevelSixAndZeroCounts) {
  EXPECT_EQ(view.Text(kIdSource), "");
  EXPECT_EQ(view.Text(kIdDestination), "");
  EXPECT_EQ(view.checkedRadio, 0);
  EXPECT_EQ(view.sliderMin, 0);
  EXPECT_EQ(view.sliderMax, 9);
  EXPECT_EQ(view.sliderPos, 6);
  EXPECT_EQ(view.Text(kIdCounter), "0/0");
  // The bar keeps the platform's range until the first conversion.
  EXPECT_EQ(view.progressTotal, 100);
  EXPECT_EQ(view.progressPos, 0);
  EXPECT_TRUE(view.log.empty());
  ExpectIdleLook();
  EXPECT_TRUE(view.boxes.empty());
}

TEST_F(ControllerTest, InputsAreEnabledAndDisabledInTemplateOrder) {
  view.enableCalls.clear();
  dlg->DisableInputs();
  dlg->EnableInputs();
  const std::vector<int> order = {1000, 1001, 1005, 1006, 1007, 1008, 1009, 1020};
  ASSERT_EQ(view.enableCalls.size(), 2 * order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(view.enableCalls[i], std::make_pair(order[i], false));
    EXPECT_EQ(view.enableCalls[order.size() + i], std::make_pair(order[i], true));
  }
}

// ---- the choosers and drops ----

TEST_F(ControllerTest, ChoosersSetTheirEditAndKeepTextTypedIntoTheOther) {
  view.texts[kIdSource] = "typed\\Voice.dat";
  view.folderScript.push_back("/chosen/folder");
  dlg->OnBrowseFolder();
  EXPECT_EQ(view.Text(kIdDestination), "/chosen/folder");
  EXPECT_EQ(view.Text(kIdSource), "typed\\Voice.dat");
  EXPECT_EQ(view.lastFolderTitle, kFolderBrowserTitle);

  view.texts[kIdDestination] = "typed-folder";
  view.fileScript.push_back("/chosen/Arch0.dat");
  dlg->OnBrowseSource();
  EXPECT_EQ(view.Text(kIdSource), "/chosen/Arch0.dat");
  EXPECT_EQ(view.Text(kIdDestination), "typed-folder");
  ASSERT_EQ(view.lastFilters.size(), 2u);
  EXPECT_STREQ(view.lastFilters[0].label, kFilterDat);
  EXPECT_STREQ(view.lastFilters[0].pattern, "*.dat");
  EXPECT_STREQ(view.lastFilters[1].label, kFilterAll);
  EXPECT_STREQ(view.lastFilters[1].pattern, "*.*");

  // Cancelling either leaves both edits, also text typed since; an item
  // without a file-system path leaves the destination as it was.
  view.texts[kIdSource] += "x";
  view.fileScript.push_back(std::nullopt);
  dlg->OnBrowseSource();
  view.folderScript.push_back(std::nullopt);
  dlg->OnBrowseFolder();
  view.folderScript.push_back("");
  dlg->OnBrowseFolder();
  EXPECT_EQ(view.Text(kIdSource), "/chosen/Arch0.datx");
  EXPECT_EQ(view.Text(kIdDestination), "typed-folder");
  EXPECT_EQ(view.fileCalls, 2);
  EXPECT_EQ(view.folderCalls, 3);
}

TEST_F(ControllerTest, FileDialogStartsInTheFolderOfTheSourceShown) {
  struct Case {
    std::string source;
    std::string folder;
  };
  std::vector<Case> cases = {
      {"", ""},
      {"Voice.dat", ""},
      {"/data/game/Arch0.dat", "/data/game"},
      {"/data/game//Arch0.dat", "/data/game"},
      {"/Arch0.dat", "/"},
      {"relative/dir/", "relative/dir"},
      {"/日本 語/𠮷/Voice.dat", "/日本 語/𠮷"},
  };
#ifdef _WIN32
  cases.push_back({"C:\\game\\Arch0.dat", "C:\\game"});
  cases.push_back({"C:\\Arch0.dat", "C:\\"});
  cases.push_back({"D:/game/Arch0.dat", "D:/game"});
#else
  // A backslash is part of a file name here.
  cases.push_back({"typed\\Voice.dat", ""});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(FolderOf(c.source), c.folder);
    view.texts[kIdSource] = c.source;
    view.fileScript.push_back(std::nullopt);
    dlg->OnBrowseSource();
    EXPECT_EQ(view.lastStartFolder, c.folder);
    EXPECT_EQ(view.Text(kIdSource), c.source);
  }
}

TEST_F(ControllerTest, DropsLandByPlaceAndKindOnlyWhileIdle) {
  const test::DropItems items(inputs.path());
  for (const test::DropCase& c : test::kDropCases) {
    SCOPED_TRACE(c.name);
    SetPaths("", "");
    view.boxes.clear();
    const int target = c.on == test::DropOn::SourceEdit        ? kIdSource
                       : c.on == test::DropOn::DestinationEdit ? kIdDestination
                                                               : 0;
    dlg->OnDropPath(target, items.PathOf(c.what));
    const auto [source, destination] = items.Expected(c);
    EXPECT_EQ(view.Text(kIdSource), source);
    EXPECT_EQ(view.Text(kIdDestination), destination);
    if (c.lands == test::Lands::Refused) {
      ASSERT_EQ(view.boxes.size(), 1u);
      EXPECT_EQ(view.boxes[0].text, kMsgDropFolderOnSource);
      EXPECT_EQ(view.boxes[0].icon, BoxIcon::Warning);
      EXPECT_EQ(view.boxes[0].buttons, BoxButtons::Ok);
    } else {
      EXPECT_TRUE(view.boxes.empty());
    }
  }
  // A path that names nothing counts as a file; an empty one changes nothing.
  SetPaths("", "typed-folder");
  dlg->OnDropPath(0, "/drop/Voice one.dat");
  EXPECT_EQ(view.Text(kIdSource), "/drop/Voice one.dat");
  dlg->OnDropPath(kIdSource, "");
  EXPECT_EQ(view.Text(kIdSource), "/drop/Voice one.dat");
  EXPECT_EQ(view.Text(kIdDestination), "typed-folder");

  SetPaths("relative\\Voice.dat", (output / "missing").string());
  dlg->pauseGate().Hold();
  dlg->OnConvert();
  dlg->OnDropPath(kIdSource, items.file);
  dlg->OnDropPath(0, items.folder);
  EXPECT_EQ(view.Text(kIdSource), "relative\\Voice.dat");
  EXPECT_EQ(view.Text(kIdDestination), (output / "missing").string());
  dlg->pauseGate().Release();
  RunToEnd();
}

// ---- the focus ----

TEST(FocusRuleTest, NextTabStopSkipsWhatTheStateDisables) {
  struct Case {
    int from;
    RunState state;
    int next;
  };
  const std::vector<Case> cases = {
      {kIdSource, Running, kIdPause},
      {kIdConvert, Running, kIdPause},
      {kIdSlider, Running, kIdWorkbench},
      {kIdWorkbench, Running, kIdPause},
      {kIdPause, Running, kIdAbort},
      {kIdPause, Idle, kIdLog},
      {kIdAbort, Idle, kIdLog},
      {kIdCancel, Idle, kIdSlider},
      {kIdSlider, Idle, kIdWorkbench},
      {kIdWorkbench, Idle, kIdSource},
      {kIdDestination, Idle, kIdBrowseFolder},
      {kIdClear, Running, kIdCancel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextTabStop(c.from, c.state), c.next) << c.from << " in state " << c.state;
  }
}

TEST_F(ControllerTest, FocusMovesOffDisabledControlsAndComesBackAfterEveryBox) {
  const VoiceFile voice = MakeVoice(inputs, 5);
  SetPaths(voice.path, output.path().string());
  for (const int start : {kIdDestination, kIdConvert}) {
    SCOPED_TRACE(start);
    view.focused = start;
    dlg->pauseGate().Hold();
    dlg->OnConvert();
    EXPECT_EQ(view.focused, kIdPause);
    // The exit question, answered No, gives the focus back.
    view.answers.push_back(BoxAnswer::No);
    dlg->OnCancel();
    EXPECT_EQ(view.focused, kIdPause);
    view.boxes.clear();
    view.focused = kIdAbort;
    dlg->pauseGate().Release();
    RunToEnd();
    ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
    // Back from the result box to Abort, which the idle look disables.
    EXPECT_EQ(view.focused, kIdLog);
  }
  // A box that opened with no control focused leaves the default button
  // focused.
  view.focused = 0;
  view.answers.push_back(BoxAnswer::No);
  dlg->OnCancel();
  EXPECT_EQ(view.focused, kIdConvert);
}

// ---- leaving ----

TEST_F(ControllerTest, ExitAsksInEveryStateAndOnlyYesCloses) {
  const VoiceFile voice = MakeVoice(inputs, 50);
  for (bool running : {false, true}) {
    SCOPED_TRACE(running);
    if (running) {
      SetPaths(voice.path, output.path().string());
      dlg->pauseGate().Hold();
      dlg->OnConvert();
    }
    view.answers.push_back(BoxAnswer::No);
    dlg->OnCancel();
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, kAskQuit);
    EXPECT_EQ(view.boxes[0].icon, BoxIcon::Question);
    EXPECT_EQ(view.boxes[0].buttons, BoxButtons::YesNo);
    EXPECT_FALSE(view.endResult.has_value());
    // No leaves everything as it was, a running conversion included.
    EXPECT_EQ(dlg->state(), running ? Running : Idle);
    EXPECT_EQ(dlg->HasWorker(), running);
    EXPECT_FALSE(dlg->job().abort.load());

    view.boxes.clear();
    view.answers.push_back(BoxAnswer::Yes);
    dlg->OnCancel();
    EXPECT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.endResult, kIdCancel);
    view.boxes.clear();
    view.endResult.reset();
  }
  dlg->pauseGate().Release();
  RunToEnd();
}

class ExitDuringConversionTest : public ControllerTest,
                                 public ::testing::WithParamInterface<bool> {};

TEST_P(ExitDuringConversionTest, EndsPromptlyWithoutAReport) {
  const bool paused = GetParam();
  const VoiceFile voice = MakeVoice(inputs, 20000);
  SetPaths(voice.path, output.path().string());
  dlg->OnConvert();
  if (paused) {
    dlg->OnPause();
    WaitHeld();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  const auto start = std::chrono::steady_clock::now();
  dlg.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(DialogController::kExitWaitMs));
  // The worker was joined: it stopped after the entry it was handling.
  EXPECT_EQ(DialogController::LiveWorkers(), 0);
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_LT(output.Files().size(), 20000u);
}

INSTANTIATE_TEST_SUITE_P(RunningOrPaused, ExitDuringConversionTest, ::testing::Bool());

// ---- conversions ----

TEST_F(ControllerTest, EndIsSeenOnlyAtATickWhichShowsTheFinalCountsFirst) {
  const VoiceFile voice = MakeVoice(inputs, 5);
  SetPaths(voice.path, output.path().string());
  dlg->OnConvert();
  ExpectRunningLook();
  EXPECT_EQ(dlg->state(), Running);
  EXPECT_EQ(view.Text(kIdCounter), "0/0");
  EXPECT_EQ(view.progressTotal, 100);

  // The worker is done long before the tick, but only the tick notices.
  WaitWorkerGone();
  EXPECT_EQ(dlg->state(), Running);
  EXPECT_TRUE(dlg->HasWorker());
  EXPECT_TRUE(view.boxes.empty());
  int countsAtReport = -1;
  view.onBox = [&](const RecordingView::Box&) { countsAtReport = view.progressPos; };
  dlg->OnTimer(kProgressTimer);
  EXPECT_EQ(countsAtReport, 5);
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  EXPECT_EQ(view.Text(kIdCounter), "5/5");
  EXPECT_EQ(view.progressTotal, 5);
  EXPECT_EQ(view.progressPos, 5);
  EXPECT_EQ(view.log, voice.lines);
  EXPECT_EQ(view.selectedLine, 4);
  EXPECT_EQ(output.Files().size(), 5u);
  ExpectIdleLook();

  // Ticks of other timers are not the progress timer's.
  view.texts[kIdCounter] = "untouched";
  dlg->OnTimer(1);
  EXPECT_EQ(view.Text(kIdCounter), "untouched");
}

TEST_F(ControllerTest, LinesStillQueuedAtTheEndAreListedBeforeTheReport) {
  const VoiceFile voice = MakeVoice(inputs, 200);
  SetPaths(voice.path, output.path().string());
  std::size_t rowsAtReport = 0;
  view.onBox = [&](const RecordingView::Box&) { rowsAtReport = view.log.size(); };
  dlg->OnConvert();
  // No events are served meanwhile, so every line is still in the hand-over
  // when the tick comes; the worker woke the window once for all of them.
  WaitWorkerGone();
  EXPECT_TRUE(view.log.empty());
  EXPECT_EQ(view.wakes.load(), 1);
  dlg->OnTimer(kProgressTimer);
  EXPECT_EQ(dlg->state(), Idle);
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  EXPECT_EQ(rowsAtReport, 200u);
  EXPECT_EQ(view.log, voice.lines);
  EXPECT_EQ(view.Text(kIdCounter), "200/200");
}

TEST_F(ControllerTest, EmptyImageArchiveShowsZeroCountsAndSucceeds) {
  const VoiceFile voice = MakeVoice(inputs, 3);
  SetPaths(voice.path, output.path().string());
  dlg->OnConvert();
  RunToEnd();
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  ASSERT_EQ(view.Text(kIdCounter), "3/3");

  const std::string empty = (inputs / "Arch_empty.dat").string();
  ASSERT_TRUE(ImageArchiveBuilder().Build().WriteTo(empty));
  SetPaths(empty, output.path().string());
  dlg->OnConvert();
  RunToEnd();
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  EXPECT_EQ(view.Text(kIdCounter), "0/0");
  EXPECT_EQ(view.progressTotal, 0);
  EXPECT_EQ(view.progressPos, 0);
  EXPECT_TRUE(view.log.empty());
}

TEST_F(ControllerTest, MissingDestinationFailsWithOneLineAndKeepsTheCounter) {
  const VoiceFile voice = MakeVoice(inputs, 4);
  SetPaths(voice.path, output.path().string());
  dlg->OnConvert();
  RunToEnd();
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  ASSERT_EQ(view.log.size(), 4u);

  SetPaths(voice.path, (output / "missing").string());
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    dlg->OnConvert();
    ASSERT_EQ(dlg->state(), Running);
    // Emptied at each start, also after a failure.
    EXPECT_TRUE(view.log.empty());
    RunToEnd();
    ExpectResultBox(kMsgConvertFailed, BoxIcon::Warning);
    EXPECT_EQ(view.log, Lines{kMsgDestinationFolder});
    EXPECT_EQ(view.Text(kIdCounter), "4/4");
    ExpectIdleLook();
  }
}

TEST_F(ControllerTest, ConversionUsesTheInputsShownAtConvertAndLocksThem) {
  const std::string missing = (output / "missing").string();
  struct Case {
    int radio;  // -1: none checked
    int level;
    std::int32_t format;
  };
  // With no radio button checked the format stays as the last run left it.
  for (const Case& c : {Case{1, 3, OutputBmp}, Case{2, 9, OutputPngForAlpha},
                        Case{-1, 4, OutputPngForAlpha}, Case{0, 0, OutputPng}}) {
    SCOPED_TRACE(c.radio);
    SetPaths("relative\\Voice.dat", missing);
    view.checkedRadio = c.radio;
    view.sliderPos = c.level;
    dlg->pauseGate().Hold();
    dlg->OnConvert();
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
    dlg->OnTimer(kProgressTimer);
    EXPECT_EQ(view.Text(kIdSource), "other.dat");
    EXPECT_EQ(view.checkedRadio, c.radio);

    dlg->pauseGate().Release();
    RunToEnd();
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

TEST_F(ControllerTest, PauseHoldsTheWorkerThroughTicksAndResumeFinishesTheRun) {
  const VoiceFile voice = MakeVoice(inputs, 2000);
  bool runningLookAtReport = false;
  std::size_t rowsAtReport = 0;
  view.onBox = [&](const RecordingView::Box&) {
    rowsAtReport = view.log.size();
    runningLookAtReport = !view.IsEnabled(kIdConvert) && view.IsEnabled(kIdPause) &&
                          view.IsEnabled(kIdAbort) && !view.IsEnabled(kIdSource);
  };
  SetPaths(voice.path, output.path().string());
  dlg->OnConvert();
  dlg->OnPause();
  EXPECT_EQ(dlg->state(), Paused);
  EXPECT_EQ(view.Text(kIdPause), kTxtResume);
  WaitHeld();
  const std::int32_t held = dlg->job().current.load();
  ASSERT_LT(held, 2000);
  for (int tick = 0; tick < 3; ++tick) {
    ServeEvents();
    dlg->OnTimer(kProgressTimer);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(dlg->state(), Paused);
  EXPECT_EQ(dlg->job().current.load(), held);
  EXPECT_EQ(view.Text(kIdCounter), Counter(held, 2000));
  EXPECT_EQ(view.progressTotal, 2000);
  EXPECT_EQ(view.progressPos, held);
  EXPECT_EQ(DialogController::LiveWorkers(), 1);
  ExpectRunningLook();

  dlg->OnPause();
  EXPECT_EQ(dlg->state(), Running);
  EXPECT_EQ(view.Text(kIdPause), kTxtPause);
  RunToEnd();
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  EXPECT_EQ(rowsAtReport, 2000u);
  EXPECT_TRUE(runningLookAtReport);
  EXPECT_EQ(view.Text(kIdCounter), "2000/2000");
  EXPECT_EQ(view.log, voice.lines);
  EXPECT_EQ(view.selectedLine, 1999);
  EXPECT_EQ(output.Files().size(), 2000u);
}

TEST_F(ControllerTest, AbortWhilePausedResumesAndStopsAfterTheCurrentEntry) {
  const VoiceFile voice = MakeVoice(inputs, 5000);
  SetPaths(voice.path, output.path().string());
  dlg->OnConvert();
  dlg->OnPause();
  WaitHeld();
  const std::int32_t held = dlg->job().current.load();
  // The button shows Pause again once the worker has been let go. Here the
  // worker is given all the time it needs to show whether it was let go
  // before the abort request: until it is past the entry it was held in,
  // or gone.
  view.onText = [&](int id, const std::string& text) {
    if (id != kIdPause || text != kTxtPause) return;
    EXPECT_TRUE(WaitFor([&] {
      return dlg->job().current.load() > held + 1 || DialogController::LiveWorkers() == 0;
    }));
  };
  dlg->OnAbort();
  view.onText = nullptr;
  EXPECT_EQ(dlg->state(), Running);
  EXPECT_EQ(view.Text(kIdPause), kTxtPause);
  EXPECT_TRUE(dlg->job().abort.load());
  EXPECT_FALSE(dlg->pauseGate().IsHeld());
  ExpectRunningLook();
  RunToEnd();
  EXPECT_TRUE(view.boxes.empty());
  const std::int32_t ended = dlg->job().current.load();
  EXPECT_EQ(ended, held + 1);
  EXPECT_EQ(view.Text(kIdCounter), Counter(ended, 5000));
  EXPECT_EQ(view.log, Lines(voice.lines.begin(), voice.lines.begin() + ended));
  ExpectIdleLook();
}

TEST_F(ControllerTest, AbortThenPauseKeepsTheWorkerHeldUntilReleased) {
  const VoiceFile voice = MakeVoice(inputs, 50);
  SetPaths(voice.path, output.path().string());
  // Held before its first clip, so it cannot see the abort before the pause.
  dlg->pauseGate().Hold();
  dlg->OnConvert();
  WaitHeld();
  dlg->OnAbort();
  dlg->OnPause();
  EXPECT_EQ(dlg->state(), Paused);
  for (int tick = 0; tick < 3; ++tick) {
    dlg->OnTimer(kProgressTimer);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(dlg->state(), Paused);
  EXPECT_EQ(DialogController::LiveWorkers(), 1);
  EXPECT_TRUE(view.log.empty());
  EXPECT_EQ(view.Text(kIdCounter), "0/50");

  dlg->OnPause();
  RunToEnd();
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_EQ(view.Text(kIdCounter), "1/50");
  EXPECT_EQ(view.log, Lines{voice.lines[0]});
  ExpectIdleLook();
}

TEST_F(ControllerTest, ClearEmptiesTheLogAndLaterLinesFollowInOrder) {
  const VoiceFile voice = MakeVoice(inputs, 3000);
  SetPaths(voice.path, output.path().string());
  dlg->OnConvert();
  dlg->OnPause();
  WaitHeld();
  ServeEvents();
  dlg->OnClearLog();
  EXPECT_TRUE(view.log.empty());
  EXPECT_EQ(dlg->state(), Paused);
  dlg->OnPause();
  RunToEnd();
  ExpectResultBox(kMsgConvertDone, BoxIcon::Information);
  ASSERT_FALSE(view.log.empty());
  ASSERT_LE(view.log.size(), 3000u);
  EXPECT_EQ(view.log, Lines(voice.lines.end() - static_cast<std::ptrdiff_t>(view.log.size()),
                            voice.lines.end()));

  dlg->OnClearLog();
  EXPECT_TRUE(view.log.empty());
  ExpectIdleLook();
}

}  // namespace
}  // namespace qm::ui
