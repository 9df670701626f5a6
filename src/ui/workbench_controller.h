// The workbench's behaviour, free of any toolkit: the archive open in it,
// the entry table (filled in batches by a background pass, filtered, sorted
// and searched here), the preview of the selected entry (made on a thread of
// its own, the latest request winning), extraction of the chosen entries,
// and the translator's round (unpack for editing, pack). A window implements
// WorkbenchView, builds the controls it lists and calls the handlers on its
// events; everything it shows comes from here.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ui/workbench_view.h"

namespace qm::ui {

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

 private:
  struct State;
  WorkbenchView& view_;
  std::unique_ptr<State> state_;
};

}  // namespace qm::ui
