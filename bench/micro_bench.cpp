// Micro benchmarks of the hot units: the decoders on streams made by the
// project's encoders (bytes/s of decoded output), inflation through the
// 1024-byte window, and the two file writers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "archive/entry_loader.h"
#include "archive/image_archive.h"
#include "base/convert_job.h"
#include "bench_pictures.h"
#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "codec/decoder_state.h"
#include "codec/decoders.h"
#include "codec/entry_kind.h"
#include "image/image32.h"
#include "support/archive_builder.h"

namespace qm {
namespace {

constexpr int kW = 800, kH = 600;

// Takes every picture and file and keeps nothing: the decoders' own cost.
class DiscardSink final : public OutputSink {
 public:
  bool SaveImage(const Image32& image, const std::string&, ImageFileKind, int) override {
    // Reading a pixel needs a picture with storage; handing it to the library keeps the compiler
    // from dropping the decoded result as unused.
    benchmark::DoNotOptimize(image.pixels()[0]);
    return true;
  }
  std::unique_ptr<OutputFile> CreateFile(const std::string&) override {
    // A real object whose calls succeed, so a caller sees a working file rather than a null
    // pointer or a failed write.
    struct Null final : OutputFile {
      bool Write(std::span<const std::uint8_t>) override { return true; }
      bool Close() override { return true; }
    };
    return std::make_unique<Null>();
  }
};

// The job points at the sink and the decoder state beside it, so a Harness must stay where it was
// built: a copy's job would still point into the original. One state serves all iterations of a
// benchmark.
struct Harness {
  DiscardSink sink;
  DecoderState state;
  ConvertJob job;
  Harness() {
    job.output = &sink;
    job.decoderState = &state;
    job.trace = nullptr;
  }
};

void BM_ReadCF(benchmark::State& s) {
  Harness h;
  // Drawing and encoding happen before the loop, so the timing covers decoding alone.
  const auto data = EncodeCF(bench::Scene(kW, kH, 1, false));
  for (auto _ : s) ReadCF(data, {0x100, std::uint32_t(data.size())}, h.job);
  // Counts three bytes a pixel, 1,440,000 for each 800 x 600 picture. The product starts from the
  // 64-bit iteration count, so it is not computed in int.
  s.SetBytesProcessed(s.iterations() * 3 * kW * kH);
}
BENCHMARK(BM_ReadCF)->Unit(benchmark::kMillisecond);

void BM_ReadCX(benchmark::State& s) {
  Harness h;
  const auto data = EncodeCX(bench::Scene(kW, kH, 2, true));
  for (auto _ : s) ReadCX(data, {0x100, std::uint32_t(data.size())}, h.job);
  // Four bytes a pixel here, as the scene has an alpha channel: 1,920,000 for each iteration.
  s.SetBytesProcessed(s.iterations() * 4 * kW * kH);
}
BENCHMARK(BM_ReadCX)->Unit(benchmark::kMillisecond);

void BM_ReadMC(benchmark::State& s) {
  Harness h;
  std::vector<CbRgb> palette(256);
  for (int i = 0; i < 256; ++i)
    palette[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(255 - i), 90};
  // The first frame holds no 255 and so sets every pixel; in the second all but the disc is 255,
  // the keep index.
  const auto data = EncodeMC({EncodeCB(kW, kH, palette, bench::IndexedScene(kW, kH, 3, false)),
                              EncodeCB(kW, kH, palette, bench::IndexedScene(kW, kH, 4, true))});
  for (auto _ : s) ReadMC(data, {0x100, std::uint32_t(data.size())}, h.job);
  // Counted as one index byte a pixel over two frames, 960,000 for each iteration, so the rate
  // does not compare directly with those counted at three or four bytes.
  s.SetBytesProcessed(s.iterations() * 2 * kW * kH);
}
BENCHMARK(BM_ReadMC)->Unit(benchmark::kMillisecond);

void BM_ReadCP(benchmark::State& s) {
  Harness h;
  std::vector<Image32> pictures;
  pictures.push_back(bench::Scene(kW, kH, 5, true));
  const auto data = MakeCP(kW, kH, pictures);
  for (auto _ : s) ReadCP(data, {0x100, std::uint32_t(data.size())}, h.job);
  s.SetBytesProcessed(s.iterations() * 4 * kW * kH);
}
BENCHMARK(BM_ReadCP)->Unit(benchmark::kMillisecond);

void BM_ReadIndexed(benchmark::State& s) {
  Harness h;
  auto frame = bench::IndexedScene(kW, kH, 6, false);
  // Row 0 of the gradient is index 0 (0 * 200 / 600), so unless the disc reaches this pixel the
  // byte would be zero.
  frame[3] = 1;  // byte 7 of a pixel block is not zero
  const auto block = MakePixelBlock(kW, kH, {frame});
  std::vector<std::array<std::uint8_t, 3>> bgr(256);
  for (int i = 0; i < 256; ++i) bgr[std::size_t(i)] = {std::uint8_t(i), 40, std::uint8_t(255 - i)};
  const auto palette = MakePalette(bgr);
  // The block is read once, outside the timing, through the same job and decoder state as the
  // palette; the palette needs its frames to have something to colour. The loop then times the
  // palette call alone.
  ReadIndexed(block, {0x100, std::uint32_t(block.size())}, h.job, false);
  for (auto _ : s) ReadIndexed(palette, {0x200, 1024}, h.job, true);
  s.SetBytesProcessed(s.iterations() * 4 * kW * kH);
}
BENCHMARK(BM_ReadIndexed)->Unit(benchmark::kMillisecond);

void BM_InflateEntry(benchmark::State& s) {
  const auto raw = EncodeCF(bench::Scene(kW, kH, 7, false));
  std::vector<std::uint8_t> plain;
  for (int i = 0; i < 8; ++i) plain.insert(plain.end(), raw.begin(), raw.end());
  const auto packed = Deflate(plain);
  for (auto _ : s) {
    // A fresh vector for each pass, so the cost of growing the output is part of the figure.
    std::vector<std::uint8_t> out;
    InflateEntry(packed, out);
    benchmark::DoNotOptimize(out.data());
  }
  // The rate is in inflated bytes, eight times the encoded picture, not in packed ones.
  s.SetBytesProcessed(s.iterations() * static_cast<std::int64_t>(plain.size()));
}
BENCHMARK(BM_InflateEntry)->Unit(benchmark::kMillisecond);

std::string ScratchFile(const char* name) {
  // The static initialiser runs once, on the first call, so later calls reuse the directory; the
  // process id keeps simultaneous runs from writing to each other's files.
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("qm-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return (dir / name).string();
}

void BM_SaveBMP(benchmark::State& s) {
  const Image32 image = bench::Scene(kW, kH, 8, false);
  const std::string name = ScratchFile("bench.bmp");
  // Each iteration writes to the same name, so the figure includes the file system's work as well
  // as the formatting.
  for (auto _ : s) benchmark::DoNotOptimize(image.SaveBMP(name));
  s.SetBytesProcessed(s.iterations() * 4 * kW * kH);
  std::filesystem::remove(name);
}
BENCHMARK(BM_SaveBMP)->Unit(benchmark::kMillisecond);

void BM_SavePNG(benchmark::State& s) {
  const Image32 image = bench::Scene(kW, kH, 9, true);
  const std::string name = ScratchFile("bench.png");
  // The compression level comes from the registration below, which runs this function separately
  // for 1, 6 and 9.
  for (auto _ : s) benchmark::DoNotOptimize(image.SavePNG(name, static_cast<int>(s.range(0))));
  // Counts the pixels in memory, not the file written, so the rates of the three levels can be
  // compared although their files differ in size.
  s.SetBytesProcessed(s.iterations() * 4 * kW * kH);
  std::filesystem::remove(name);
}
BENCHMARK(BM_SavePNG)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm
