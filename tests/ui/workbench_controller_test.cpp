// The workbench's logic through a recording window: opening archives, the
// table's filter, search and sort, previews equal to the converted
// pictures, extraction byte for byte as a whole conversion, unpack and pack
// as the command line does them, and the controls' states.
#include "ui/workbench_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "base/utf8_path.h"
#include "codec/cb_format.h"
#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "pack/manifest.h"
#include "support/archive_builder.h"
#include "support/capture_sink.h"
#include "support/process.h"
#include "support/test_support.h"
#include "ui/recording_workbench.h"
#include "ui/workbench_texts.h"

namespace qm::ui {
namespace {

namespace fs = std::filesystem;
using qm::test::TempDir;
using test::RecordingWorkbench;
using Kind = WbPreviewShown::Kind;

// The image archive's entries, by what each test looks at.
enum : std::size_t {
  kCf,
  kMcEarly,  // paints the canvas the late frames show through their holes
  kBlock,    // coloured by the palette after kMcLate
  kMcLate,   // ten frames: more than one window of pictures
  kPalette,
  kCp,  // three pictures
  kUtf8,
  kBinary,
  kShiftJis,
  kEntries
};
constexpr std::size_t kLateFrames = 10;

Image32 Gradient(int w, int h, std::uint8_t seed) {
  Image32 img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.row(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(seed + 9 * x);
      p[1] = static_cast<std::uint8_t>(seed + 13 * y);
      p[2] = static_cast<std::uint8_t>(seed ^ (x + y));
      p[3] = static_cast<std::uint8_t>(255 - 7 * x);
    }
  }
  return img;
}

// A CB frame with every third pixel see-through when `holes`.
std::vector<std::uint8_t> CbFrame(int w, int h, std::uint8_t seed, bool holes) {
  std::vector<CbRgb> colours(16);
  for (int i = 0; i < 16; ++i) {
    colours[i] = {static_cast<std::uint8_t>(seed * 5 + i), static_cast<std::uint8_t>(17 * i),
                  static_cast<std::uint8_t>(seed)};
  }
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(w * h));
  for (std::size_t i = 0; i < indices.size(); ++i) {
    indices[i] =
        holes && i % 3 == 0 ? cb::kTransparent : static_cast<std::uint8_t>((i * seed) % 16);
  }
  return EncodeCB(w, h, colours, indices);
}

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

SparseBytes ImageArchive() {
  std::vector<ImageEntrySpec> e(kEntries);
  e[kCf] = ImageEntrySpec::Stored(EncodeCF(Gradient(12, 6, 3)));
  e[kMcEarly] = ImageEntrySpec::Compressed(EncodeMC({CbFrame(30, 16, 2, false)}));
  std::vector<std::vector<std::uint8_t>> frames(3, std::vector<std::uint8_t>(6 * 4));
  for (std::size_t k = 0; k < frames.size(); ++k) {
    for (std::size_t i = 0; i < frames[k].size(); ++i) {
      frames[k][i] = static_cast<std::uint8_t>(40 * k + 3 * i);
    }
  }
  e[kBlock] = ImageEntrySpec::Stored(MakePixelBlock(6, 4, frames));
  std::vector<std::vector<std::uint8_t>> late;
  for (std::size_t k = 0; k < kLateFrames; ++k) {
    late.push_back(CbFrame(8 + static_cast<int>(k), 6, static_cast<std::uint8_t>(k + 3), true));
  }
  e[kMcLate] = ImageEntrySpec::Stored(EncodeMC(late));
  std::vector<std::array<std::uint8_t, 3>> bgr(256);
  for (int i = 0; i < 256; ++i) {
    bgr[i] = {static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(3 * i),
              static_cast<std::uint8_t>(i ^ 0x5A)};
  }
  e[kPalette] = ImageEntrySpec::Stored(MakePalette(bgr));
  std::vector<Image32> set;
  for (std::uint8_t seed : {60, 70, 80}) set.push_back(Gradient(5, 4, seed));
  e[kCp] = ImageEntrySpec::Compressed(MakeCP(5, 4, set));
  e[kUtf8] = ImageEntrySpec::Stored(Bytes("dialogue \xE3\x81\x82\n\tsecond line\n"));
  e[kBinary] = ImageEntrySpec::Stored({0x00, 0x01, 0x02, 0xFE, 0x41, 0x00, 0x7F});
  e[kShiftJis] = ImageEntrySpec::Stored(Bytes("\x82\xA0\x82\xA2 \xB1\xB2 text\n"));
  ImageArchiveBuilder builder;
  builder.AddGroup(std::move(e));
  return builder.Build();
}

const std::vector<std::vector<std::uint8_t>> kClips = {Bytes("OggS the first clip"),
                                                       Bytes("RIFF....WAVE a second")};

SparseBytes VoiceArchive() {
  VoiceArchiveBuilder voice;
  for (const auto& clip : kClips) voice.AddClip(clip);
  return voice.Build();
}

