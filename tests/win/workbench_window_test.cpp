// The workbench's Windows window driven as a user drives it, from a second
// thread: clicks and keys posted to its controls, the scripted choosers of
// WorkbenchStart in place of the system's, the list view, the painted
// preview and the boxes read back; what it extracts and packs compared
// with a whole conversion and with the command line's pack.
#include "win/workbench_window.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/language.h"
#include "base/utf8_path.h"
#include "image/image32.h"
#include "sample_pictures.h"
#include "support/archive_builder.h"
#include "support/process.h"
#include "support/test_support.h"
#include "ui/dialog_template.h"
#include "ui/workbench_controller.h"
#include "ui/workbench_texts.h"
#include "win/converter_window.h"
#include "win/win_text.h"
#include "win/window_common.h"
#include "win/workbench_dialogs.h"
#include "win/workbench_paint.h"
#include "window_driver.h"

namespace qm::win {
namespace {

namespace fs = std::filesystem;
using qm::test::TempDir;
using test::kHang;
using test::TextOf;
using test::WaitFor;
using ui::WbColumn;

// The sample image archive: a text and a script (raw), two CF pictures, two
// CX pictures with alpha, a CP set of three, an MC animation over the
// canvas, a pixel block coloured by the palette after it.
SparseBytes SampleArchive() {
  ImageArchiveBuilder arch;
  const std::string text = "TEXT: a raw entry, written out unchanged.\n";
  std::vector<std::uint8_t> script = {'S', 'C', 'R', 'P'};
  for (int i = 0; i < 2000; ++i) script.push_back(static_cast<std::uint8_t>("abc"[i % 3]));
  arch.AddGroup({ImageEntrySpec::Stored(std::vector<std::uint8_t>(text.begin(), text.end())),
                 ImageEntrySpec::Compressed(script, 7)});
  arch.AddGroup(samples::PictureEntries());
  return arch.Build();
}
constexpr std::size_t kSampleRows = 10;

// The files a whole conversion of the archive writes, by name.
struct Converted {
  qm::test::TestJob job;
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::string archive;  // the archive's path

  explicit Converted(std::int32_t format) : job(format) {
    EXPECT_EQ(job.Run(SampleArchive(), "Arch_test.dat"), JOB_DONE);
    archive = job.job.srcPath;
    for (const std::string& name : job.dir.Files()) {
      files[name] = qm::test::ReadFileBytes(job.dir / name);
    }
  }
};

// The pane's pixels as it paints them (blue, green, red; the fourth byte
// is left 0), read through WM_PRINTCLIENT.
struct Painted {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgr0;
};
Painted PaintedPixels(HWND pane) {
  Painted out;
  RECT client;
  GetClientRect(pane, &client);
  out.width = client.right;
  out.height = client.bottom;
  HDC screen = GetDC(nullptr);
  {
    const PaneBitmap bitmap(screen, out.width, out.height);
    if (bitmap.valid()) {
      SendMessageW(pane, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(bitmap.dc()), PRF_CLIENT);
      GdiFlush();
      out.bgr0.assign(bitmap.bits(),
                      bitmap.bits() + static_cast<std::size_t>(out.width) * out.height * 4);
    }
  }
  ReleaseDC(nullptr, screen);
  return out;
}

// Whether the pane shows `picture` (top-down blue, green, red, alpha rows of
// a converted BMP) drawn 1:1 and centred, over the checkerboard; `why`
// names the first pixel that differs.
bool ShowsPicture(const Painted& painted, const std::vector<std::uint8_t>& picture, int width,
                  int height, std::string& why) {
  if (width > painted.width || height > painted.height) {
    why = "the pane is smaller than the picture";
    return false;
  }
  const int left = (painted.width - width) / 2;
  const int top = (painted.height - height) / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* src = &picture[(static_cast<std::size_t>(y) * width + x) * 4];
      const std::uint8_t* got =
          &painted.bgr0[(static_cast<std::size_t>(y + top) * painted.width + x + left) * 4];
      const std::uint8_t grey = CheckerAt(x, y, kCheckerSquare);
      for (int c = 0; c < 3; ++c) {
        if (got[c] != OverGrey(src[c], src[3], grey)) {
          why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                std::to_string(c) + ": " + std::to_string(got[c]) + ", not " +
                std::to_string(OverGrey(src[c], src[3], grey));
          return false;
        }
      }
    }
  }
  return true;
}

// The width and height of a converted BMP file.
std::pair<int, int> BmpSize(const std::vector<std::uint8_t>& file) {
  std::int32_t width = 0, height = 0;
  if (file.size() >= 26) {
    std::memcpy(&width, &file[18], 4);
    std::memcpy(&height, &file[22], 4);
  }
  return {width, height};
}

// What the scripted choosers were asked, and what they answer.
struct Script {
  std::mutex mutex;
  std::string file;                 // ChooseFile's answer
  std::string folder;               // ChooseFolder's
  std::string save;                 // ChooseSaveFile's
  std::vector<std::string> opened;  // OpenWithSystem's paths
  std::vector<std::string> saveSuggested;

  void Into(WorkbenchStart& start) {
    start.chooseFile = [this](const std::string&) -> std::optional<std::string> {
      std::lock_guard lock(mutex);
      return file;
    };
    start.chooseFolder = [this](const std::string&) -> std::optional<std::string> {
      std::lock_guard lock(mutex);
      return folder;
    };
    start.chooseSaveFile = [this](const std::string& suggested) -> std::optional<std::string> {
      std::lock_guard lock(mutex);
      saveSuggested.push_back(suggested);
      return save;
    };
    start.openWithSystem = [this](const std::string& path) {
      std::lock_guard lock(mutex);
      opened.push_back(path);
      return true;
    };
  }
  std::vector<std::string> Opened() {
    std::lock_guard lock(mutex);
    return opened;
  }
};

