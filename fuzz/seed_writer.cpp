// Writes the seed corpus of every harness: <folder>/<harness>/<seed>.
// With --stress, writes instead the inputs for the memory measurements:
// a decompression bomb (as harness input and as a whole archive file) and
// headers that claim the largest sizes.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "seeds.h"

namespace {

// A failed open needs no test of its own: it leaves the stream in a failed state, so the write
// does nothing and the result is false. The flush is explicit because an error met only in the
// destructor would be lost.
bool WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

int WriteStress(const std::filesystem::path& root) {
  // Throws when the folder cannot be made; main catches that and exits with 1.
  std::filesystem::create_directories(root);
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  // The chain stops at the first failure, so the later files are then not written. kGiB is 64 bits
  // wide, so 4 * kGiB gives 4294967296, one more than a 32-bit size can hold.
  bool ok = WriteBytes(root / "arch-bomb-1g", qm::fuzz::ArchBombInput(kGiB)) &&
            qm::fuzz::WriteArchBomb(4 * kGiB, (root / "ArchBomb4G.dat").string()) &&
            WriteBytes(root / "cf-65535x65535", qm::fuzz::HugeCF()) &&
            WriteBytes(root / "cp-max", qm::fuzz::HugeCP()) &&
            WriteBytes(root / "mc-max-frames", qm::fuzz::HugeMC(1000)) &&
            qm::fuzz::WriteArchive({qm::fuzz::HugeCF()}, (root / "ArchHugeCF.dat").string()) &&
            qm::fuzz::WriteArchive({qm::fuzz::HugeCP()}, (root / "ArchHugeCP.dat").string()) &&
            qm::fuzz::WriteArchive({qm::fuzz::HugeMC(1000)}, (root / "ArchHugeMC.dat").string());
  if (!ok) std::fprintf(stderr, "cannot write under %s\n", root.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--stress") {
    try {
      return WriteStress(argv[2]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "seed writer: %s\n", e.what());
      return 1;
    }
  }
  // Wrong usage exits with 2, a failed write with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder> | --stress <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  try {
    // The harness name is both the folder name and the key for MakeSeeds. A name that MakeSeeds
    // does not know gives no seeds, but its folder is still made.
    for (const qm::fuzz::HarnessInfo& h : qm::fuzz::AllHarnesses()) {
      const auto dir = root / h.name;
      std::filesystem::create_directories(dir);
      std::size_t n = 0;
      for (const qm::fuzz::Seed& seed : qm::fuzz::MakeSeeds(h.name)) {
        // A second run overwrites seeds of the same name and leaves other files in the folder
        // alone.
        std::ofstream out(dir / seed.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()),
                  static_cast<std::streamsize>(seed.bytes.size()));
        if (!out.flush()) {
          std::fprintf(stderr, "cannot write %s\n", (dir / seed.name).c_str());
          return 1;
        }
        ++n;
      }
      std::printf("%-8s %zu seeds\n", h.name, n);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seed writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