std::string Number(std::uint32_t n, const char* ext) {
  char name[24];
  std::snprintf(name, sizeof name, "%08x%s", n, ext);
  return name;
}

std::vector<std::uint8_t> PixelsOf(const Image32& image) {
  return {image.pixels(), image.pixels() + image.byteSize()};
}

// An archive written out, and the window's logic with it open and read.
struct Bench {
  TempDir dir;
  std::string archive;
  RecordingWorkbench view;
  std::unique_ptr<WorkbenchController> logic = std::make_unique<WorkbenchController>(view);

  Bench(const SparseBytes& bytes, const std::string& name) : archive(PathToUtf8(dir / name)) {
    EXPECT_TRUE(bytes.WriteTo(archive));
    logic->OnInit(archive);
    EXPECT_TRUE(view.Pump(*logic, [&] { return logic->AllRowsRead(); }));
  }
  // The offset of an entry, wherever its row stands now.
  std::uint32_t OffsetOf(std::size_t entry) const {
    for (std::size_t row = 0; row < logic->RowCount(); ++row) {
      if (logic->CellText(row, WbColumn::Index) == std::to_string(entry + 1)) {
        return static_cast<std::uint32_t>(
            std::stoul(logic->CellText(row, WbColumn::Offset), 0, 16));
      }
    }
    ADD_FAILURE() << "no row for entry " << entry;
    return 0;
  }
  // Selects one row and waits for its preview.
  void Select(std::size_t row) {
    logic->OnSelectionChanged({row}, static_cast<std::ptrdiff_t>(row));
    WaitForPreview();
  }
  void WaitForPreview() {
    EXPECT_TRUE(view.Pump(*logic, [&] { return view.LastPreview().kind != Kind::Busy; }));
  }
  void Step(int step) {
    logic->OnStepPicture(step);
    WaitForPreview();
  }
  // The job started last, run to its end.
  void Finish() {
    EXPECT_TRUE(view.Pump(*logic, [&] { return !logic->JobRunning(); }));
  }
  std::string Caption() const { return view.Text(kWbPreviewCaption); }
};

std::vector<std::string> Column(const WorkbenchController& logic, WbColumn column) {
  std::vector<std::string> cells;
  for (std::size_t row = 0; row < logic.RowCount(); ++row)
    cells.push_back(logic.CellText(row, column));
  return cells;
}

TEST(WorkbenchOpen, ArchivesFillTheTableAndWhatCannotBeReadSaysWhy) {
  Bench image(ImageArchive(), "Arch1.dat");
  EXPECT_EQ(image.logic->RowCount(), std::size_t{kEntries});
  EXPECT_EQ(image.view.rowCount, std::size_t{kEntries});
  EXPECT_EQ(image.logic->mode(), WbMode::Read);
  EXPECT_EQ(image.view.Text(kWbArchive), image.archive);
  EXPECT_EQ(image.logic->Title(), "Arch1.dat - Quillmoor Converter");
  EXPECT_TRUE(image.view.boxes.empty());
  // The filter offers every format, then each one present in first-seen order.
  EXPECT_EQ(image.view.choices[kWbFormatFilter],
            (std::vector<std::string>{kWbTxtEveryFormat, "CF", "MC", kWbWordPixelBlock,
                                      kWbWordPalette, "CP", kWbWordRaw}));
  // A row as `list` words it: the first file and how many more.
  EXPECT_EQ(image.logic->CellText(kMcLate, WbColumn::Index), "4");
  EXPECT_EQ(image.logic->CellText(kMcLate, WbColumn::Files),
            Number(image.OffsetOf(kMcLate), ".png") + " +9");
  EXPECT_EQ(image.logic->CellText(kCf, WbColumn::Dimensions),
            "12\xC3\x97"
            "6");
  EXPECT_EQ(image.logic->CellText(kBlock, WbColumn::Files), "");
  // `list`'s words in the window's language.
  EXPECT_EQ(image.logic->CellText(kUtf8, WbColumn::Storage), kWbWordStored);
  EXPECT_EQ(image.logic->CellText(kCp, WbColumn::Storage), kWbWordCompressed);
  EXPECT_EQ(image.logic->CellText(kBlock, WbColumn::Format), kWbWordPixelBlock);

  // Another output format reads the archive again, and the rows name its
  // files, with the table as it was.
  image.logic->OnOutputFormat(OutputBmp);
  EXPECT_TRUE(image.view.Pump(*image.logic, [&] { return image.logic->AllRowsRead(); }));
  EXPECT_EQ(image.view.Text(kWbArchive), image.archive);
  EXPECT_EQ(image.logic->RowCount(), std::size_t{kEntries});
  EXPECT_EQ(image.logic->CellText(kMcLate, WbColumn::Files),
            Number(image.OffsetOf(kMcLate), ".bmp") + " +9");
  EXPECT_TRUE(image.view.boxes.empty());

  Bench voice(VoiceArchive(), "Voice1.dat");
  EXPECT_EQ(Column(*voice.logic, WbColumn::Format), (std::vector<std::string>{"ogg", "wav"}));
  EXPECT_EQ(voice.logic->CellText(1, WbColumn::Files), Number(voice.OffsetOf(1), ".wav"));

  // A file named as an archive that lists nothing is most likely not one
  // of the game's: said so.
  TempDir dir;
  SparseBytes junk;
  junk.Put(0, std::vector<std::uint8_t>(64, 'A'));
  {
    ASSERT_TRUE(junk.WriteTo(PathToUtf8(dir / "Arch9.dat")));
    RecordingWorkbench view;
    WorkbenchController logic(view);
    logic.OnInit(PathToUtf8(dir / "Arch9.dat"));
    ASSERT_TRUE(view.Pump(logic, [&] { return !view.boxes.empty(); }));
    EXPECT_EQ(view.boxes[0].text, kWbTxtNoEntries);
    EXPECT_EQ(view.Text(kWbStatus), kWbTxtNoEntries);
    EXPECT_EQ(logic.RowCount(), 0u);
    EXPECT_TRUE(logic.AllRowsRead());
  }
  // One that is not there, and a name no reader takes: a box and the
  // status line say why, and nothing is open.
  const std::string other = PathToUtf8(dir / "Other.dat");
  ASSERT_TRUE(junk.WriteTo(other));
  for (const std::string& path : {PathToUtf8(dir / "Arch_missing.dat"), other}) {
    SCOPED_TRACE(path);
    RecordingWorkbench view;
    WorkbenchController logic(view);
    logic.OnInit(path);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_NE(view.boxes[0].text.find(path), std::string::npos) << view.boxes[0].text;
    EXPECT_EQ(view.boxes[0].icon, BoxIcon::Warning);
    EXPECT_EQ(view.Text(kWbStatus), view.boxes[0].text);
    EXPECT_EQ(logic.mode(), WbMode::Empty);
    EXPECT_EQ(logic.RowCount(), 0u);
    EXPECT_FALSE(view.IsEnabled(kWbTable));
    EXPECT_EQ(view.Text(kWbArchive), kWbTxtNoArchive);
  }
}