// The workbench on a thread of its own, as the program runs it.
class WorkbenchUnderTest {
 public:
  explicit WorkbenchUnderTest(WorkbenchStart start) {
    start.onOpen = [this](HWND window) {
      guiThread_.store(GetCurrentThreadId());
      window_.store(window);
    };
    thread_ = std::thread([this, start] {
      status_.store(RunWorkbenchWindow(nullptr, start));
      ended_.store(true);
    });
    opened_ = WaitFor([this] { return window_.load() != nullptr || ended_.load(); }) &&
              window_.load() != nullptr;
  }
  ~WorkbenchUnderTest() {
    if (!ended_.load() && window_.load()) {
      // Left open by a failed test: closed, a running job's question
      // answered Yes, any other box answered.
      for (int i = 0; i < 20 && !ended_.load(); ++i) {
        if (const HWND box = Dialog(Which::Box)) {
          PostMessageW(box, WM_COMMAND, IDYES, 0);
          PostMessageW(box, WM_COMMAND, IDOK, 0);
        } else if (const HWND other = Dialog(Which::Any)) {
          PostMessageW(other, WM_COMMAND, IDCANCEL, 0);
        } else {
          PostMessageW(window(), WM_COMMAND, IDCANCEL, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    thread_.join();
  }

  bool opened() const { return opened_; }
  bool ended() const { return ended_.load(); }
  HWND window() const { return window_.load(); }
  HWND Item(int id) const { return GetDlgItem(window(), id); }
  std::string Text(int id) const { return TextOf(Item(id)); }
  bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }

  // ---- the table ----
  int Rows() const {
    return static_cast<int>(SendMessageW(Item(ui::kWbTable), LVM_GETITEMCOUNT, 0, 0));
  }
  std::string Cell(int row, WbColumn column) const {
    wchar_t text[512] = {};
    LVITEMW item{};
    item.iSubItem = static_cast<int>(column);
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(Item(ui::kWbTable), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return Narrow(text);
  }
  std::vector<std::string> Column(WbColumn column) const {
    std::vector<std::string> cells;
    for (int row = 0; row < Rows(); ++row) cells.push_back(Cell(row, column));
    return cells;
  }
  int RowWhere(WbColumn column, const std::string& text) const {
    for (int row = 0; row < Rows(); ++row) {
      if (Cell(row, column) == text) return row;
    }
    return -1;
  }
  std::vector<int> Selected() const {
    std::vector<int> rows;
    const HWND table = Item(ui::kWbTable);
    for (int row = ListView_GetNextItem(table, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(table, row, LVNI_SELECTED)) {
      rows.push_back(row);
    }
    return rows;
  }
  // A header's sort arrow: 1 up, -1 down, 0 none.
  int SortArrow(WbColumn column) const {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    SendMessageW(ListView_GetHeader(Item(ui::kWbTable)), HDM_GETITEMW, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&item));
    return (item.fmt & HDF_SORTUP) ? 1 : (item.fmt & HDF_SORTDOWN) ? -1 : 0;
  }

  // ---- the mouse ----
  static void Click(HWND control, POINT at) {
    const LPARAM where = MAKELPARAM(at.x, at.y);
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostMessageW(control, WM_LBUTTONUP, 0, where);
  }
  void ClickItem(int id) const { Click(Item(id), {4, 4}); }
  void ClickHeader(WbColumn column) const {
    const HWND header = ListView_GetHeader(Item(ui::kWbTable));
    RECT area{};
    SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&area));
    Click(header, {(area.left + area.right) / 2, (area.top + area.bottom) / 2});
  }
  // A click on a row of the table, with Ctrl (MK_CONTROL) held for another
  // row, Shift (MK_SHIFT) for a range.
  void ClickRow(int row, WPARAM keys = 0) const {
    const HWND table = Item(ui::kWbTable);
    RECT area{};
    area.left = LVIR_LABEL;
    SendMessageW(table, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&area));
    const LPARAM where = MAKELPARAM(area.left + 4, (area.top + area.bottom) / 2);
    PostMessageW(table, WM_LBUTTONDOWN, MK_LBUTTON | keys, where);
    PostMessageW(table, WM_LBUTTONUP, keys, where);
  }
  // A choice of a drop-down list, as the list tells its window.
  void Choose(int id, const std::string& item) const {
    const HWND combo = Item(id);
    const LRESULT at = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(Widen(item).c_str()));
    ASSERT_NE(at, CB_ERR) << item;
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    PostMessageW(window(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
  }

  // ---- the keyboard ----
  HWND Focus() const { return test::FocusOf(guiThread_.load()); }
  // The workbench's control with the focus (the text edit in the
  // preview's place counts as the preview), 0 for none.
  int FocusedId() const {
    HWND focus = Focus();
    while (focus && GetParent(focus) && GetParent(focus) != window()) focus = GetParent(focus);
    if (!focus || GetParent(focus) != window()) return 0;
    const int id = GetDlgCtrlID(focus);
    return id == 2106 ? ui::kWbPreview : id;
  }
  bool FocusBecomes(int id) const {
    return WaitFor([&] { return FocusedId() == id; });
  }
  ::testing::AssertionResult Key(UINT key) const { return test::PostKey(guiThread_.load(), key); }
  // Alt and a letter: the access key of a control.
  ::testing::AssertionResult AccessKey(wchar_t letter) const {
    HWND focus = nullptr;
    WaitFor([&] { return (focus = Focus()) != nullptr; });
    if (!focus) return ::testing::AssertionFailure() << "no control has the focus";
    PostMessageW(focus, WM_SYSCHAR, letter, 1 << 29);
    return ::testing::AssertionSuccess();
  }

  // ---- the boxes and dialogs ----
  enum class Which { Box, Pack, Outcome, Any };
  HWND Dialog(Which which) const {
    return test::FindThreadWindow(guiThread_.load(), [&](HWND hwnd) {
      if (hwnd == window() || !test::IsDialogClass(hwnd)) return false;
      const bool pack = GetDlgItem(hwnd, kPackOriginal) != nullptr;
      const bool outcome = GetDlgItem(hwnd, kOutcomeTable) != nullptr;
      return which == Which::Any || (which == Which::Pack && pack) ||
             (which == Which::Outcome && outcome) || (which == Which::Box && !pack && !outcome);
    });
  }
  HWND WaitDialog(Which which) const {
    HWND found = nullptr;
    WaitFor([&] {
      found = Dialog(which);
      const HWND focus = Focus();
      return found && focus && (focus == found || IsChild(found, focus));
    });
    return found;
  }
  // The text of the message box that opens.
  std::string WaitBox() const {
    const HWND box = WaitDialog(Which::Box);
    return box ? TextOf(GetDlgItem(box, 0xFFFF)) : std::string("(no box)");
  }
  bool DialogsGone() const {
    return WaitFor([&] { return Dialog(Which::Any) == nullptr; });
  }

 private:
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> guiThread_{0};
  std::atomic<bool> ended_{false};
  std::atomic<int> status_{-1};
  bool opened_ = false;
};

// The file name a preview caption ("00000a4d.png (2/3)") names.
std::string CaptionFile(const std::string& caption) {
  return caption.substr(0, caption.find(" ("));
}
std::string WithExtension(const std::string& name, const char* extension) {
  return name.substr(0, name.rfind('.')) + extension;
}

TEST(WorkbenchWindowTest, TableSortsFiltersSearchesAndItsSelectionIsPreviewedAsConverted) {
  const Converted converted(OutputBmp);
  WorkbenchStart start;
  start.archive = converted.archive;
  WorkbenchUnderTest bench(start);
  ASSERT_TRUE(bench.opened());
  ASSERT_TRUE(WaitFor([&] { return bench.Rows() == static_cast<int>(kSampleRows); }));
  EXPECT_NE(TextOf(bench.window()).find("Arch_test.dat"), std::string::npos);
  EXPECT_EQ(bench.Text(ui::kWbArchive), converted.archive);

  // Conversion order, every kind of entry.
  std::vector<std::string> index;
  for (std::size_t i = 1; i <= kSampleRows; ++i) index.push_back(std::to_string(i));
  EXPECT_EQ(bench.Column(WbColumn::Index), index);
  const std::vector<std::string> formats = bench.Column(WbColumn::Format);
  EXPECT_EQ(std::count(formats.begin(), formats.end(), "CX"), 2);
  EXPECT_EQ(std::count(formats.begin(), formats.end(), kWbWordRaw), 2);

  // A click on the size column's header sorts by size, a second the other
  // way; the header shows which.
  auto sizes = [&] {
    std::vector<long long> values;
    for (const std::string& cell : bench.Column(WbColumn::Size)) values.push_back(std::stoll(cell));
    return values;
  };
  bench.ClickHeader(WbColumn::Size);
  ASSERT_TRUE(WaitFor([&] { return bench.SortArrow(WbColumn::Size) == 1; }));
  std::vector<long long> sorted = sizes();
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
  EXPECT_EQ(bench.SortArrow(WbColumn::Index), 0);
  bench.ClickHeader(WbColumn::Size);
  ASSERT_TRUE(WaitFor([&] { return bench.SortArrow(WbColumn::Size) == -1; }));
  sorted = sizes();
  EXPECT_TRUE(std::is_sorted(sorted.rbegin(), sorted.rend()));
  bench.ClickHeader(WbColumn::Index);
  ASSERT_TRUE(WaitFor([&] { return bench.Column(WbColumn::Index) == index; }));

  // The format filter, then a search by file name with a pattern.
  bench.Choose(ui::kWbFormatFilter, "CX");
  ASSERT_TRUE(WaitFor([&] { return bench.Rows() == 2; }));
  EXPECT_EQ(bench.Column(WbColumn::Format), (std::vector<std::string>{"CX", "CX"}));
  bench.Choose(ui::kWbFormatFilter, Translate(kWbTxtEveryFormat));
  ASSERT_TRUE(WaitFor([&] { return bench.Rows() == static_cast<int>(kSampleRows); }));
  const int cpRow = bench.RowWhere(WbColumn::Format, "CP");
  ASSERT_GE(cpRow, 0);
  const std::string cpFiles = bench.Cell(cpRow, WbColumn::Files);
  EXPECT_NE(cpFiles.find(" +2"), std::string::npos) << cpFiles;
  const std::string cpFirst = cpFiles.substr(0, cpFiles.find(' '));
  SetWindowTextW(bench.Item(ui::kWbSearch), Widen(cpFirst.substr(0, 6) + "*").c_str());
  ASSERT_TRUE(WaitFor([&] { return bench.Rows() >= 1 && bench.Rows() < 10; }));
  for (const std::string& files : bench.Column(WbColumn::Files)) {
    EXPECT_EQ(files.rfind(cpFirst.substr(0, 6), 0), 0u) << files;
  }
  SetWindowTextW(bench.Item(ui::kWbSearch), L"");
  ASSERT_TRUE(WaitFor([&] { return bench.Rows() == static_cast<int>(kSampleRows); }));

  // Each picture entry clicked is previewed as its conversion wrote it,
  // pixel for pixel, its transparency over the checkerboard: fitted (never
  // enlarged: these are smaller than the pane) and 1:1.
  bench.ClickItem(ui::kWbFit);
  ASSERT_TRUE(WaitFor([&] { return IsDlgButtonChecked(bench.window(), ui::kWbFit) == 0; }));
  int previewed = 0;
  for (int row = 0; row < bench.Rows(); ++row) {
    const std::string format = bench.Cell(row, WbColumn::Format);
    if (format != "CF" && format != "CX" && format != "CP") continue;
    SCOPED_TRACE(format + " in row " + std::to_string(row + 1));
    bench.ClickRow(row);
    ASSERT_TRUE(WaitFor([&] { return bench.Selected() == std::vector<int>{row}; }));
    const std::string first = bench.Cell(row, WbColumn::Files);
    const std::string name = WithExtension(first.substr(0, first.find(' ')), ".bmp");
    ASSERT_TRUE(converted.files.count(name)) << name;
    const std::vector<std::uint8_t>& file = converted.files.at(name);
    const auto [width, height] = BmpSize(file);
    const std::vector<std::uint8_t> pixels = qm::test::BmpStorage(file);
    std::string why;
    EXPECT_TRUE(WaitFor([&] {
      return CaptionFile(bench.Text(ui::kWbPreviewCaption)) == WithExtension(name, ".png") &&
             ShowsPicture(PaintedPixels(bench.Item(ui::kWbPreview)), pixels, width, height, why);
    })) << why;
    ++previewed;
  }
  EXPECT_EQ(previewed, 5);
  bench.ClickItem(ui::kWbFit);
  ASSERT_TRUE(WaitFor([&] { return IsDlgButtonChecked(bench.window(), ui::kWbFit) != 0; }));
  {
    const std::string first = bench.Cell(cpRow, WbColumn::Files);
    bench.ClickRow(cpRow);
    const std::string name = WithExtension(first.substr(0, first.find(' ')), ".bmp");
    const std::vector<std::uint8_t>& file = converted.files.at(name);
    const auto [width, height] = BmpSize(file);
    std::string why;
    EXPECT_TRUE(WaitFor([&] {
      return ShowsPicture(PaintedPixels(bench.Item(ui::kWbPreview)), qm::test::BmpStorage(file),
                          width, height, why);
    })) << why;
  }

  // A raw text entry in the text edit that takes the preview's place.
  const int rawRow = bench.RowWhere(WbColumn::Format, kWbWordRaw);
  ASSERT_GE(rawRow, 0);
  bench.ClickRow(rawRow);
  EXPECT_TRUE(WaitFor([&] {
    return IsWindowVisible(bench.Item(2106)) &&
           TextOf(bench.Item(2106)).find("TEXT: a raw entry") != std::string::npos;
  }));
  EXPECT_FALSE(IsWindowVisible(bench.Item(ui::kWbPreview)));

  // Ctrl and a click add a row to the selection.
  bench.ClickRow(cpRow, MK_CONTROL);
  EXPECT_TRUE(WaitFor([&] { return bench.Selected().size() == 2; }));
}

TEST(WorkbenchWindowTest, ArrowKeysStepThroughASetAndExtractSelectedGivesTheConvertedBytes) {
  // The pictures as BMP (their pixels to compare), the files as the window
  // writes them (PNG).
  const Converted converted(OutputBmp);
  const Converted files(OutputPng);
  TempDir out;
  Script script;
  script.folder = PathToUtf8(out.path());
  WorkbenchStart start;
  start.archive = converted.archive;
  script.Into(start);
  WorkbenchUnderTest bench(start);
  ASSERT_TRUE(bench.opened());
  ASSERT_TRUE(WaitFor([&] { return bench.Rows() == static_cast<int>(kSampleRows); }));

  // The CP set's pictures, stepped with Right and Left on the preview and
  // with the Next button; each is painted as converted.
  const int cpRow = bench.RowWhere(WbColumn::Format, "CP");
  ASSERT_GE(cpRow, 0);
  bench.ClickRow(cpRow);
  ASSERT_TRUE(WaitFor(
      [&] { return bench.Text(ui::kWbPreviewCaption).find("(1/3)") != std::string::npos; }));
  WorkbenchUnderTest::Click(bench.Item(ui::kWbPreview), {10, 10});
  ASSERT_TRUE(bench.FocusBecomes(ui::kWbPreview));
  auto painted = [&](const char* place) {
    const std::string caption = bench.Text(ui::kWbPreviewCaption);
    if (caption.find(place) == std::string::npos) return false;
    const std::string name = WithExtension(CaptionFile(caption), ".bmp");
    if (!converted.files.count(name)) return false;
    const std::vector<std::uint8_t>& file = converted.files.at(name);
    const auto [width, height] = BmpSize(file);
    std::string why;
    return ShowsPicture(PaintedPixels(bench.Item(ui::kWbPreview)), qm::test::BmpStorage(file),
                        width, height, why);
  };
  EXPECT_TRUE(WaitFor([&] { return painted("(1/3)"); }));
  ASSERT_TRUE(bench.Key(VK_RIGHT));
  EXPECT_TRUE(WaitFor([&] { return painted("(2/3)"); }));
  ASSERT_TRUE(bench.Key(VK_RIGHT));
  EXPECT_TRUE(WaitFor([&] { return painted("(3/3)"); }));
  EXPECT_FALSE(bench.Enabled(ui::kWbNextPicture));
  ASSERT_TRUE(bench.Key(VK_LEFT));
  EXPECT_TRUE(WaitFor([&] { return painted("(2/3)"); }));
  bench.ClickItem(ui::kWbNextPicture);
  EXPECT_TRUE(WaitFor([&] { return painted("(3/3)"); }));

  // Selected: the CP set, the animation's frames, the pixel block (its
  // palette comes after it) and the text; written as the whole conversion
  // wrote them, and nothing else.
  // The text, the set with Ctrl, then the range from the set to the block
  // with Ctrl and Shift (which the list tells in one notice).
  const int blockRow = bench.RowWhere(WbColumn::Format, kWbWordPixelBlock);
  const int textRow = bench.RowWhere(WbColumn::Offset, "00000010");
  ASSERT_GT(blockRow, cpRow + 1);
  ASSERT_GE(textRow, 0);
  bench.ClickRow(textRow);
  bench.ClickRow(cpRow, MK_CONTROL);
  bench.ClickRow(blockRow, MK_CONTROL | MK_SHIFT);
  const std::size_t rows = static_cast<std::size_t>(blockRow - cpRow + 2);
  ASSERT_TRUE(WaitFor(
      [&] { return bench.Selected().size() == rows && bench.Enabled(ui::kWbExtractSelected); }));
  // The files their rows name: the first, and "+N" more; the range's rows
  // are among them only if the range reached the logic.
  std::size_t named = 0;
  for (const int row : bench.Selected()) {
    const std::string cell = bench.Cell(row, WbColumn::Files);
    const std::size_t plus = cell.find(" +");
    named +=
        cell.empty() ? 0 : 1 + (plus == std::string::npos ? 0 : std::stoul(cell.substr(plus + 2)));
  }
  bench.ClickItem(ui::kWbExtractSelected);
  const std::string report = bench.WaitBox();
  ASSERT_TRUE(bench.Key(VK_RETURN));
  ASSERT_TRUE(bench.DialogsGone());
  const std::vector<std::string> written = out.Files();
  ASSERT_FALSE(written.empty()) << report;
  // At least those (the block's pictures are written at its palette's
  // turn and named on the palette's row).
  EXPECT_GE(written.size(), named);
  EXPECT_LT(written.size(), files.files.size());
  EXPECT_NE(report.find(std::to_string(written.size())), std::string::npos) << report;
  bool text = false;
  for (const std::string& name : written) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(files.files.count(name));
    EXPECT_EQ(qm::test::ReadFileBytes(out / name), files.files.at(name));
    text = text || name == "00000010";
  }
  EXPECT_TRUE(text);
}

TEST(WorkbenchWindowTest, AbortStopsAnExtractionAndLeavesNoPartFile) {
  TempDir inputs;
  TempDir out;
  constexpr int kClips = 1500;
  const std::string archive = test::VoiceArchive(inputs, kClips);
  Script script;
  script.folder = PathToUtf8(out.path());
  WorkbenchStart start;
  start.archive = archive;
  script.Into(start);
  WorkbenchUnderTest bench(start);
  ASSERT_TRUE(bench.opened());
  ASSERT_TRUE(
      WaitFor([&] { return bench.Rows() == kClips && bench.Enabled(ui::kWbExtractShown); }));
  EXPECT_FALSE(bench.Enabled(ui::kWbAbort));
  bench.ClickItem(ui::kWbExtractShown);
  // The job's look: Abort usable, the extractions not.
  ASSERT_TRUE(
      WaitFor([&] { return bench.Enabled(ui::kWbAbort) && !bench.Enabled(ui::kWbExtractShown); }));
  bench.ClickItem(ui::kWbAbort);
  EXPECT_EQ(bench.WaitBox().rfind(Translate(kWbTxtExtractAborted), 0), 0u);
  ASSERT_TRUE(bench.Key(VK_RETURN));
  ASSERT_TRUE(bench.DialogsGone());
  EXPECT_FALSE(bench.Enabled(ui::kWbAbort));
  EXPECT_TRUE(bench.Enabled(ui::kWbExtractShown));
  EXPECT_LT(out.Files().size(), static_cast<std::size_t>(kClips));
  EXPECT_TRUE(qm::test::TempFilesIn(out.path()).empty());
}

TEST(WorkbenchWindowTest, UnpackEditAndPackThroughTheDialogsGiveTheCommandLinesArchive) {
  TempDir inputs;
  TempDir unpacked;
  TempDir out;
  const std::string archive = PathToUtf8(inputs / "Arch_test.dat");
  ASSERT_TRUE(SampleArchive().WriteTo(archive));
  Script script;
  script.folder = PathToUtf8(unpacked.path());
  script.save = PathToUtf8(out / "report.txt");
  WorkbenchStart start;
  start.archive = archive;
  script.Into(start);
  WorkbenchUnderTest bench(start);
  ASSERT_TRUE(bench.opened());
  ASSERT_TRUE(WaitFor([&] {
    return bench.Rows() == static_cast<int>(kSampleRows) && bench.Enabled(ui::kWbUnpack);
  }));

  // Unpack for editing: the folder goes to the file manager.
  bench.ClickItem(ui::kWbUnpack);
  ASSERT_TRUE(WaitFor([&] { return !script.Opened().empty(); }));
  EXPECT_EQ(script.Opened().front(), script.folder);
  ASSERT_TRUE(WaitFor([&] { return bench.Enabled(ui::kWbPack); }));

  // The first CF picture redrawn at its size.
  const int cfRow = bench.RowWhere(WbColumn::Format, "CF");
  ASSERT_GE(cfRow, 0);
  const std::string edited = bench.Cell(cfRow, WbColumn::Files);
  Image32 picture(320, 240);
  ASSERT_TRUE(picture.valid());
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      std::uint8_t* p = picture.row(y) + x * 4;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 128;
      p[3] = 255;
    }
  }
  ASSERT_TRUE(picture.SavePNG(PathToUtf8(unpacked / edited), 6));

  // Pack...: the dialog starts with the archive and the unpacked folder;
  // the new archive is typed in and the dialog answered with Enter.
  bench.ClickItem(ui::kWbPack);
  const HWND pack = bench.WaitDialog(WorkbenchUnderTest::Which::Pack);
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(pack, kPackOriginal)), archive);
  EXPECT_EQ(TextOf(GetDlgItem(pack, kPackFolder)), script.folder);
  const std::string output = PathToUtf8(out / "Arch_new.dat");
  SetWindowTextW(GetDlgItem(pack, kPackOutput), Widen(output).c_str());
  ASSERT_TRUE(bench.Key(VK_RETURN));

  // The outcome: the table, "save report", Close.
  const HWND outcome = bench.WaitDialog(WorkbenchUnderTest::Which::Outcome);
  ASSERT_NE(outcome, nullptr);
  const HWND table = GetDlgItem(outcome, kOutcomeTable);
  std::map<std::string, std::string> kinds;
  const int rows = static_cast<int>(SendMessageW(table, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    wchar_t kind[128] = {}, file[256] = {};
    LVITEMW item{};
    item.pszText = kind;
    item.cchTextMax = 128;
    SendMessageW(table, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 1;
    item.pszText = file;
    item.cchTextMax = 256;
    SendMessageW(table, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    kinds[Narrow(file)] = Narrow(kind);
  }
  EXPECT_EQ(kinds[edited], Translate(kWbTxtOutcomeReplaced));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(outcome, kOutcomeOpenFolder)));
  WorkbenchUnderTest::Click(GetDlgItem(outcome, kOutcomeSaveReport), {4, 4});
  ASSERT_TRUE(WaitFor([&] { return fs::exists(out / "report.txt"); }));
  WorkbenchUnderTest::Click(GetDlgItem(outcome, kOutcomeOpenFolder), {4, 4});
  ASSERT_TRUE(WaitFor([&] { return script.Opened().size() == 2; }));
  PostMessageW(outcome, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(bench.DialogsGone());

  // The command line's pack of the same folder writes the same archive and
  // the same report.
  const std::string cliOutput = PathToUtf8(out / "Arch_cli.dat");
  const qm::test::ProcessRun cli =
      qm::test::RunProcess(QM_CLI_EXE, {"pack", archive, script.folder, "-o", cliOutput});
  EXPECT_EQ(cli.status, 0) << cli.err;
  EXPECT_EQ(qm::test::ReadFileBytes(output), qm::test::ReadFileBytes(cliOutput));
  const std::vector<std::uint8_t> saved = qm::test::ReadFileBytes(out / "report.txt");
  const std::string report(saved.begin(), saved.end());
  EXPECT_NE(report.find(edited), std::string::npos) << report;
}

TEST(WorkbenchWindowTest, KeyboardAloneOpensWalksTheTabOrderSelectsAndCloses) {
  const Converted converted(OutputPng);
  Script script;
  script.file = converted.archive;
  WorkbenchStart start;
  script.Into(start);
  WorkbenchUnderTest bench(start);
  ASSERT_TRUE(bench.opened());

  // Open has the focus; Enter on it chooses the archive.
  ASSERT_TRUE(bench.FocusBecomes(ui::kWbOpen));
  ASSERT_TRUE(bench.Key(VK_RETURN));
  ASSERT_TRUE(WaitFor([&] { return bench.Rows() == static_cast<int>(kSampleRows); }));

  // Tab walks the usable controls in the order of the view, round to Open.
  std::vector<int> walked;
  for (int i = 0; i < 40; ++i) {
    const int before = bench.FocusedId();
    ASSERT_TRUE(bench.Key(VK_TAB));
    ASSERT_TRUE(WaitFor([&] { return bench.FocusedId() != before; }));
    walked.push_back(bench.FocusedId());
    if (walked.back() == ui::kWbOpen) break;
  }
  std::vector<int> usable;
  for (const int id : ui::kWbTabStops) {
    if (bench.Enabled(id)) usable.push_back(id);
  }
  std::rotate(usable.begin(), usable.begin() + 1, usable.end());  // from after Open
  EXPECT_EQ(walked, usable);
  for (const int id : {ui::kWbFormatFilter, ui::kWbSearch, ui::kWbTable, ui::kWbPreview,
                       ui::kWbOutputFormat, ui::kWbLevel, ui::kWbExtractShown, ui::kWbClose}) {
    EXPECT_NE(std::find(walked.begin(), walked.end(), id), walked.end()) << id;
  }

  // The access key of the search's label; a typed pattern; Enter takes
  // the focus on to the table, whose arrows select and preview.
  ASSERT_TRUE(bench.AccessKey(L'e'));
  ASSERT_TRUE(bench.FocusBecomes(ui::kWbSearch));
  ASSERT_TRUE(bench.Key(VK_RETURN));
  ASSERT_TRUE(bench.FocusBecomes(ui::kWbTable));
  ASSERT_TRUE(bench.Key(VK_DOWN));
  ASSERT_TRUE(WaitFor([&] { return bench.Selected().size() == 1; }));
  const int first = bench.Selected().front();
  ASSERT_TRUE(bench.Key(VK_DOWN));
  ASSERT_TRUE(WaitFor([&] { return bench.Selected() == std::vector<int>{first + 1}; }));
  const std::string name = bench.Cell(first + 1, WbColumn::Files);
  EXPECT_TRUE(WaitFor([&] {
    const std::string caption = bench.Text(ui::kWbPreviewCaption);
    return !name.empty() && caption.rfind(name.substr(0, name.find(' ')), 0) == 0;
  })) << bench.Text(ui::kWbPreviewCaption);

  // The level's up-down arrows, then Escape closes the window.
  ASSERT_TRUE(bench.AccessKey(L'l'));
  ASSERT_TRUE(bench.FocusBecomes(ui::kWbLevel));
  ASSERT_TRUE(bench.Key(VK_UP));
  EXPECT_TRUE(WaitFor([&] { return bench.Text(ui::kWbLevel) == "7"; }));
  ASSERT_TRUE(bench.Key(VK_ESCAPE));
  EXPECT_TRUE(WaitFor([&] { return bench.ended(); }));
}

// Every caption of the workbench in English, with no two controls sharing
// an access key, in either language.
TEST(WorkbenchWindowTest, CaptionsInBothLanguagesHaveAnAccessKeyEachOfTheirOwn) {
  for (const Language language : {kEnglish, kSourceTexts}) {
    SCOPED_TRACE(language == kEnglish ? "en" : "ja");
    SetLanguage(language);
    std::map<wchar_t, std::string> owners;
    {
      WorkbenchUnderTest bench(WorkbenchStart{});
      ASSERT_TRUE(bench.opened());
      int captions = 0;
      for (HWND child = GetWindow(bench.window(), GW_CHILD); child;
           child = GetWindow(child, GW_HWNDNEXT)) {
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(child)) + 1, L'\0');
        GetWindowTextW(child, text.data(), static_cast<int>(text.size()));
        const std::size_t amp = text.find(L'&');
        if (amp == std::wstring::npos || amp + 1 >= text.size()) continue;
        const std::string caption = Narrow(text.c_str());
        if (language == kEnglish) {
          EXPECT_EQ(SourceTextOf(caption) == caption, false) << caption << " is not translated";
        }
        RECT area{};
        GetClientRect(child, &area);
        EXPECT_TRUE(IsWindowVisible(child) && area.right > 0 && area.bottom > 0)
            << caption << " is not shown";
        const auto [at, fresh] = owners.emplace(towlower(text[amp + 1]), caption);
        EXPECT_TRUE(fresh) << caption << " shares its key with " << at->second;
        ++captions;
      }
      EXPECT_EQ(captions, 15);  // every label and button but the arrows' own
      PostMessageW(bench.window(), WM_COMMAND, IDCANCEL, 0);
      EXPECT_TRUE(WaitFor([&] { return bench.ended(); }));
    }
  }
  SetLanguage(kSourceTexts);
}

