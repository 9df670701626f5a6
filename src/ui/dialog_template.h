// The main dialog's template, once for every window that shows it: the
// controls in template order (which is also the tab order), their ids,
// kinds, texts, places in dialog units and styles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "ui/ui_texts.h"
#include "ui/workbench_texts.h"

namespace qm::ui {

inline constexpr int kDialogTemplateId = 102;
inline constexpr int kIconId = 128;
// The dialog's size in dialog units and the font they are measured in.
inline constexpr int kDialogWidth = 307;
inline constexpr int kDialogHeight = 296;
inline constexpr char kDialogFontFace[] = "MS UI Gothic";
inline constexpr int kDialogFontPoints = 9;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdSource = 1000;
inline constexpr int kIdDestination = 1001;
inline constexpr int kIdConvert = 1002;
inline constexpr int kIdBrowseSource = 1005;
inline constexpr int kIdBrowseFolder = 1006;
inline constexpr int kIdFormatPng = 1007;
inline constexpr int kIdFormatBmp = 1008;
inline constexpr int kIdFormatPngForAlpha = 1009;
inline constexpr int kIdCounter = 1013;
inline constexpr int kIdProgress = 1014;
inline constexpr int kIdPause = 1015;
inline constexpr int kIdAbort = 1016;
inline constexpr int kIdLog = 1017;
inline constexpr int kIdSave = 1018;
inline constexpr int kIdClear = 1019;
inline constexpr int kIdSlider = 1020;
// Opens the workbench on the source archive; it only reads, so it is usable
// in every run state.
inline constexpr int kIdWorkbench = 1021;

// The radio group of the output format, in the order of OutputFormat.
inline constexpr int kFormatRadioCount = 3;

enum class ControlKind : std::uint8_t {
  Label,       // static text, left-aligned
  LabelRight,  // static text, right-aligned
  Group,       // group box
  Edit,        // one line, border, scrolls sideways
  Button,
  DefaultButton,  // the button Enter activates
  Radio,          // automatic radio button
  Progress,       // progress bar with a border
  List,           // unsorted, single selection, vertical scroll bar always shown, border
  Slider,         // horizontal trackbar, a tick at every position
};

enum ControlStyle : std::uint32_t {
  kStyleNone = 0,
  kTabStop = 1u << 0,
  kHidden = 1u << 1,
  // Starts a group for the arrow keys (the first radio button; static
  // texts and group boxes end the group before them).
  kGroupStart = 1u << 2,
};

struct ControlDef {
  ControlKind kind;
  int id;  // 0: a static text or group box without one
  const char* text;
  int x, y, width, height;
  std::uint32_t style;
};

inline constexpr int kControlCount = 29;

inline constexpr std::array<ControlDef, kControlCount> kControls = {{
    {ControlKind::Label, 0, kTxtInstruction, 7, 7, 245, 8, kGroupStart},
    {ControlKind::Group, 0, kTxtFilesGroup, 6, 24, 294, 54, kGroupStart},
    {ControlKind::Label, 0, kTxtSourceLabel, 12, 36, 54, 8, kGroupStart},
    {ControlKind::Edit, kIdSource, "", 72, 36, 186, 14, kTabStop},
    {ControlKind::Button, kIdBrowseSource, kTxtChoose, 264, 36, 27, 14, kTabStop},
    {ControlKind::Label, 0, kTxtDestLabel, 12, 54, 54, 8, kGroupStart},
    {ControlKind::Edit, kIdDestination, "", 72, 54, 186, 14, kTabStop},
    {ControlKind::Button, kIdBrowseFolder, kTxtChoose, 264, 54, 26, 14, kTabStop},
    {ControlKind::Group, 0, kTxtOptionsGroup, 6, 84, 294, 54, kGroupStart},
    {ControlKind::Radio, kIdFormatPng, kTxtFormatPng, 12, 96, 96, 10, kGroupStart},
    {ControlKind::Radio, kIdFormatBmp, kTxtFormatBmp, 12, 108, 96, 10, kStyleNone},
    {ControlKind::Radio, kIdFormatPngForAlpha, kTxtFormatPngForAlpha, 12, 120, 94, 10, kStyleNone},
    {ControlKind::Label, 0, kTxtLevelLabel, 114, 96, 55, 8, kGroupStart},
    {ControlKind::Label, 0, kTxtProgressLabel, 12, 162, 36, 8, kGroupStart},
    {ControlKind::LabelRight, kIdCounter, kTxtCounterStart, 48, 162, 48, 8, kGroupStart},
    {ControlKind::Progress, kIdProgress, "", 102, 156, 192, 14, kStyleNone},
    {ControlKind::DefaultButton, kIdConvert, kTxtConvert, 138, 180, 50, 14, kTabStop},
    {ControlKind::Button, kIdPause, kTxtPause, 193, 180, 50, 14, kTabStop},
    {ControlKind::Button, kIdAbort, kTxtAbort, 246, 180, 50, 14, kTabStop},
    {ControlKind::Group, 0, kTxtLogGroup, 6, 210, 293, 54, kGroupStart},
    {ControlKind::List, kIdLog, "", 12, 222, 222, 36, kTabStop},
    {ControlKind::Button, kIdSave, kTxtSave, 240, 222, 50, 14, kTabStop | kHidden},
    {ControlKind::Button, kIdClear, kTxtClear, 240, 240, 50, 14, kTabStop},
    {ControlKind::Button, kIdOk, kTxtOk, 198, 270, 50, 16, kTabStop | kHidden},
    {ControlKind::Button, kIdCancel, kTxtExit, 252, 270, 50, 16, kTabStop},
    {ControlKind::Slider, kIdSlider, "", 174, 90, 120, 24, kTabStop},
    {ControlKind::Label, 0, kTxtLow, 174, 114, 8, 8, kGroupStart},
    {ControlKind::Label, 0, kTxtHigh, 288, 114, 8, 8, kGroupStart},
    // Added after the first 28, on the row of Exit at the left, where it
    // moves none of them.
    {ControlKind::Button, kIdWorkbench, kTxtWorkbenchButton, 6, 270, 80, 16, kTabStop},
}};

// The eight inputs, in the order they are enabled and disabled: usable only
// while no conversion runs.
inline constexpr std::array<int, 8> kInputIds = {
    kIdSource,    kIdDestination, kIdBrowseSource,      kIdBrowseFolder,
    kIdFormatPng, kIdFormatBmp,   kIdFormatPngForAlpha, kIdSlider,
};

// The names that screen readers say for the controls whose caption alone
// does not say what they do: the two browse buttons ("選択", "..." in
// English). Each window gives them through its toolkit's accessibility
// interface, in the window's language, and leaves the caption as it is.
struct AccessibleName {
  int id;
  const char* name;
};
inline constexpr std::array<AccessibleName, 2> kAccessibleNames = {{
    {kIdBrowseSource, kTxtBrowseSourceName},
    {kIdBrowseFolder, kTxtBrowseFolderName},
}};

// The file-open dialog's filters: a label and the pattern it shows; the
// first is selected.
struct FileFilter {
  const char* label;
  const char* pattern;
};
inline constexpr std::array<FileFilter, 2> kSourceFilters = {{
    {kFilterDat, "*.dat"},
    {kFilterAll, "*.*"},
}};

// The row (0-based, template order) of the control with `id`, if any.
constexpr std::optional<int> RowOf(int id) {
  for (int i = 0; i < kControlCount; ++i) {
    if (kControls[static_cast<std::size_t>(i)].id == id) return i;
  }
  return std::nullopt;
}

// Whether the control of row `inner` lies within the group box of row
// `group`.
constexpr bool Inside(int group, int inner) {
  const ControlDef& g = kControls[static_cast<std::size_t>(group)];
  const ControlDef& c = kControls[static_cast<std::size_t>(inner)];
  return c.x >= g.x && c.y >= g.y && c.x + c.width <= g.x + g.width &&
         c.y + c.height <= g.y + g.height;
}

}  // namespace qm::ui
