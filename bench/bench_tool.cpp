// bench-tool archives DIR [PICTURES] [VOICE_MB]
//   writes DIR/Arch_bench.dat (at least PICTURES pictures of 800 x 600 of
//   every kind, stored and compressed) and DIR/Voice_bench.dat (about
//   VOICE_MB MiB of clips).
// bench-tool png-only ARCHIVE LEVEL DIR
//   converts ARCHIVE on one thread into DIR, writing every picture with
//   SavePNG, and prints the seconds spent inside SavePNG alone.
// bench-tool edit ARCHIVE CONVERTED_DIR N OUT_DIR
//   writes into OUT_DIR edited copies of the first N CF and CX pictures of
//   ARCHIVE's conversion in CONVERTED_DIR (PNG): a box of new pixels in
//   each, as a translator's redrawn text would be.
// bench-tool cp-bomb DIR
//   writes DIR/Arch_cpbomb.dat: four compressed CP sets of one picture of
//   11585 x 11585 each (just under 512 MiB of pixels apiece), about 2 MB in
//   all, for measuring what a conversion holds at its peak.
// bench-tool decode-only ARCHIVE JOBS
//   converts ARCHIVE writing nothing and prints the seconds it took: the
//   cost of reading, inflating and decoding.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive/entry_loader.h"
#include "archive/image_index.h"
#include "codec/entry_kind.h"
#include "pack/picture_file.h"
#include "base/allocator_tuning.h"
#include "base/convert_job.h"
#include "base/folder_output.h"
#include "bench_pictures.h"
#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "image/image32.h"
#include "run/convert_thread.h"
#include "support/archive_builder.h"