// At the size it opens at, in either language, the table shows every
// column without scrolling across, with room for the scroll bar a long
// list adds, and the preview's row of buttons stays whole beside it; every
// cell but the last column's fits its column (the longest kind's name, a
// pixel block, and the storage words are not cut short).
TEST(WorkbenchWindowTest, EveryColumnIsInViewAtTheOpeningSizeInBothLanguages) {
  TempDir dir;
  WorkbenchStart start;
  start.archive = PathToUtf8(dir / "Arch_columns.dat");
  ASSERT_TRUE(SampleArchive().WriteTo(start.archive));
  for (const Language language : {kEnglish, kSourceTexts}) {
    SCOPED_TRACE(language == kEnglish ? "en" : "ja");
    SetLanguage(language);
    WorkbenchUnderTest bench(start);
    ASSERT_TRUE(bench.opened());
    ASSERT_TRUE(WaitFor([&] { return bench.Rows() == static_cast<int>(kSampleRows); }));
    const HWND table = bench.Item(ui::kWbTable);
    int columns = 0;
    for (int column = 0; column < ui::kWbColumnCount; ++column) {
      const int width = ListView_GetColumnWidth(table, column);
      columns += width;
      if (column + 1 == ui::kWbColumnCount) continue;
      for (int row = 0; row < bench.Rows(); ++row) {
        const std::string cell = bench.Cell(row, static_cast<WbColumn>(column));
        EXPECT_LE(TextWidthIn(table, Widen(cell)) + 12, width) << cell;
      }
    }
    RECT client{};
    GetClientRect(table, &client);
    EXPECT_LE(columns + GetSystemMetrics(SM_CXVSCROLL), client.right);
    // Where a control stands in the window's client area.
    auto placeOf = [&](HWND control) {
      RECT at{};
      GetWindowRect(control, &at);
      MapWindowPoints(nullptr, bench.window(), reinterpret_cast<POINT*>(&at), 2);
      return at;
    };
    RECT window{};
    GetClientRect(bench.window(), &window);
    const RECT tableAt = placeOf(table);
    for (const int id : {ui::kWbPreviousPicture, ui::kWbNextPicture, ui::kWbFit, ui::kWbPlay}) {
      const RECT at = placeOf(bench.Item(id));
      EXPECT_GT(at.left, tableAt.right) << TextOf(bench.Item(id));
      EXPECT_LE(at.right, window.right) << TextOf(bench.Item(id));
    }
    PostMessageW(bench.window(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitFor([&] { return bench.ended(); }));
  }
  SetLanguage(kSourceTexts);
}

// Where a picture stands in the pane: fitted it keeps its proportions and
// is never enlarged; at 1:1 it is centred where it is smaller, scrolled
// where it is larger.
TEST(WorkbenchPaintTest, FramesFitWithoutEnlargingAndScrollAt1To1) {
  struct Case {
    int width, height, paneWidth, paneHeight;
    PictureFrame fit;
  };
  const Case cases[] = {
      {100, 50, 400, 300, {150, 125, 100, 50, false}},  // smaller: as it is, centred
      {800, 200, 400, 300, {0, 100, 400, 100, true}},   // wide: the width meets the pane
      {200, 900, 400, 300, {167, 0, 66, 300, true}},    // tall: the height does
      {400, 300, 400, 300, {0, 0, 400, 300, false}},    // exactly the pane
      {5000, 1, 400, 300, {0, 149, 400, 1, true}},      // a line stays a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const PictureFrame f = FitFrame(c.width, c.height, c.paneWidth, c.paneHeight);
    EXPECT_EQ(f.x, c.fit.x);
    EXPECT_EQ(f.y, c.fit.y);
    EXPECT_EQ(f.width, c.fit.width);
    EXPECT_EQ(f.height, c.fit.height);
    EXPECT_EQ(f.scaled, c.fit.scaled);
  }
  const PictureFrame actual = ActualFrame(800, 200, 400, 300, 150, 40);
  EXPECT_EQ(actual.x, -150);  // scrolled across
  EXPECT_EQ(actual.y, 50);    // centred down: no scrolling there
  EXPECT_EQ(actual.width, 800);
  EXPECT_FALSE(actual.scaled);
}

// A smaller picture's pixel is the average of those it covers, weighted by
// their alpha: a transparent pixel's colour counts for nothing.
TEST(WorkbenchPaintTest, ScaleDownAveragesByAlpha) {
  Image32 picture(2, 2);
  ASSERT_TRUE(picture.valid());
  const std::uint8_t pixels[4][4] = {
      {200, 100, 0, 255}, {0, 100, 200, 255}, {50, 50, 50, 0}, {90, 90, 90, 0}};
  for (int i = 0; i < 4; ++i) std::memcpy(picture.row(i / 2) + (i % 2) * 4, pixels[i], 4);
  const Image32 one = ScaleDown(picture, 1, 1);
  ASSERT_TRUE(one.valid());
  const std::uint8_t* p = one.row(0);
  EXPECT_EQ(p[0], 100);
  EXPECT_EQ(p[1], 100);
  EXPECT_EQ(p[2], 100);
  EXPECT_EQ(p[3], 128);
  const Image32 same = ScaleDown(picture, 2, 1);
  ASSERT_TRUE(same.valid());
  EXPECT_EQ(same.row(0)[0], 200);  // the left column: one opaque pixel counts
  EXPECT_EQ(same.row(0)[3], 128);
}

// The top-level window of thread `thread` whose title holds `title`.
HWND ThreadWindowTitled(DWORD thread, const wchar_t* title) {
  return test::FindThreadWindow(thread, [title](HWND hwnd) {
    wchar_t text[256] = {};
    GetWindowTextW(hwnd, text, 256);
    return std::wcsstr(text, title) != nullptr;
  });
}

// The converter dialog's button opens the workbench on its source; both
// windows answer while it is open, and the workbench goes when the dialog
// is left.
TEST(WorkbenchFromConverterTest, TheButtonOpensTheSourceAndLeavingTheDialogClosesIt) {
  TempDir inputs;
  const std::string archive = PathToUtf8(inputs / "Arch_test.dat");
  ASSERT_TRUE(SampleArchive().WriteTo(archive));
  std::atomic<HWND> dialog{nullptr};
  std::atomic<DWORD> thread{0};
  std::atomic<bool> ended{false};
  WindowStart start;
  start.source = archive;
  start.onOpen = [&](void* opened, PauseGate&) {
    thread.store(GetCurrentThreadId());
    dialog.store(static_cast<HWND>(opened));
  };
  std::thread gui([&] {
    RunMainDialog(start);
    ended.store(true);
  });
  ASSERT_TRUE(WaitFor([&] { return dialog.load() != nullptr && IsWindowVisible(dialog.load()); }));
  const HWND button = GetDlgItem(dialog.load(), ui::kIdWorkbench);
  ASSERT_NE(button, nullptr);
  PostMessageW(button, BM_CLICK, 0, 0);
  HWND bench = nullptr;
  EXPECT_TRUE(WaitFor([&] {
    bench = ThreadWindowTitled(thread.load(), L"Arch_test.dat - Quillmoor");
    return bench && SendMessageW(GetDlgItem(bench, ui::kWbTable), LVM_GETITEMCOUNT, 0, 0) ==
                        static_cast<LRESULT>(kSampleRows);
  }));
  // The dialog still takes its own keys: Escape there asks whether to
  // leave; Yes closes the dialog, and the workbench with it.
  SetForegroundWindow(dialog.load());
  PostMessageW(dialog.load(), WM_COMMAND, IDCANCEL, 0);
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    box = test::FindThreadWindow(thread.load(), [&](HWND hwnd) {
      return hwnd != dialog.load() && hwnd != bench && GetDlgItem(hwnd, IDYES) != nullptr;
    });
    return box != nullptr;
  }));
  EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), Translate(kAskQuit));
  PostMessageW(box, WM_COMMAND, IDYES, 0);
  EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
  EXPECT_FALSE(bench && IsWindow(bench));
  if (!ended.load()) {
    if (bench) PostMessageW(bench, WM_COMMAND, IDCANCEL, 0);
    PostMessageW(dialog.load(), WM_COMMAND, IDCANCEL, 0);
  }
  gui.join();
}