TEST(WorkbenchTable, FilterSearchAndSortKeepTheSelectionByEntry) {
  Bench b(ImageArchive(), "Arch1.dat");
  WorkbenchController& logic = *b.logic;
  auto entriesOf = [&](const std::vector<std::size_t>& rows) {
    std::set<std::size_t> entries;
    for (std::size_t row : rows)
      entries.insert(std::stoul(logic.CellText(row, WbColumn::Index)) - 1);
    return entries;
  };
  auto shownEntries = [&] {
    std::vector<std::size_t> rows(logic.RowCount());
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k] = k;
    return entriesOf(rows);
  };

  logic.OnFormatFilter(6);  // raw
  EXPECT_EQ(shownEntries(), (std::set<std::size_t>{kUtf8, kBinary, kShiftJis}));
  EXPECT_EQ(b.view.rowCount, 3u);
  EXPECT_NE(b.view.Text(kWbStatus).find("3"), std::string::npos) << b.view.Text(kWbStatus);
  logic.OnSelectionChanged({0, 2}, 2);  // the UTF-8 and the Shift-JIS entries
  logic.OnFormatFilter(0);
  EXPECT_EQ(entriesOf(b.view.selectedRows), (std::set<std::size_t>{kUtf8, kShiftJis}));
  EXPECT_EQ(b.view.currentRow, static_cast<std::ptrdiff_t>(kShiftJis));

  // Numeric columns sort as numbers; ties keep conversion order both ways.
  logic.OnSort(WbColumn::Size);
  EXPECT_EQ(b.view.sortColumn, WbColumn::Size);
  EXPECT_TRUE(b.view.sortAscending);
  const auto sizes = Column(logic, WbColumn::Size);
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end(), [](const auto& x, const auto& y) {
    return std::stoul(x) < std::stoul(y);
  }));
  EXPECT_EQ(entriesOf(b.view.selectedRows), (std::set<std::size_t>{kUtf8, kShiftJis}));
  for (bool ascending : {true, false}) {
    logic.OnSort(WbColumn::Format);
    EXPECT_EQ(b.view.sortAscending, ascending);
    const auto formats = Column(logic, WbColumn::Format);
    const auto indexes = Column(logic, WbColumn::Index);
    for (std::size_t row = 1; row < formats.size(); ++row) {
      EXPECT_TRUE(ascending ? formats[row - 1] <= formats[row] : formats[row - 1] >= formats[row]);
      if (formats[row - 1] == formats[row]) {
        EXPECT_LT(std::stoul(indexes[row - 1]), std::stoul(indexes[row])) << formats[row];
      }
    }
    EXPECT_EQ(entriesOf(b.view.selectedRows), (std::set<std::size_t>{kUtf8, kShiftJis}));
  }

  // A plain text matches a name that holds it, in any case of ASCII
  // letters; * and ? make a whole-name pattern, case kept. A block's frames
  // belong to it and to their palette.
  struct Case {
    std::string search;
    std::set<std::size_t> entries;
  };
  const std::vector<Case> cases = {
      {"PNG", {kCf, kMcEarly, kBlock, kMcLate, kPalette, kCp}},
      {Number(b.OffsetOf(kMcLate) + 9, ".png").substr(4), {kMcLate}},
      {"*.PNG", {}},
      {"????????", {kUtf8, kBinary, kShiftJis}},
      {Number(b.OffsetOf(kBlock) + 2, ".p?g"), {kBlock, kPalette}},
      {"", {kCf, kMcEarly, kBlock, kMcLate, kPalette, kCp, kUtf8, kBinary, kShiftJis}},
  };
  for (const Case& c : cases) {
    logic.OnSearch(c.search);
    EXPECT_EQ(shownEntries(), c.entries) << c.search;
  }
  // The selection hidden by the search comes back with the rows.
  logic.OnSearch("PNG");
  EXPECT_TRUE(b.view.selectedRows.empty());
  EXPECT_FALSE(b.view.IsEnabled(kWbExtractSelected));
  logic.OnSearch("");
  EXPECT_EQ(entriesOf(b.view.selectedRows), (std::set<std::size_t>{kUtf8, kShiftJis}));
  EXPECT_TRUE(b.view.IsEnabled(kWbExtractSelected));
}

