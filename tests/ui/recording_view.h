// A window without a toolkit for the dialog logic: it keeps each control's
// state, answers the boxes and choosers from a script and records what it
// was asked. Its timer fires only when a test says so.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "recording_script.h"
#include "ui/dialog_view.h"

namespace qm::ui::test {

class RecordingView final : public DialogView {
 public:
  struct Box {
    std::string text;
    BoxIcon icon;
    BoxButtons buttons;
  };

  RecordingView() {
    for (const ControlDef& ctl : kControls) {
      if (ctl.id == 0) continue;
      enabled[ctl.id] = true;
      texts[ctl.id] = ctl.text;
    }
  }

  std::string Text(int id) const override {
    const auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
  }
  void SetText(int id, const std::string& text) override {
    texts[id] = text;
    if (onText) onText(id, text);
  }
  void Enable(int id, bool on) override {
    enabled[id] = on;
    enableCalls.push_back({id, on});
    // As on the desktop: a disabled control loses the focus to none.
    if (!on && focused == id) focused = 0;
  }
  int FocusedId() const override { return focused; }
  void SetFocus(int id) override {
    if (enabled.at(id)) focused = id;
  }
  int CheckedRadio(int firstId, int count) const override {
    return firstId == kIdFormatPng && count == kFormatRadioCount ? checkedRadio : -1;
  }
  void CheckRadio(int firstId, int count, int index) override {
    if (firstId == kIdFormatPng && count == kFormatRadioCount) {
      checkedRadio = index >= 0 && index < count ? index : -1;
    }
  }
  void SetSliderRange(int, int min, int max) override {
    sliderMin = min;
    sliderMax = max;
  }
  void SetSliderPos(int, int pos) override { sliderPos = pos; }
  int SliderPos(int) const override { return sliderPos; }
  void SetProgress(int, int total, int current) override {
    progressTotal = total;
    progressPos = current;
  }
  void AppendLog(const std::vector<std::string>& lines) override {
    log.insert(log.end(), lines.begin(), lines.end());
    selectedLine = static_cast<int>(log.size()) - 1;
  }
  void ClearLog() override {
    log.clear();
    selectedLine = -1;
  }
  void StartTimer(int timer, int milliseconds) override { timers[timer] = milliseconds; }
  void StopTimer(int timer) override { timers.erase(timer); }
  BoxAnswer ShowBox(const std::string& text, BoxIcon icon, BoxButtons buttons) override {
    boxes.push_back({text, icon, buttons});
    if (onBox) onBox(boxes.back());
    if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
    if (answers.empty()) return BoxAnswer::No;
    const BoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> ChooseFile(std::span<const FileFilter> filters,
                                        const std::string& startFolder) override {
    ++fileCalls;
    lastFilters.assign(filters.begin(), filters.end());
    lastStartFolder = startFolder;
    return NextAnswer(fileScript);
  }
  std::optional<std::string> ChooseFolder(const std::string& title) override {
    ++folderCalls;
    lastFolderTitle = title;
    return NextAnswer(folderScript);
  }
  void EndDialog(int result) override { endResult = result; }
  void OpenWorkbench(const std::string& archive) override { workbenchOpened.push_back(archive); }
  void WakeForLog() override { wakes.fetch_add(1); }

  bool IsEnabled(int id) const { return enabled.at(id); }
  bool TimerRunning() const { return timers.count(0) != 0; }

  std::map<int, std::string> texts;
  std::map<int, bool> enabled;
  std::vector<std::pair<int, bool>> enableCalls;
  int focused = kIdSource;
  int checkedRadio = -1;
  int sliderMin = 0, sliderMax = 100, sliderPos = 0;
  // The bar as the platform creates it: 0 to 100, at 0.
  int progressTotal = 100, progressPos = 0;
  std::vector<std::string> log;
  int selectedLine = -1;
  std::map<int, int> timers;

  std::vector<Box> boxes;
  std::deque<BoxAnswer> answers;  // for Yes/No boxes; No once used up
  std::function<void(const Box&)> onBox;
  std::function<void(int id, const std::string& text)> onText;  // after each SetText

  // Chosen paths, or nothing for a cancel; a cancel once used up.
  std::deque<std::optional<std::string>> fileScript;
  std::deque<std::optional<std::string>> folderScript;
  int fileCalls = 0;
  int folderCalls = 0;
  std::vector<FileFilter> lastFilters;
  std::string lastStartFolder;
  std::string lastFolderTitle;

  std::optional<int> endResult;
  // The archives the workbench was opened on, in order.
  std::vector<std::string> workbenchOpened;
  std::atomic<int> wakes{0};
};

}  // namespace qm::ui::test