// --browse opens the workbench alone, on the archive of the command line.
TEST(WorkbenchProgramTest, BrowseOpensTheWorkbenchOnItsArchive) {
  TempDir inputs;
  const std::string archive = PathToUtf8(inputs / "Arch_test.dat");
  ASSERT_TRUE(SampleArchive().WriteTo(archive));
  std::atomic<int> status{-1};
  std::thread program([&] {
    qm::test::ProcessOptions options;
    options.deadline = kHang;
    status.store(qm::test::RunProcess(QM_WINDOW_EXE, {"--browse", archive}, options).status);
  });
  HWND found = nullptr;
  const bool opened = WaitFor([&] {
    struct Search {
      HWND found;
    } search{nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) -> BOOL {
          wchar_t title[256] = {};
          GetWindowTextW(hwnd, title, 256);
          if (IsWindowVisible(hwnd) && std::wcsstr(title, L"Arch_test.dat - Quillmoor")) {
            reinterpret_cast<Search*>(lParam)->found = hwnd;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    found = search.found;
    return found && SendMessageW(GetDlgItem(found, ui::kWbTable), LVM_GETITEMCOUNT, 0, 0) ==
                        static_cast<LRESULT>(kSampleRows);
  });
  EXPECT_TRUE(opened);
  if (found) PostMessageW(found, WM_CLOSE, 0, 0);
  program.join();
  EXPECT_EQ(status.load(), 0);
}

}  // namespace
}  // namespace qm::win
