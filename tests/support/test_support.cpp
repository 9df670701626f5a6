/*
 * Provides scratch folders, conversions of generated archives and checks on what they leave
 * behind. TestJob::Run writes an archive to the inputs folder and passes it to ConvertThread,
 * whose output folder is the job's own TempDir. The converter's run locks and temporary files are
 * told from results by name alone. SameFileBytes reads only ranges where at least one file holds
 * data, so large sparse files compare quickly.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "base/platform.h"
#include "base/utf8_path.h"
#include "run/convert_thread.h"

namespace qm::test {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = parent / ("qm-test-" + std::to_string(rd()) + std::to_string(attempt));
    // False means that the name is taken, and the next attempt draws another. Other errors, such
    // as a missing parent, throw at once.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no scratch folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken the write permission from the folder, and its entries could then not be
  // removed. Errors go to ec because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::Files() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_)) {
    std::string name = PathToUtf8(e.path().filename());
    if (IsRunLock(name)) continue;
    names.push_back(std::move(name));
  }
  // Directory order is unspecified; sorting lets tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TestJob::TestJob(std::int32_t format, std::int32_t level) {
  job.format = static_cast<OutputFormat>(format);
  job.pngLevel = level;
  // job holds plain pointers to log and state, so both must stay in place for as long as it is
  // used.
  job.logList = &log;
  job.decoderState = &state;
  job.trace = nullptr;
  job.dstDir = PathToUtf8(dir.path());
}

std::uint32_t TestJob::Run(const SparseBytes& archive, const std::string& fileName) {
  const auto path = inputs / fileName;
  if (!archive.WriteTo(PathToUtf8(path))) throw std::runtime_error("cannot write test archive");
  job.srcPath = PathToUtf8(path);
  return ConvertThread(job);
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  // Opened at the end, so that tellg gives the size. A file that cannot be read and an empty one
  // both come back as an empty vector.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size < 0) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return bytes;
}

::testing::AssertionResult SameFileBytes(const std::filesystem::path& a,
                                         const std::filesystem::path& b) {
  int ea = 0, eb = 0;
  const platform::File fa = platform::OpenForReading(PathToUtf8(a), ea);
  const platform::File fb = platform::OpenForReading(PathToUtf8(b), eb);
  if (!fa.is_open() || !fb.is_open()) {
    // Names the file that failed together with its own error code; if neither opened, that is a.
    return ::testing::AssertionFailure() << "cannot open " << PathToUtf8(fa.is_open() ? b : a)
                                         << ": " << platform::ErrorText(fa.is_open() ? eb : ea);
  }
  int error = 0;
  const std::uint64_t size = fa.Size(error), other = fb.Size(error);
  if (size != other) {
    return ::testing::AssertionFailure() << "sizes differ: " << size << " and " << other;
  }
  constexpr std::uint64_t kChunk = std::uint64_t{4} << 20;
  std::vector<std::uint8_t> x, y;
  for (std::uint64_t pos = 0; pos < size;) {
    // Where neither has data both read as zeros.
    const platform::DataRange da = fa.NextData(pos, error);
    const platform::DataRange db = fb.NextData(pos, error);
    // Jumps to the nearest data in either file; an empty range means no more data and counts as
    // the end. With size 100, data at 40 to 60 in a and none in b, pos goes from 0 to 40, bytes 40
    // to 59 are compared, and the next round breaks.
    pos = std::min(da.empty() ? size : da.begin, db.empty() ? size : db.begin);
    if (pos >= size) break;
    // Up to the end of the data that begins here, in either file.
    const std::uint64_t dataEnd = std::max(!da.empty() && da.begin <= pos ? da.end : pos,
                                           !db.empty() && db.begin <= pos ? db.end : pos);
    // At most 4 MiB a round, which bounds the memory used for large files.
    const std::size_t n = static_cast<std::size_t>(std::min({size, dataEnd, pos + kChunk}) - pos);
    x.resize(n);
    y.resize(n);
    const platform::IoResult ra = fa.ReadAt(pos, x), rb = fb.ReadAt(pos, y);
    if (ra.bytes != n || rb.bytes != n) {
      return ::testing::AssertionFailure() << "cannot read at " << pos;
    }
    if (x != y) {
      const auto at = std::mismatch(x.begin(), x.end(), y.begin()).first - x.begin();
      return ::testing::AssertionFailure() << "they differ at byte " << pos + at;
    }
    pos += n;
  }
  return ::testing::AssertionSuccess();
}

// Returns the pixel rows in the reverse of their file order, so a bottom-up BMP comes out top row
// first. Pixels take 4 bytes, so rows need no padding. A 2 by 2 image has 54 + 8 * 2 = 70 bytes;
// the row at 62 is copied first, then the one at 54.
std::vector<std::uint8_t> BmpStorage(const std::vector<std::uint8_t>& file) {
  EXPECT_GE(file.size(), 54u);
  // EXPECT_GE records a failure but does not return, so the check is repeated to keep the copies
  // below inside the file.
  if (file.size() < 54) return {};
  std::int32_t width = 0, height = 0;
  std::memcpy(&width, &file[18], 4);
  std::memcpy(&height, &file[22], 4);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  EXPECT_EQ(file.size(), 54 + rowBytes * static_cast<std::size_t>(height));
  if (file.size() != 54 + rowBytes * static_cast<std::size_t>(height)) return {};
  std::vector<std::uint8_t> out;
  for (std::int32_t y = height - 1; y >= 0; --y) {
    const auto row = file.begin() + 54 + static_cast<std::ptrdiff_t>(rowBytes * y);
    out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
  }
  return out;
}

HookSink::HookSink(const std::filesystem::path& folder)
    : folder_(FolderOutput::Open(folder.string())) {
  if (!folder_) throw std::runtime_error("cannot open " + folder.string());
}

WriteResult HookSink::Write(const std::string& name, const FileContent& content) {
  // Runs before the write, so a test can change the folder just ahead of a given file. If the hook
  // throws, nothing is written.
  if (onCreate) onCreate(name);
  return folder_->Write(name, content);
}

bool IsRunLock(const std::string& name) {
  std::uint32_t tag = 0;
  bool isLock = false;
  // isLock counts only if the name parses as a temporary one; the tag is not needed here.
  return ParseTempName(name, tag, isLock) && isLock;
}

std::vector<std::string> TempFilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // Needs both the prefix and the suffix. Unlike TempDir::Files, the list stays in directory
    // order.
    if (name.starts_with(kTempPrefix) && name.ends_with(kTempSuffix)) names.push_back(name);
  }
  return names;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Estimates terminal columns from the UTF-8 lead bytes: characters of three or four bytes count as
// two, shorter ones as one, and continuation bytes (10xxxxxx) as nothing. "aé日" is 61, C3 A9, E6
// 97 A5, which makes 1 + 1 + 2 = 4.
std::size_t ColumnsOf(const std::string& text) {
  std::size_t columns = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xE0) {
      columns += 2;
    } else if ((byte & 0xC0) != 0x80) {
      ++columns;
    }
  }
  return columns;
}

}  // namespace qm::test
