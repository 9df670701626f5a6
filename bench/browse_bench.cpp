// The entry table and the preview on a generated image archive of 5,000
// entries of every kind: the time to the first rows, to all of them (the
// pass that keeps decoder states), and to the preview of random entries
// after the pass and before it. Figures only; nothing is asserted.
//   browse-bench [ENTRIES] [FOLDER]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "browse/archive_browser.h"
#include "codec/cb_format.h"
#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "recording_workbench.h"
#include "support/archive_builder.h"
#include "ui/workbench_controller.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Ten entries that repeat in this order: three CF, a CX, a CP set of three,
// two MC containers of three frames with transparent holes, a pixel block of
// two frames and the palette that colours it, and a raw entry.
std::vector<qm::ImageEntrySpec> Cycle(std::uint32_t seed) {
  using qm::ImageEntrySpec;
  constexpr int kW = 320, kH = 240;
  std::vector<ImageEntrySpec> out;
  for (int k = 0; k < 3; ++k) {
    out.push_back(
        ImageEntrySpec::Compressed(qm::EncodeCF(qm::bench::Scene(kW, kH, seed++, false))));
  }
  out.push_back(ImageEntrySpec::Compressed(qm::EncodeCX(qm::bench::Scene(kW, kH, seed++, true))));
  std::vector<qm::Image32> set;
  for (int k = 0; k < 3; ++k) set.push_back(qm::bench::Scene(96, 96, seed++, true));
  out.push_back(ImageEntrySpec::Compressed(qm::MakeCP(96, 96, set)));
  std::vector<qm::CbRgb> palette;
  for (int i = 0; i < 255; ++i) {
    palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                       static_cast<std::uint8_t>(255 - i)});
  }
  for (int m = 0; m < 2; ++m) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (int f = 0; f < 3; ++f) {
      frames.push_back(
          qm::EncodeCB(400, 300, palette, qm::bench::IndexedScene(400, 300, seed++, f > 0)));
    }
    out.push_back(ImageEntrySpec::Stored(qm::EncodeMC(frames)));
  }
  std::vector<std::vector<std::uint8_t>> block = {
      qm::bench::IndexedScene(160, 120, seed, false),
      qm::bench::IndexedScene(160, 120, seed + 1, false)};
  block[0][3] |= 1;  // what tells a pixel block from a raw entry
  out.push_back(ImageEntrySpec::Compressed(qm::MakePixelBlock(160, 120, block)));
  seed += 2;
  std::vector<std::array<std::uint8_t, 3>> colours;
  for (int i = 0; i < 256; ++i) {
    colours.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i),
                       static_cast<std::uint8_t>(seed + i)});
  }
  out.push_back(ImageEntrySpec::Stored(qm::MakePalette(colours)));
  std::vector<std::uint8_t> raw(3000);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>('a' + i % 26);
  out.push_back(ImageEntrySpec::Stored(raw));
  return out;
}

struct Figures {
  double median = 0, worst = 0;
};

