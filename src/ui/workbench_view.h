// What the workbench's logic needs from a window: its controls by id, the
// entry table as a virtual list (the window asks the logic for each cell it
// draws), the preview pane, the modal boxes and choosers, and a wake-up from
// the logic's threads. One window per toolkit implements it; every text is
// UTF-8.
//
// The workbench is a window of its own beside the converter's dialog; its
// layout is each toolkit's (it is resizable), but its controls, their ids,
// their texts and their tab order are the ones listed here, the same in
// every window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/image32.h"
#include "ui/dialog_template.h"
#include "ui/dialog_view.h"
#include "ui/ui_texts.h"
#include "ui/workbench_texts.h"

namespace qm::ui {

// The workbench's controls, in tab order.
inline constexpr int kWbOpen = 2001;             // button: choose another archive
inline constexpr int kWbArchive = 2002;          // static text: the archive shown
inline constexpr int kWbFormatFilter = 2003;     // drop-down list: every format, or one
inline constexpr int kWbSearch = 2004;           // edit: a file name, or a pattern with * and ?
inline constexpr int kWbTable = 2005;            // the entry table (a virtual list)
inline constexpr int kWbPreview = 2006;          // the preview pane
inline constexpr int kWbPreviewCaption = 2007;   // static text: what the preview shows
inline constexpr int kWbPreviousPicture = 2008;  // button
inline constexpr int kWbNextPicture = 2009;      // button
inline constexpr int kWbFit = 2010;           // check box: fit the picture to the pane (else 1:1)
inline constexpr int kWbPlay = 2011;          // button: a voice clip in the system's player
inline constexpr int kWbOutputFormat = 2012;  // drop-down list: PNG, BMP, PNG for alpha only
inline constexpr int kWbLevel = 2013;         // spin box 0 to 9: the PNG level
inline constexpr int kWbExtractSelected = 2014;  // button
inline constexpr int kWbExtractShown = 2015;     // button: the entries the filter shows
inline constexpr int kWbUnpack = 2016;           // button: unpack for editing
inline constexpr int kWbPack = 2017;             // button: pack...
inline constexpr int kWbProgress = 2018;         // progress bar
inline constexpr int kWbAbort = 2019;            // button
inline constexpr int kWbStatus = 2020;           // static text: the status line
inline constexpr int kWbClose = 2021;            // button; Escape and the close box too

// The entry table's columns, in the order shown.
enum class WbColumn : int {
  Index,       // the entry's place in conversion order, from 1
  Offset,      // hexadecimal, as `quillmoor list` gives it
  Format,      // MC, CF, CP, CX, pixel block, palette, raw, ...; ogg, wav
  Size,        // the stored length in bytes
  Storage,     // stored, compressed, empty
  Dimensions,  // "800×600", a count of pictures or frames, or empty
  Files,       // the first file a conversion writes for it, and how many more
};
inline constexpr int kWbColumnCount = 7;

// What the preview pane shows.
struct WbPreviewShown {
  enum class Kind {
    Nothing,  // no entry selected
    Busy,     // the preview is being made
    Picture,  // `picture` (transparency over a checkerboard)
    Text,     // `text`, as lines (a raw entry that reads as text)
    Hex,      // `text`, an offset/hex/characters dump of the first bytes
    Clip,     // a voice clip: `text` says what it is; Play opens it
    Message,  // `text`: why there is nothing to show (an error, a block
              // waiting for its palette, an empty entry)
  };
  Kind kind = Kind::Nothing;
  std::shared_ptr<const Image32> picture;
  std::string text;
  bool fit = true;  // fit the picture into the pane, never enlarging; else 1:1
};

// What the pack dialog asks; the logic fills it with the last choices.
struct WbPackRequest {
  std::string original;  // the archive the pack reads
  std::string folder;    // the edited folder (its manifest found there)
  std::string output;    // the new archive
  bool allowResize = false;
  bool skipRefused = false;
};

// One row of the pack's outcome table.
struct WbOutcomeRow {
  enum class Kind { Replaced, Unchanged, Moved, Refused };
  Kind kind;
  std::string file;    // the replacement's name, or the old name (Moved)
  std::string detail;  // Moved: the new name; Refused: the reason and what to do
};

// The word of the outcome table's first column for `kind`: a source text,
// shown through Translate.
constexpr const char* OutcomeKindText(WbOutcomeRow::Kind kind) {
  switch (kind) {
    case WbOutcomeRow::Kind::Replaced:
      return kWbTxtOutcomeReplaced;
    case WbOutcomeRow::Kind::Unchanged:
      return kWbTxtOutcomeUnchanged;
    case WbOutcomeRow::Kind::Moved:
      return kWbTxtOutcomeMoved;
    case WbOutcomeRow::Kind::Refused:
      break;
  }
  return kWbTxtOutcomeRefused;
}

struct WbPackOutcome {
  std::string summary;  // the report's first lines, as the command line's
  std::vector<WbOutcomeRow> rows;
  bool written = false;  // the new archive exists
};

class WorkbenchView {
 public:
  virtual ~WorkbenchView() = default;