TEST(WorkbenchPreview, EntriesShowAsTheConversionWritesThem) {
  const SparseBytes archive = ImageArchive();
  qm::test::CaptureSink sink;
  qm::test::TestJob whole;
  whole.job.output = &sink;
  ASSERT_EQ(whole.Run(archive, "Arch1.dat"), JOB_DONE);
  std::map<std::string, std::vector<std::uint8_t>> converted;
  for (const auto& c : sink.saved) converted[c.name] = c.pixels;

  Bench b(archive, "Arch1.dat");
  struct Case {
    std::size_t entry;
    std::size_t steps;     // pictures stepped forward
    std::uint32_t number;  // added to the offset of the entry that names the files
    std::size_t count;
  };
  const Case cases[] = {
      {kMcLate, kLateFrames - 1, kLateFrames - 1, kLateFrames},  // over the canvas, past a window
      {kBlock, 2, 2, 3},                                         // coloured by the palette after it
      {kPalette, 0, 0, 3},
      {kCp, 2, 2, 3},  // the set's third picture
      {kCf, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entry);
    b.Select(c.entry);
    for (std::size_t k = 0; k < c.steps; ++k) b.Step(+1);
    EXPECT_EQ(b.view.IsEnabled(kWbNextPicture), c.count > 1 && c.steps + 1 < c.count);
    EXPECT_EQ(b.view.IsEnabled(kWbPreviousPicture), c.steps > 0);
    const std::string name =
        Number(b.OffsetOf(c.entry == kPalette ? std::size_t{kBlock} : c.entry) + c.number, ".png");
    EXPECT_EQ(b.Caption(),
              name + " (" + std::to_string(c.steps + 1) + "/" + std::to_string(c.count) + ")");
    const WbPreviewShown& shown = b.view.LastPreview();
    ASSERT_EQ(shown.kind, Kind::Picture);
    ASSERT_TRUE(converted.count(name)) << name;
    EXPECT_EQ(PixelsOf(*shown.picture), converted.at(name)) << name;
  }
  // Stepping back into the first window of a long sequence.
  b.Select(kMcLate);
  for (std::size_t k = 0; k < kLateFrames; ++k) b.Step(+1);
  for (std::size_t k = 0; k < kLateFrames - 2; ++k) b.Step(-1);
  const std::string second = Number(b.OffsetOf(kMcLate) + 1, ".png");
  EXPECT_EQ(PixelsOf(*b.view.LastPreview().picture), converted.at(second));
  b.logic->OnFit(false);
  EXPECT_FALSE(b.view.LastPreview().fit);

  // Raw entries: text decoded for display, or the bytes in hex.
  b.Select(kUtf8);
  EXPECT_EQ(b.view.LastPreview().kind, Kind::Text);
  EXPECT_EQ(b.view.LastPreview().text, "dialogue \xE3\x81\x82\n\tsecond line\n");
  b.Select(kShiftJis);
  EXPECT_EQ(b.view.LastPreview().kind, Kind::Text);
  EXPECT_EQ(b.view.LastPreview().text,
            "\xE3\x81\x82\xE3\x81\x84 \xEF\xBD\xB1\xEF\xBD\xB2 text\n");  // あい ｱｲ
  b.Select(kBinary);
  EXPECT_EQ(b.view.LastPreview().kind, Kind::Hex);
  EXPECT_EQ(b.view.LastPreview().text.rfind("00000000  00 01 02 fe 41 00 7f", 0), 0u)
      << b.view.LastPreview().text;
  EXPECT_FALSE(b.view.IsEnabled(kWbPlay));
  // Nothing selected, nothing shown.
  b.logic->OnSelectionChanged({}, -1);
  EXPECT_EQ(b.view.LastPreview().kind, Kind::Nothing);
}

