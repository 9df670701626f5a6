// The workbench's behaviour, free of any toolkit: the archive open in it,
// the entry table (filled in batches by a background pass, filtered, sorted
// and searched here), the preview of the selected entry (made on a thread of
// its own, the latest request winning), extraction of the chosen entries,
// and the translator's round (unpack for editing, pack). A window implements
// WorkbenchView, builds the controls it lists and calls the handlers on its
// events; everything it shows comes from here.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/workbench_view.h"

namespace qm::ui {

// What the workbench is doing: nothing open, the background pass reading
// rows, every row read, or a job (extraction, unpack, pack) running. A job
// runs beside the pass when one starts before the pass has ended.
enum class WbMode { Empty, Reading, Read, Job };

// The controls that take the focus with Tab, in their order.
inline constexpr std::array<int, 17> kWbTabStops = {
    kWbOpen,         kWbFormatFilter, kWbSearch, kWbTable,        kWbPreview, kWbPreviousPicture,
    kWbNextPicture,  kWbFit,          kWbPlay,   kWbOutputFormat, kWbLevel,   kWbExtractSelected,
    kWbExtractShown, kWbUnpack,       kWbPack,   kWbAbort,        kWbClose};

// Whether control `id` can be used in `mode`: the table, its filter and the
// preview once an archive is open; Open, the output choices, extraction,
// unpack and pack only without a job (extraction and unpack with an archive
// open); Abort only during a job; Close, Fit and the texts always. Within
// that, a control is usable when there is something for it: Previous and
// Next with a picture before or after, Play with a clip, the two
// extractions with rows selected or shown.
bool WbUsableIn(int id, WbMode mode);

class WorkbenchController {
 public:
  explicit WorkbenchController(WorkbenchView& view);
  // Touches no control. Every thread of the workbench is asked to stop and
  // is joined; a pack or an extraction in hand stops after the file it is
  // writing (nothing half written is left under a real name).
  ~WorkbenchController();
  WorkbenchController(const WorkbenchController&) = delete;
  WorkbenchController& operator=(const WorkbenchController&) = delete;

  // The window's controls exist: the initial state, and `archive` (may be
  // empty: the window opens with nothing in it) opened.
  void OnInit(const std::string& archive = {});

  // Opens `archive` in place of the one shown: the table empties and fills
  // again; an archive that cannot be read says why in a box and in the
  // status line.
  void Open(const std::string& archive);
  void OnOpen();  // the Open button: the file-open dialog, then Open

  // The table.
  std::size_t RowCount() const;
  std::string CellText(std::size_t row, WbColumn column) const;
  std::string ColumnTitle(WbColumn column) const;
  // The fixed words the column's cells show (a format's or a storage's
  // name), in the language shown: the front ends make the column at least
  // as wide as each and as its title, so that no row of a kind is cut short.
  std::vector<std::string> ColumnWords(WbColumn column) const;
  // A header click: sorts by `column`, ascending first, then the other way.
  void OnSort(WbColumn column);
  void OnFormatFilter(int choice);
  void OnSearch(const std::string& text);
  // The rows selected (of those shown) and the current one.
  void OnSelectionChanged(const std::vector<std::size_t>& rows, std::ptrdiff_t current);

  // The preview.
  void OnStepPicture(int step);  // the arrow keys and the two buttons: -1 or +1
  void OnFit(bool fit);
  void OnPlay();

  // Taking out and putting back.
  void OnOutputFormat(int choice);
  void OnLevel(int level);
  void OnExtractSelected();
  void OnExtractShown();
  void OnUnpack();
  void OnPack();
  void OnAbort();
  void OnSavePackReport();
  void OnOpenPackFolder();

  void OnClose();  // the Close button, Escape and the close box

  // The window's answer to Wake(): rows, previews, progress and ends that
  // the threads handed over are shown.
  void OnWake();

  // For tests: whether the background pass has read every row, and whether
  // a job (extraction, unpack, pack) is running.
  bool AllRowsRead() const;
  bool JobRunning() const;
  WbMode mode() const;
  // Whether control `id` is usable now, the content counted (what the
  // window was last told by Enable).
  bool Usable(int id) const;
  // The window's title: kWbFmtCaption with the archive's file name, or
  // kWbCaption with none open.
  std::string Title() const;
  // The folder the controller plays voice clips from (empty before the
  // first Play); removed with everything in it when the controller goes.
  std::string PlayFolder() const;

 private:
  struct State;
  // Tells the window which controls are usable now, moving the focus off
  // one about to be disabled to the next usable in tab order.
  void Refresh();
  // The rows shown, from the filter, the search and the sort; the table,
  // its selection and the status line told.
  void Rebuild();
  void ShowStatus();
  // Takes what the pass has handed over.
  void TakeRows();
  // The preview of the current entry (asked for when it changes), of
  // picture `pictureIndex` within the window of pictures fetched.
  void PreviewCurrent();
  void RequestPictures(std::size_t first);
  void TakePreview();
  void ShowPreviewNow();
  // Starts the job `state_->job` describes with `body` on the job thread.
  bool StartJob(std::function<void()> body, const char* status);
  void TakeJobEnd();
  // Asks for the folder of an extraction or an unpack and makes its job;
  // false when no folder was chosen.
  bool PrepareConversion(bool unpack);
  void Extract(const std::vector<std::size_t>& entries);
  // A modal box; the focus goes back to a usable control when it closes.
  BoxAnswer Ask(const std::string& text, BoxIcon icon, BoxButtons buttons);

  WorkbenchView& view_;
  std::unique_ptr<State> state_;
};

}  // namespace qm::ui