  // Controls by id, as the converter's dialog has them.
  virtual void SetText(int id, const std::string& text) = 0;
  virtual std::string Text(int id) const = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual int FocusedId() const = 0;
  virtual void SetFocus(int id) = 0;
  // A check box's state (kWbFit).
  virtual void SetChecked(int id, bool checked) = 0;
  // A drop-down list's items and its chosen one (kWbFormatFilter,
  // kWbOutputFormat); a spin box's value (kWbLevel).
  virtual void SetChoices(int id, const std::vector<std::string>& items, int chosen) = 0;
  virtual void SetValue(int id, int value) = 0;
  // Range 0 to `total`, position `current`.
  virtual void SetProgress(int id, std::uint64_t total, std::uint64_t current) = 0;

  // The table: `rows` rows are shown, each cell's text asked of
  // WorkbenchController::CellText when drawn. Called when rows are added,
  // sorted or filtered; the window keeps its scroll position where it can.
  virtual void SetRowCount(std::size_t rows) = 0;
  // The rows (of those shown) that are selected, and the current one (the
  // one with the focus rectangle, -1 for none): the window selects them
  // without calling back OnSelectionChanged.
  virtual void SetSelection(const std::vector<std::size_t>& rows, std::ptrdiff_t current) = 0;
  // The arrow on the sorted column's header.
  virtual void SetSortIndicator(WbColumn column, bool ascending) = 0;

  virtual void ShowPreview(const WbPreviewShown& shown) = 0;

  // A modal message box titled by the program's name.
  virtual BoxAnswer ShowBox(const std::string& text, BoxIcon icon, BoxButtons buttons) = 0;
  virtual std::optional<std::string> ChooseFile(std::span<const FileFilter> filters,
                                                const std::string& startFolder) = 0;
  virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
  // The file-save dialog; `suggested` is the name it starts with.
  virtual std::optional<std::string> ChooseSaveFile(std::span<const FileFilter> filters,
                                                    const std::string& suggested) = 0;
  // The pack dialog, modal, started with `request`; nothing when cancelled.
  // Its own "..." buttons choose with the choosers above.
  virtual std::optional<WbPackRequest> AskPack(const WbPackRequest& request) = 0;
  // The pack's outcome, modal: the table, "save report" (which calls
  // WorkbenchController::OnSavePackReport) and "open folder" (which calls
  // WorkbenchController::OnOpenPackFolder).
  virtual void ShowPackOutcome(const WbPackOutcome& outcome) = 0;

  // Opens a file in its system program or a folder in the file manager;
  // false when the system could not.
  virtual bool OpenWithSystem(const std::string& path) = 0;

  // Closes the workbench window.
  virtual void CloseWindow() = 0;

  // Called on any of the logic's threads, never waiting: the window is to
  // call WorkbenchController::OnWake() soon on its own thread.
  virtual void Wake() = 0;
};

}  // namespace qm::ui