TEST(WorkbenchPreview, PlayWritesTheClipIntoAFolderRemovedAtTheEnd) {
  std::string folder;
  {
    Bench b(VoiceArchive(), "Voice1.dat");
    b.Select(1);
    EXPECT_EQ(b.view.LastPreview().kind, Kind::Clip);
    EXPECT_NE(b.view.LastPreview().text.find("wav"), std::string::npos);
    ASSERT_TRUE(b.view.IsEnabled(kWbPlay));
    b.logic->OnPlay();
    ASSERT_EQ(b.view.opened.size(), 1u);
    folder = b.logic->PlayFolder();
    EXPECT_EQ(b.view.opened[0], PathToUtf8(PathFromUtf8(folder) / Number(b.OffsetOf(1), ".wav")));
    EXPECT_EQ(qm::test::ReadFileBytes(PathFromUtf8(b.view.opened[0])), kClips[1]);
    EXPECT_TRUE(b.view.boxes.empty());
    // A system that cannot play it is said so.
    b.view.openWorks = [](const std::string&) { return false; };
    b.logic->OnPlay();
    EXPECT_EQ(b.view.boxes.size(), 1u);
  }
  EXPECT_FALSE(fs::exists(PathFromUtf8(folder)));
}

// An entry a conversion stops at: its preview and every later one say so,
// as does the status line.
TEST(WorkbenchPreview, AnEntryThatStopsTheConversionSaysWhy) {
  std::vector<std::uint8_t> broken = EncodeMC({CbFrame(16, 8, 4, false)});
  broken.resize(broken.size() / 2);
  ImageArchiveBuilder builder;
  builder.AddGroup({ImageEntrySpec::Stored(EncodeCF(Gradient(4, 4, 1))),
                    ImageEntrySpec::Stored(broken),
                    ImageEntrySpec::Stored(EncodeCF(Gradient(4, 4, 2)))});
  Bench b(builder.Build(), "Arch1.dat");
  EXPECT_NE(b.view.Text(kWbStatus).find(FormatLine(kWbFmtStopsAt, std::size_t{2}, "")),
            std::string::npos)
      << b.view.Text(kWbStatus);
  b.Select(1);
  EXPECT_EQ(b.view.LastPreview().kind, Kind::Message);
  EXPECT_EQ(b.view.LastPreview().text.rfind(FormatLine(kWbFmtStopsHere, ""), 0), 0u)
      << b.view.LastPreview().text;
  b.Select(2);
  EXPECT_EQ(b.view.LastPreview().kind, Kind::Message);
  EXPECT_EQ(b.view.LastPreview().text.rfind(FormatLine(kWbFmtStopsBefore, std::size_t{2}, ""), 0),
            0u)
      << b.view.LastPreview().text;
  b.Select(0);
  EXPECT_EQ(b.view.LastPreview().kind, Kind::Picture);
}

// The files a whole conversion writes, by name.
std::map<std::string, std::vector<std::uint8_t>> FilesIn(const fs::path& dir) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& item : fs::directory_iterator(dir)) {
    const std::string name = PathToUtf8(item.path().filename());
    if (qm::test::IsRunLock(name)) continue;
    files[name] = qm::test::ReadFileBytes(item.path());
  }
  return files;
}

