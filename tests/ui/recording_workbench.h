// A workbench window without a toolkit: it keeps each control's state,
// answers the boxes, choosers and the pack dialog from a script, records
// what it was shown, and hands the logic's wake-ups to the test thread
// (Pump), where the window's own thread would answer them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recording_script.h"
#include "ui/workbench_controller.h"
#include "ui/workbench_view.h"

namespace qm::ui::test {

class RecordingWorkbench final : public WorkbenchView {
 public:
  struct Box {
    std::string text;
    BoxIcon icon;
    BoxButtons buttons;
  };

  RecordingWorkbench() {
    for (int id = kWbOpen; id <= kWbClose; ++id) enabled[id] = true;
  }

  void SetText(int id, const std::string& text) override { texts[id] = text; }
  std::string Text(int id) const override {
    const auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
  }
  void Enable(int id, bool on) override {
    enabled[id] = on;
    // As on the desktop: a disabled control loses the focus to none.
    if (!on && focused == id) focused = 0;
  }
  int FocusedId() const override { return focused; }
  void SetFocus(int id) override {
    if (enabled.at(id)) focused = id;
  }
  void SetChecked(int id, bool on) override { checked[id] = on; }
  void SetChoices(int id, const std::vector<std::string>& items, int chosen) override {
    choices[id] = items;
    chosenChoice[id] = chosen;
  }
  void SetValue(int id, int value) override { values[id] = value; }
  void SetProgress(int, std::uint64_t total, std::uint64_t current) override {
    progressTotal = total;
    progressPos = current;
  }
  void SetRowCount(std::size_t rows) override { rowCount = rows; }
  void SetSelection(const std::vector<std::size_t>& rows, std::ptrdiff_t current) override {
    selectedRows = rows;
    currentRow = current;
  }
  void SetSortIndicator(WbColumn column, bool ascending) override {
    sortColumn = column;
    sortAscending = ascending;
  }
  void ShowPreview(const WbPreviewShown& shown) override { previews.push_back(shown); }
  BoxAnswer ShowBox(const std::string& text, BoxIcon icon, BoxButtons buttons) override {
    boxes.push_back({text, icon, buttons});
    if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
    if (answers.empty()) return BoxAnswer::No;
    const BoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> ChooseFile(std::span<const FileFilter>, const std::string&) override {
    return NextAnswer(fileScript);
  }
  std::optional<std::string> ChooseFolder(const std::string&) override {
    return NextAnswer(folderScript);
  }
  std::optional<std::string> ChooseSaveFile(std::span<const FileFilter> filters,
                                            const std::string& suggested) override {
    saveFilters.assign(filters.begin(), filters.end());
    lastSuggested = suggested;
    return NextAnswer(saveScript);
  }
  std::optional<WbPackRequest> AskPack(const WbPackRequest& request) override {
    packAsked.push_back(request);
    return NextAnswer(packScript);
  }
  void ShowPackOutcome(const WbPackOutcome& outcome) override {
    outcomes.push_back(outcome);
    if (onOutcome) onOutcome(outcome);
  }
  bool OpenWithSystem(const std::string& path) override {
    opened.push_back(path);
    return openWorks ? openWorks(path) : true;
  }
  void CloseWindow() override { closed = true; }
  void Wake() override {
    {
      std::lock_guard lock(wakeMutex_);
      ++wakes_;
    }
    wakeSignal_.notify_all();
    if (onWake) onWake();
  }

  // Answers wake-ups as the window would, until `done` holds or `seconds`
  // pass; whether it held.
  bool Pump(WorkbenchController& controller, const std::function<bool()>& done,
            double seconds = 60) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds));
    for (;;) {
      // A wake-up that comes while the logic takes what was handed over is
      // one more round.
      int seen = 0;
      {
        std::lock_guard lock(wakeMutex_);
        seen = wakes_;
      }
      controller.OnWake();
      if (done()) return true;
      std::unique_lock lock(wakeMutex_);
      if (!wakeSignal_.wait_until(lock, until, [&] { return wakes_ != seen; })) return done();
    }
  }

  bool IsEnabled(int id) const { return enabled.at(id); }
  const WbPreviewShown& LastPreview() const { return previews.back(); }

  std::map<int, std::string> texts;
  std::map<int, bool> enabled;
  std::map<int, bool> checked;
  std::map<int, std::vector<std::string>> choices;
  std::map<int, int> chosenChoice;
  std::map<int, int> values;
  int focused = kWbOpen;
  std::uint64_t progressTotal = 100, progressPos = 0;
  std::size_t rowCount = 0;
  std::vector<std::size_t> selectedRows;
  std::ptrdiff_t currentRow = -1;
  std::optional<WbColumn> sortColumn;
  bool sortAscending = true;
  std::vector<WbPreviewShown> previews;
  std::vector<Box> boxes;
  std::deque<BoxAnswer> answers;  // for Yes/No boxes; No once used up

  // Chosen paths, or nothing for a cancel; a cancel once used up.
  std::deque<std::optional<std::string>> fileScript, folderScript, saveScript;
  std::vector<FileFilter> saveFilters;
  std::string lastSuggested;
  std::deque<std::optional<WbPackRequest>> packScript;
  std::vector<WbPackRequest> packAsked;
  std::vector<WbPackOutcome> outcomes;
  std::function<void(const WbPackOutcome&)> onOutcome;  // while the outcome is shown
  std::vector<std::string> opened;
  std::function<bool(const std::string&)> openWorks;  // OpenWithSystem's answer
  bool closed = false;
  // Called on the logic's threads with each wake-up.
  std::function<void()> onWake;

 private:
  std::mutex wakeMutex_;
  std::condition_variable wakeSignal_;
  int wakes_ = 0;
};

}  // namespace qm::ui::test