Figures Previews(const qm::ArchiveBrowser& browser, std::mt19937& random, int rounds) {
  std::vector<double> ms;
  std::atomic<bool> stop{false};
  for (int r = 0; r < rounds; ++r) {
    const std::size_t i = random() % browser.EntryCount();
    const auto t = Clock::now();
    const qm::Preview p = browser.PreviewOf(i, stop);
    ms.push_back(Ms(t));
    if (p.error) std::fprintf(stderr, "entry %zu: %s\n", i, p.error->message.c_str());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5000;
  const std::filesystem::path dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  const std::string path = (dir / "Arch-browse-bench.dat").string();

  auto t = Clock::now();
  // Eight different cycles, repeated: the entries differ in place and name,
  // and encoding stays short.
  std::vector<std::vector<qm::ImageEntrySpec>> cycles;
  for (std::uint32_t c = 0; c < 8; ++c) cycles.push_back(Cycle(100 * c));
  std::vector<qm::ImageEntrySpec> all;
  for (std::size_t i = 0; all.size() < entries; ++i) {
    for (const auto& e : cycles[i % cycles.size()]) {
      if (all.size() < entries) all.push_back(e);
    }
  }
  qm::ImageArchiveBuilder builder;
  // Groups of 500 entries, as an archive has several.
  for (std::size_t at = 0; at < all.size(); at += 500) {
    builder.AddGroup({all.begin() + static_cast<std::ptrdiff_t>(at),
                      all.begin() + static_cast<std::ptrdiff_t>(std::min(at + 500, all.size()))});
  }
  if (!builder.Build().WriteTo(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("archive: %zu entries, written in %.0f ms\n", entries, Ms(t));

  auto source = qm::FileSource::Open(path);
  if (!source) return 1;
  std::atomic<bool> stop{false};
  std::mt19937 random(26);

  {
    // Before the pass: every preview decodes from the start of the archive.
    qm::ArchiveBrowser browser(*source, qm::ArchiveKind::Image);
    t = Clock::now();
    browser.Open(stop);
    std::printf("index read: %.1f ms\n", Ms(t));
    const Figures before = Previews(browser, random, 5);
    std::printf("preview of a random entry before the pass (5): median %.0f ms, worst %.0f ms\n",
                before.median, before.worst);
  }

  qm::ArchiveBrowser browser(*source, qm::ArchiveKind::Image);
  t = Clock::now();
  browser.Open(stop);
  double first = -1;
  std::size_t rows = 0, firstRows = 0;
  browser.ReadRows(
      [&](std::span<const qm::EntryRow> batch) {
        if (first < 0) {
          first = Ms(t);
          firstRows = batch.size();
        }
        rows += batch.size();
      },
      stop);
  const double pass = Ms(t);
  std::printf("first rows (a batch of %zu): %.1f ms after opening\n", firstRows, first);
  std::printf("all %zu rows, states kept on the way: %.0f ms; %zu states, %.1f MiB\n", rows, pass,
              browser.CheckpointCount(), browser.CheckpointBytes() / 1048576.0);
  const Figures after = Previews(browser, random, 200);
  std::printf("preview of a random entry after the pass (200): median %.1f ms, worst %.1f ms\n",
              after.median, after.worst);

  {
    // The same through the workbench's logic, as a window drives it: from
    // opening to the first rows the table is given and to all of them, and
    // from a selection to its preview shown.
    qm::ui::test::RecordingWorkbench view;
    qm::ui::WorkbenchController logic(view);
    t = Clock::now();
    logic.OnInit(path);
    view.Pump(logic, [&] { return view.rowCount > 0; });
    const double firstShown = Ms(t);
    const std::size_t firstCount = view.rowCount;
    view.Pump(logic, [&] { return logic.AllRowsRead(); });
    const double allShown = Ms(t);
    std::printf("workbench: first rows shown (%zu): %.1f ms after opening; all %zu: %.0f ms\n",
                firstCount, firstShown, logic.RowCount(), allShown);
    std::vector<double> ms;
    std::size_t row = 0;
    for (int r = 0; r < 100 && logic.RowCount() > 1; ++r) {
      std::size_t next = row;
      while (next == row) next = random() % logic.RowCount();
      row = next;
      const std::size_t shown = view.previews.size();
      t = Clock::now();
      logic.OnSelectionChanged({row}, static_cast<std::ptrdiff_t>(row));
      view.Pump(logic, [&] {
        return view.previews.size() > shown &&
               view.LastPreview().kind != qm::ui::WbPreviewShown::Kind::Busy;
      });
      ms.push_back(Ms(t));
    }
    if (!ms.empty()) {
      std::sort(ms.begin(), ms.end());
      std::printf(
          "workbench: a selected row's preview shown (100): median %.1f ms, worst %.1f ms\n",
          ms[ms.size() / 2], ms.back());
    }
  }
  std::filesystem::remove(path);
  return 0;
}