TEST(WorkbenchExtract, ChosenEntriesGiveTheWholeConversionsFilesAndNothingElse) {
  struct Selection {
    std::string archive;
    std::vector<std::size_t> rows;
    std::vector<std::pair<std::size_t, std::size_t>> files;  // entry naming them, count
    bool shown = false;  // extract what the filter shows (raw) instead
  };
  const Selection selections[] = {
      {"Arch1.dat", {kMcLate}, {{kMcLate, kLateFrames}}},
      {"Arch1.dat", {kBlock}, {{kBlock, 3}}},
      {"Arch1.dat", {kCp}, {{kCp, 3}}},
      {"Arch1.dat", {kUtf8}, {{kUtf8, 1}}},
      {"Arch1.dat", {kCf, kPalette}, {{kCf, 1}, {kBlock, 3}}},
      {"Arch1.dat", {}, {{kUtf8, 1}, {kBinary, 1}, {kShiftJis, 1}}, true},
      {"Voice1.dat", {1}, {{1, 1}}},
  };
  std::map<std::string, std::unique_ptr<Bench>> benches;
  std::map<std::string, std::map<std::string, std::vector<std::uint8_t>>> wholes;
  for (const char* name : {"Arch1.dat", "Voice1.dat"}) {
    const SparseBytes bytes = name[0] == 'A' ? ImageArchive() : VoiceArchive();
    qm::test::TestJob whole(OutputPng, 6);
    ASSERT_EQ(whole.Run(bytes, name), JOB_DONE);
    wholes[name] = FilesIn(whole.dir.path());
    benches[name] = std::make_unique<Bench>(bytes, name);
  }
  for (const Selection& s : selections) {
    SCOPED_TRACE(testing::Message() << s.archive << " row " << (s.rows.empty() ? 99 : s.rows[0]));
    Bench& b = *benches[s.archive];
    TempDir out;
    b.view.folderScript.push_back(PathToUtf8(out.path()));
    b.view.boxes.clear();
    if (s.shown) {
      b.logic->OnFormatFilter(6);  // raw
      b.logic->OnExtractShown();
    } else {
      b.logic->OnSelectionChanged(s.rows, static_cast<std::ptrdiff_t>(s.rows.back()));
      b.logic->OnExtractSelected();
    }
    ASSERT_TRUE(b.logic->JobRunning());
    b.Finish();
    if (s.shown) b.logic->OnFormatFilter(0);
    std::set<std::string> expected;
    for (const auto& [entry, count] : s.files) {
      const bool voice = s.archive[0] == 'V';
      const bool raw = entry >= kUtf8 && !voice;
      for (std::size_t k = 0; k < count; ++k) {
        expected.insert(Number(b.OffsetOf(entry) + static_cast<std::uint32_t>(k), voice ? ".wav"
                                                                                  : raw ? ""
                                                                                        : ".png"));
      }
    }
    const auto files = FilesIn(out.path());
    std::set<std::string> names;
    for (const auto& [name, bytes] : files) {
      names.insert(name);
      ASSERT_TRUE(wholes[s.archive].count(name)) << name;
      EXPECT_EQ(bytes, wholes[s.archive].at(name)) << name;
    }
    EXPECT_EQ(names, expected);
    ASSERT_EQ(b.view.boxes.size(), 1u);
    EXPECT_EQ(b.view.boxes[0].icon, BoxIcon::Information);
    EXPECT_NE(b.view.boxes[0].text.find(std::to_string(expected.size())), std::string::npos)
        << b.view.boxes[0].text;
  }
}

// A file that cannot be written: the box lists the log's line for it, as
// the converter's log gives it, and counts what was written.
TEST(WorkbenchExtract, FilesNotWrittenAreListedAsTheLogSaysThem) {
  Bench b(ImageArchive(), "Arch1.dat");
  TempDir out;
  const std::string blocked = Number(b.OffsetOf(kCf), ".png");
  fs::create_directory(out / blocked);
  b.view.folderScript.push_back(PathToUtf8(out.path()));
  b.logic->OnSelectionChanged({kCf, kCp}, kCp);
  b.logic->OnExtractSelected();
  b.Finish();
  ASSERT_EQ(b.view.boxes.size(), 1u);
  const std::string& text = b.view.boxes[0].text;
  EXPECT_EQ(b.view.boxes[0].icon, BoxIcon::Warning);
  EXPECT_NE(text.find(FormatLine(kWbFmtExtracted, 3u)), std::string::npos) << text;
  EXPECT_NE(text.find(FormatLine(kWbFmtNotExtracted, 1u)), std::string::npos) << text;
  EXPECT_NE(text.find(FormatLine(kLogWriteFailed, blocked.c_str())), std::string::npos) << text;
  EXPECT_EQ(text.find(FormatLine(kLogWritten, Number(b.OffsetOf(kCp), ".png").c_str())),
            std::string::npos)
      << text;
  EXPECT_TRUE(fs::is_directory(out / blocked));
}

// Two small pictures, then a long run of larger ones that take the reader
// a while to decode: an abort as the first file is written lands while the
// conversion still runs.
SparseBytes LongArchive() {
  std::vector<ImageEntrySpec> e;
  for (std::uint8_t k = 0; k < 2; ++k)
    e.push_back(ImageEntrySpec::Stored(EncodeCF(Gradient(8, 4, k))));
  for (std::uint8_t k = 0; k < 48; ++k) {
    e.push_back(ImageEntrySpec::Stored(EncodeCF(Gradient(256, 192, k))));
  }
  ImageArchiveBuilder builder;
  builder.AddGroup(std::move(e));
  return builder.Build();
}

