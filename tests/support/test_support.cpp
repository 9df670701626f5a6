#include "support/test_support.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "job/convert_thread.h"

namespace qm::test {

TempDir::TempDir() : previousCwd_(std::filesystem::current_path()) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("qm-test-" + std::to_string(rd()) + std::to_string(attempt));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no scratch folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::current_path(previousCwd_, ec);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::Files() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TestJob::TestJob(std::int32_t format, std::int32_t level) {
  job.format = format;
  job.pngLevel = level;
  job.logList = &log;
  job.decoderState = &state;
  job.trace = nullptr;
  job.dstDir = dir.path().string();
}

std::uint32_t TestJob::Run(const SparseBytes& archive, const std::string& fileName) {
  const auto path = inputs / fileName;
  if (!archive.WriteTo(path.string())) throw std::runtime_error("cannot write test archive");
  job.srcPath = path.string();
  return ConvertThread(job);
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace qm::test