namespace {

using qm::ImageEntrySpec;
constexpr int kW = 800, kH = 600;

ImageEntrySpec Entry(std::vector<std::uint8_t> data, int i) {
  return i % 2 ? ImageEntrySpec::Compressed(std::move(data))
               : ImageEntrySpec::Stored(std::move(data));
}

int WriteArchives(const std::filesystem::path& dir, int pictures, int voiceMiB) {
  std::filesystem::create_directories(dir);
  qm::ImageArchiveBuilder arch;
  std::vector<ImageEntrySpec> group;
  int made = 0;
  std::uint32_t seed = 1;
  std::vector<qm::CbRgb> cbPalette(256);
  for (int i = 0; i < 256; ++i)
    cbPalette[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(90 + i / 2), std::uint8_t(255 - i)};
  std::vector<std::array<std::uint8_t, 3>> bgr(256);
  for (int i = 0; i < 256; ++i)
    bgr[std::size_t(i)] = {std::uint8_t(255 - i), std::uint8_t(i / 2), std::uint8_t(i)};
  while (made < pictures) {
    const int k = made;
    // Of every 32 pictures: 12 CF, 8 CX, 6 MC frames, 3 CP, 3 pixel-block frames.
    for (int j = 0; j < 12; ++j, ++made)
      group.push_back(Entry(qm::EncodeCF(qm::bench::Scene(kW, kH, seed++, false)), j));
    for (int j = 0; j < 8; ++j, ++made)
      group.push_back(Entry(qm::EncodeCX(qm::bench::Scene(kW, kH, seed++, true)), j));
    std::vector<std::vector<std::uint8_t>> frames;
    for (int j = 0; j < 6; ++j, ++made) {
      frames.push_back(
          qm::EncodeCB(kW, kH, cbPalette, qm::bench::IndexedScene(kW, kH, seed++, j > 0)));
    }
    group.push_back(ImageEntrySpec::Compressed(qm::EncodeMC(frames)));
    std::vector<qm::Image32> set;
    for (int j = 0; j < 3; ++j, ++made) set.push_back(qm::bench::Scene(kW, kH, seed++, true));
    group.push_back(ImageEntrySpec::Compressed(qm::MakeCP(kW, kH, set)));
    std::vector<std::vector<std::uint8_t>> blockFrames;
    for (int j = 0; j < 3; ++j, ++made)
      blockFrames.push_back(qm::bench::IndexedScene(kW, kH, seed++, false));
    // Byte 7 of a pixel block (index 3 of frame 0) must not be zero for the
    // block to be recognised.
    if (blockFrames[0][3] == 0) blockFrames[0][3] = 1;
    group.push_back(Entry(qm::MakePixelBlock(kW, kH, blockFrames), k));
    group.push_back(ImageEntrySpec::Stored(qm::MakePalette(bgr)));
    if (group.size() >= 40) arch.AddGroup(std::move(group)), group.clear();
  }
  if (!group.empty()) arch.AddGroup(std::move(group));
  if (!arch.Build().WriteTo((dir / "Arch_bench.dat").string())) return 1;
  std::printf("wrote %s (%d pictures)\n", (dir / "Arch_bench.dat").c_str(), made);

  qm::VoiceArchiveBuilder voice;
  std::uint32_t s = 12345;
  std::uint64_t total = 0;
  for (int i = 0; total < std::uint64_t(voiceMiB) << 20; ++i) {
    std::vector<std::uint8_t> clip((1u << 20) + (i % 7) * 150000u);
    for (auto& b : clip) {
      s ^= s << 13, s ^= s >> 17, s ^= s << 5;
      b = static_cast<std::uint8_t>(s);
    }
    std::memcpy(clip.data(), i % 2 ? "OggS" : "RIFF", 4);
    total += clip.size();
    voice.AddClip(std::move(clip));
  }
  if (!voice.Build().WriteTo((dir / "Voice_bench.dat").string())) return 1;
  std::printf("wrote %s (%llu MiB)\n", (dir / "Voice_bench.dat").c_str(),
              static_cast<unsigned long long>(total >> 20));
  return 0;
}

// Writes each picture with SavePNG into `dir` and adds up the time spent
// there.
class TimedPngSink final : public qm::OutputSink {
 public:
  explicit TimedPngSink(const std::filesystem::path& dir)
      : dir_(dir), folder_(qm::FolderOutput::Open(dir.string())) {}
  double seconds = 0;
  bool SaveImage(const qm::Image32& image, const std::string& name, qm::ImageFileKind,
                 int level) override {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = image.SavePNG((dir_ / name).string(), level);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok;
  }
  std::unique_ptr<qm::OutputFile> CreateFile(const std::string& name) override {
    return folder_ ? folder_->CreateFile(name) : nullptr;
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<qm::FolderOutput> folder_;
};

// Takes every picture and file and writes nothing: the cost of reading,
// inflating and decoding alone.
class DiscardSink final : public qm::OutputSink {
 public:
  bool SaveImage(const qm::Image32&, const std::string&, qm::ImageFileKind, int) override {
    return true;
  }
  std::unique_ptr<qm::OutputFile> CreateFile(const std::string&) override {
    struct Null final : qm::OutputFile {
      bool Write(std::span<const std::uint8_t>) override { return true; }
      bool Close() override { return true; }
    };
    return std::make_unique<Null>();
  }
};

class NoLog final : public qm::LogTarget {
 public:
  void Append(std::string) override {}
};

int DecodeOnly(const std::string& archive, unsigned jobs) {
  DiscardSink sink;
  NoLog log;
  qm::ConvertJob job;
  job.srcPath = std::filesystem::absolute(archive).string();
  job.dstDir = std::filesystem::temp_directory_path().string();
  job.output = &sink;
  job.logList = &log;
  job.trace = nullptr;
  job.jobs = jobs;
  const auto start = std::chrono::steady_clock::now();
  if (qm::ConvertThread(job) != qm::JOB_DONE) return 1;
  std::printf("%.3f\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

int PngOnly(const std::string& archive, int level, const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  TimedPngSink sink(dir);
  NoLog log;
  qm::ConvertJob job;
  job.srcPath = std::filesystem::absolute(archive).string();
  job.dstDir = std::filesystem::absolute(dir).string();
  job.pngLevel = level;
  job.format = qm::OutputPng;
  job.output = &sink;
  job.logList = &log;
  job.trace = nullptr;
  job.jobs = 1;
  if (qm::ConvertThread(job) != qm::JOB_DONE) return 1;
  std::printf("%.3f\n", sink.seconds);
  return 0;
}

int EditPictures(const std::string& archive, const std::filesystem::path& converted, int count,
                 const std::filesystem::path& out) {
  std::filesystem::create_directories(out);
  auto source = qm::FileSource::Open(archive);
  if (!source) return 1;
  std::vector<qm::ArchiveEntry> entries;
  qm::ReadIndex(*source, entries, nullptr);
  int edited = 0;
  for (const qm::ArchiveEntry& entry : entries) {
    if (edited == count) break;
    if (static_cast<std::int32_t>(entry.size) <= 0) continue;
    const qm::EntryData data = qm::LoadEntry(*source, entry, qm::Limits{});
    const qm::EntryKind kind = qm::ClassifyEntry(data.bytes);
    if (kind != qm::EntryKind::CF && kind != qm::EntryKind::CX) continue;
    char name[16];
    std::snprintf(name, sizeof name, "%08x.png", static_cast<unsigned>(entry.offset));
    qm::ReplacementPicture picture = qm::ReadPictureFile((converted / name).string(), std::size_t{64} << 20);
    if (!picture.image.valid()) return 1;
    qm::Image32& img = picture.image;
    for (int y = img.height() / 3; y < img.height() / 2; ++y) {
      for (int x = img.width() / 5; x < img.width() * 4 / 5; ++x) {
        std::uint8_t* p = img.row(y) + 4 * x;
        const bool ink = ((x / 3) ^ (y / 4) ^ edited) % 5 == 0;
        p[0] = p[1] = p[2] = ink ? 20 : 235;
      }
    }
    if (!img.SavePNG((out / name).string(), 6)) return 1;
    ++edited;
  }
  std::printf("edited %d pictures\n", edited);
  return edited == count ? 0 : 1;
}

int WriteCpBomb(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  constexpr std::int32_t kSide = 11585;
  std::vector<std::uint8_t> packed;
  {
    std::vector<qm::Image32> set;
    set.emplace_back(kSide, kSide);
    if (!set.back().valid()) return 1;
    qm::Image32& img = set.back();
    for (std::int32_t y = 0; y < kSide; ++y) {
      std::uint8_t* row = img.row(y);
      for (std::int32_t x = 0; x < kSide; ++x, row += 4) {
        row[0] = std::uint8_t(x >> 6), row[1] = std::uint8_t(y >> 6), row[2] = 90, row[3] = 255;
      }
    }
    packed = qm::Deflate(qm::MakeCP(kSide, kSide, set), 9);
  }
  // The same compressed bytes four times, one entry after another.
  constexpr std::uint32_t kBase = 16;
  const auto entryBytes = static_cast<std::uint32_t>(4 + packed.size());
  qm::ImageArchiveBuilder arch;
  arch.AddRawGroup({kBase, 4}, {entryBytes, 2 * entryBytes, 3 * entryBytes, 4 * entryBytes});
  qm::SparseBytes bytes = arch.Build();
  for (std::uint32_t i = 0; i < 4; ++i) {
    bytes.PutU32(kBase + i * entryBytes, 1);
    bytes.Put(kBase + i * entryBytes + 4, packed);
  }
  const auto path = dir / "Arch_cpbomb.dat";
  if (!bytes.WriteTo(path.string())) return 1;
  std::printf("%s: 4 x %zu bytes compressed\n", path.string().c_str(), packed.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qm::TuneAllocatorForLargeBuffers();
  if (argc >= 3 && std::strcmp(argv[1], "archives") == 0) {
    return WriteArchives(argv[2], argc > 3 ? std::atoi(argv[3]) : 320,
                         argc > 4 ? std::atoi(argv[4]) : 400);
  }
  if (argc == 6 && std::strcmp(argv[1], "edit") == 0) {
    return EditPictures(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
  }
  if (argc == 3 && std::strcmp(argv[1], "cp-bomb") == 0) return WriteCpBomb(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "decode-only") == 0) {
    return DecodeOnly(argv[2], static_cast<unsigned>(std::atoi(argv[3])));
  }
  if (argc == 5 && std::strcmp(argv[1], "png-only") == 0) {
    return PngOnly(argv[2], std::atoi(argv[3]), argv[4]);
  }
  std::fprintf(stderr,
               "usage: bench-tool archives DIR [PICTURES] [VOICE_MB]\n"
               "       bench-tool png-only ARCHIVE LEVEL DIR\n");
  return 64;
}