TEST(WorkbenchExtract, AbortAndCloseMidRunLeaveNoHalfFile) {
  const SparseBytes archive = LongArchive();
  qm::test::TestJob whole(OutputPng, 6);
  ASSERT_EQ(whole.Run(archive, "Arch1.dat"), JOB_DONE);
  const auto all = FilesIn(whole.dir.path());

  Bench b(archive, "Arch1.dat");
  TempDir out;
  b.view.folderScript.push_back(PathToUtf8(out.path()));
  // The first two entries chosen: the rest are decoded, not written. The
  // abort comes at the job's first wake-up, as a click while it runs: the
  // job's thread is held there until the abort is in, so a fast run cannot
  // end first.
  b.logic->OnSelectionChanged({0, 1}, 1);
  b.WaitForPreview();
  std::mutex held;
  std::condition_variable changed;
  bool told = false;
  bool aborted = false;
  const std::thread::id window = std::this_thread::get_id();
  b.view.onWake = [&] {
    if (std::this_thread::get_id() == window) return;
    std::unique_lock lock(held);
    if (told) return;
    told = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return aborted; });
  };
  b.logic->OnExtractSelected();
  {
    std::unique_lock lock(held);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return told; }));
  }
  ASSERT_TRUE(b.logic->JobRunning());
  b.logic->OnAbort();
  {
    std::lock_guard lock(held);
    aborted = true;
  }
  changed.notify_all();
  b.Finish();
  b.view.onWake = nullptr;
  ASSERT_EQ(b.view.boxes.size(), 1u);
  EXPECT_EQ(b.view.boxes[0].text.rfind(kWbTxtExtractAborted, 0), 0u) << b.view.boxes[0].text;
  EXPECT_EQ(b.view.boxes[0].icon, BoxIcon::Warning);
  EXPECT_TRUE(qm::test::TempFilesIn(out.path()).empty());
  const auto files = FilesIn(out.path());
  EXPECT_LE(files.size(), 2u);
  for (const auto& [name, bytes] : files) EXPECT_EQ(bytes, all.at(name)) << name;

  // A window closed during a run: asked first, then the job is stopped and
  // joined with the logic, and what it leaves is whole.
  TempDir closed;
  b.view.folderScript.push_back(PathToUtf8(closed.path()));
  b.logic->OnExtractShown();
  ASSERT_TRUE(b.logic->JobRunning());
  b.logic->OnClose();  // answered No
  EXPECT_FALSE(b.view.closed);
  EXPECT_EQ(b.view.boxes.back().buttons, BoxButtons::YesNo);
  b.view.answers.push_back(BoxAnswer::Yes);
  b.logic->OnClose();
  EXPECT_TRUE(b.view.closed);
  b.logic.reset();
  EXPECT_TRUE(qm::test::TempFilesIn(closed.path()).empty());
  for (const auto& [name, bytes] : FilesIn(closed.path())) EXPECT_EQ(bytes, all.at(name)) << name;
}

qm::test::ProcessRun Cli(const std::vector<std::string>& args) {
  qm::test::ProcessOptions options;
  options.environment = {"QUILLMOOR_LANG=C"};
  return qm::test::RunProcess(qm::test::CliProgram(), args, options);
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    lines.push_back(text.substr(from, at - from));
  }
  return lines;
}

