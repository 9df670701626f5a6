// The converter dialog's way into the workbench: one button added after the
// template's first 28 controls, which opens the workbench on the archive the
// source edit names, in every run state.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_builder.h"
#include "support/test_support.h"
#include "ui/dialog_controller.h"
#include "ui/recording_view.h"

namespace qm::ui {
namespace {

using qm::test::TempDir;
using test::RecordingView;

TEST(WorkbenchButtonTest, SitsOnTheExitRowAndMovesNoOtherControl) {
  const ControlDef& button = kControls[static_cast<std::size_t>(kControlCount - 1)];
  EXPECT_EQ(kControlCount, 29);
  EXPECT_EQ(button.id, kIdWorkbench);
  EXPECT_EQ(button.kind, ControlKind::Button);
  EXPECT_STREQ(button.text, kTxtWorkbenchButton);
  EXPECT_TRUE(button.style & kTabStop);
  EXPECT_FALSE(button.style & kHidden);
  // It overlaps no other control, and lies within the dialog.
  for (int row = 0; row + 1 < kControlCount; ++row) {
    const ControlDef& other = kControls[static_cast<std::size_t>(row)];
    const bool apart = button.x + button.width <= other.x || other.x + other.width <= button.x ||
                       button.y + button.height <= other.y || other.y + other.height <= button.y;
    EXPECT_TRUE(apart) << "row " << row;
  }
  EXPECT_LE(button.x + button.width, kDialogWidth);
  EXPECT_LE(button.y + button.height, kDialogHeight);
  for (RunState state : {Idle, Running, Paused}) EXPECT_TRUE(UsableIn(kIdWorkbench, state));
}

TEST(WorkbenchButtonTest, OpensTheWorkbenchOnTheSourceShownInEveryState) {
  TempDir inputs;
  TempDir output;
  VoiceArchiveBuilder builder;
  for (int i = 0; i < 3; ++i) builder.AddClip({'O', 'g', 'g', 'S', static_cast<std::uint8_t>(i)});
  const std::string archive = (inputs / "Voice_test.dat").string();
  ASSERT_TRUE(builder.Build().WriteTo(archive));

  RecordingView view;
  {
    DialogController dlg(view);
    dlg.OnInitDialog();
    dlg.OnWorkbench();
    view.texts[kIdSource] = "typed, not yet converted.dat";
    dlg.OnWorkbench();

    // During a run the source edit is disabled but still names the archive
    // being converted; the button stays usable and only reads.
    view.texts[kIdSource] = archive;
    view.texts[kIdDestination] = output.path().string();
    dlg.pauseGate().Hold();
    dlg.OnConvert();
    ASSERT_EQ(dlg.state(), Running);
    EXPECT_TRUE(view.IsEnabled(kIdWorkbench));
    dlg.OnWorkbench();
    dlg.OnPause();
    EXPECT_TRUE(view.IsEnabled(kIdWorkbench));
    dlg.OnWorkbench();
    EXPECT_EQ(view.workbenchOpened,
              (std::vector<std::string>{"", "typed, not yet converted.dat", archive, archive}));
    dlg.pauseGate().Release();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (DialogController::LiveWorkers() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(DialogController::LiveWorkers(), 0);
}

}  // namespace
}  // namespace qm::ui
