// The workbench's own modal dialogs on Windows, built in memory: the pack
// dialog (the original, the edited folder, the new archive and the two
// choices) and the pack's outcome (a table of kind, file and detail, with
// "save report", "open folder" and Close). Also the template builder the
// workbench's window shares with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/workbench_controller.h"
#include "ui/workbench_view.h"
#include "win/workbench_window.h"

namespace qm::win {

// One control of a template: its class, styles (WS_CHILD is added), id,
// text (a source text of the catalogue, shown translated; "" for none) and
// place in dialog units.
struct TemplateItem {
  const wchar_t* className;
  std::uint32_t style;
  int id;
  const char* text;
  int x = 0, y = 0, width = 0, height = 0;
};

// A template in the extended format, in the converter dialog's font; its
// caption is a source text of the catalogue.
std::vector<std::uint32_t> BuildTemplate(const char* caption, std::uint32_t style, int width,
                                         int height, const std::vector<TemplateItem>& items);

// A column of a report-style list view, `width` pixels wide, `format` its
// LVCFMT_ alignment.
void InsertListColumn(HWND list, int column, const std::string& title, int width, int format);

// The pack dialog, started with `request`; its "..." buttons choose through
// `choosers`. Nothing when cancelled.
std::optional<ui::WbPackRequest> RunPackDialog(HWND owner, const ui::WbPackRequest& request,
                                               ui::WorkbenchView& choosers);

// The pack's outcome; "save report" and "open folder" call the logic.
void RunOutcomeDialog(HWND owner, const ui::WbPackOutcome& outcome,
                      ui::WorkbenchController& controller);

// The control ids of the two dialogs, for tests that drive them.
inline constexpr int kPackOriginal = 3001;
inline constexpr int kPackChooseOriginal = 3002;
inline constexpr int kPackFolder = 3003;
inline constexpr int kPackChooseFolder = 3004;
inline constexpr int kPackOutput = 3005;
inline constexpr int kPackChooseOutput = 3006;
inline constexpr int kPackAllowResize = 3007;
inline constexpr int kPackSkipRefused = 3008;
inline constexpr int kOutcomeSummary = 3101;
inline constexpr int kOutcomeTable = 3102;
inline constexpr int kOutcomeSaveReport = 3103;
inline constexpr int kOutcomeOpenFolder = 3104;

}  // namespace qm::win