// The translator's round through the window: unpack gives what
// `convert --manifest` gives, and pack what `pack` gives, archive and report.
TEST(WorkbenchRound, UnpackAndPackWriteWhatTheCommandLineWrites) {
  Bench b(ImageArchive(), "Arch1.dat");
  TempDir work;
  const fs::path unpacked = work / "unpacked";
  const fs::path byCli = work / "cli";
  fs::create_directory(unpacked);
  b.view.folderScript.push_back(PathToUtf8(unpacked));
  b.logic->OnUnpack();
  b.Finish();
  EXPECT_TRUE(b.view.boxes.empty()) << b.view.boxes[0].text;
  ASSERT_EQ(b.view.opened, std::vector<std::string>{PathToUtf8(unpacked)});
  const qm::test::ProcessRun convert =
      Cli({"convert", b.archive, "-o", PathToUtf8(byCli), "--manifest"});
  ASSERT_EQ(convert.status, 0) << convert.err;
  const auto files = FilesIn(unpacked);
  EXPECT_TRUE(files.count(kManifestName));
  EXPECT_EQ(files, FilesIn(byCli));

  // A translated line, longer than the original: the entries after it move.
  {
    const std::string text = "a translated line, rather longer than the one it replaces\n";
    std::FILE* f = std::fopen(PathToUtf8(unpacked / Number(b.OffsetOf(kUtf8), "")).c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  const fs::path output = work / "new" / "Arch1.dat";
  fs::create_directory(output.parent_path());
  const std::string cliReport = PathToUtf8(work / "cli-report.json");
  const qm::test::ProcessRun pack = Cli(
      {"pack", b.archive, PathToUtf8(unpacked), "-o", PathToUtf8(output), "--report", cliReport});
  ASSERT_EQ(pack.status, 0) << pack.err;
  // Kept aside (not read: it is an archive of some hundreds of MiB, most
  // of them a hole), for the window's pack to write the same name again.
  const fs::path cliArchive = work / "cli-Arch1.dat";
  fs::rename(output, cliArchive);
  const auto cliJson = qm::test::ReadFileBytes(PathFromUtf8(cliReport));

  WbPackRequest request;
  request.original = b.archive;
  request.folder = PathToUtf8(unpacked);
  request.output = PathToUtf8(output);
  b.view.packScript.push_back(request);
  b.logic->OnPack();
  ASSERT_EQ(b.view.packAsked.size(), 1u);
  EXPECT_EQ(b.view.packAsked[0].original, b.archive);           // the archive open
  EXPECT_EQ(b.view.packAsked[0].folder, PathToUtf8(unpacked));  // the last folder
  b.Finish();
  ASSERT_EQ(b.view.outcomes.size(), 1u);
  const WbPackOutcome& outcome = b.view.outcomes[0];
  EXPECT_TRUE(outcome.written);
  EXPECT_TRUE(qm::test::SameFileBytes(output, cliArchive));
  std::map<WbOutcomeRow::Kind, std::set<std::string>> rows;
  for (const WbOutcomeRow& row : outcome.rows) rows[row.kind].insert(row.file);
  EXPECT_EQ(rows[WbOutcomeRow::Kind::Replaced],
            std::set<std::string>{Number(b.OffsetOf(kUtf8), "")});
  EXPECT_TRUE(rows[WbOutcomeRow::Kind::Moved].count(Number(b.OffsetOf(kShiftJis), "")));
  EXPECT_TRUE(rows[WbOutcomeRow::Kind::Unchanged].count(Number(b.OffsetOf(kCf), ".png")));
  EXPECT_TRUE(rows[WbOutcomeRow::Kind::Refused].empty());
  const auto cliLines = LinesOf(pack.err);
  ASSERT_FALSE(cliLines.empty());
  EXPECT_NE(outcome.summary.find(cliLines.back()), std::string::npos) << outcome.summary;

  // The report saved as the command line's lines, or its JSON document.
  const fs::path text = work / "report.txt", json = work / "report.json";
  b.view.saveScript = {PathToUtf8(text), PathToUtf8(json)};
  b.logic->OnSavePackReport();
  b.logic->OnSavePackReport();
  EXPECT_EQ(b.view.saveFilters.size(), 2u);
  const auto saved = qm::test::ReadFileBytes(text);
  EXPECT_EQ(LinesOf(std::string(saved.begin(), saved.end())), cliLines);
  EXPECT_EQ(qm::test::ReadFileBytes(json), cliJson);
  b.logic->OnOpenPackFolder();
  EXPECT_EQ(b.view.opened.back(), PathToUtf8(output.parent_path()));
}

TEST(WorkbenchKeyboard, TabOrderAndTheControlsUsableInEachState) {
  auto usable = [](const RecordingWorkbench& view) {
    std::vector<int> ids;
    for (int id : kWbTabStops) {
      if (view.IsEnabled(id)) ids.push_back(id);
    }
    return ids;
  };
  {
    RecordingWorkbench view;
    WorkbenchController logic(view);
    view.focused = kWbTable;
    logic.OnInit();
    EXPECT_EQ(usable(view),
              (std::vector<int>{kWbOpen, kWbFit, kWbOutputFormat, kWbLevel, kWbPack, kWbClose}));
    // The focus left the table for the next usable control, round past the end.
    EXPECT_EQ(view.focused, kWbFit);
    EXPECT_EQ(view.chosenChoice[kWbOutputFormat], 0);
    EXPECT_EQ(view.values[kWbLevel], 6);
    EXPECT_TRUE(view.checked[kWbFit]);
  }
  Bench b(ImageArchive(), "Arch1.dat");
  b.Select(kMcLate);
  EXPECT_EQ(usable(b.view),
            (std::vector<int>{kWbOpen, kWbFormatFilter, kWbSearch, kWbTable, kWbPreview,
                              kWbNextPicture, kWbFit, kWbOutputFormat, kWbLevel, kWbExtractSelected,
                              kWbExtractShown, kWbUnpack, kWbPack, kWbClose}));
  // During a job: browsing goes on; what starts or changes one waits. The
  // focus on the button just pressed goes to the next usable control.
  TempDir out;
  b.view.folderScript.push_back(PathToUtf8(out.path()));
  b.view.focused = kWbExtractShown;
  b.logic->OnExtractShown();
  EXPECT_EQ(b.logic->mode(), WbMode::Job);
  EXPECT_EQ(usable(b.view), (std::vector<int>{kWbFormatFilter, kWbSearch, kWbTable, kWbPreview,
                                              kWbNextPicture, kWbFit, kWbAbort, kWbClose}));
  EXPECT_EQ(b.view.focused, kWbAbort);
  b.Finish();
  EXPECT_EQ(b.logic->mode(), WbMode::Read);
  EXPECT_FALSE(b.view.IsEnabled(kWbAbort));
  EXPECT_EQ(b.view.focused, kWbClose);
  // The modes as the logic states them, for every window's own checks.
  EXPECT_TRUE(WbUsableIn(kWbPack, WbMode::Empty));
  EXPECT_FALSE(WbUsableIn(kWbUnpack, WbMode::Empty));
  EXPECT_TRUE(WbUsableIn(kWbExtractSelected, WbMode::Reading));
  EXPECT_FALSE(WbUsableIn(kWbOpen, WbMode::Job));
}

}  // namespace
}  // namespace qm::ui
