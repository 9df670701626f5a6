/*
 * Builds the output of a pack in temporary files beside the target path. CreateBeside() makes each
 * one and hands back a writer and a second handle that holds its lock, and RemoveUnfinished()
 * clears the ones left without a holder. A NewArchiveFile is filled by sparse copy and positioned
 * writes; Commit() then closes and renames it, while destruction without a commit removes it. A
 * ScratchFile takes appended runs from several threads and serves them back by position through
 * its source. Failures to create, write or rename are thrown as PackFailure.
 */
#include "pack/archive_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/bytes.h"
#include "base/convert_job.h"
#include "base/held_files.h"
#include "base/utf8_path.h"
#include "pack/messages.h"

namespace qm {
namespace {

// Sixteen hole blocks. CopySparse() advances by this much, so it must stay a multiple of
// kHoleBlock, or the blocks it tests would leave their grid.
constexpr std::size_t kChunk = std::size_t{1} << 20;
// Zero runs of this size, on this boundary, are left as holes.
constexpr std::size_t kHoleBlock = std::size_t{64} << 10;

// A short write can arrive with error 0; it is reported as EIO so that the text names a failure.
[[noreturn]] void FailWrite(int error) {
  throw PackFailure{FormatSourceLine(kFailWrite, platform::ErrorText(error ? error : EIO).c_str())};
}

// The folder a path lies in, "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& p) {
  std::filesystem::path dir = p.parent_path();
  return dir.empty() ? std::filesystem::path(".") : dir;
}

bool EndsWith(const std::string& s, const char* end) {
  const std::size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

bool SameName(const std::string& a, const std::string& b) {
#ifdef _WIN32
  // Windows compares names without regard to letter case.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
#else
  return a == b;
#endif
}

}  // namespace

// RemoveUnfinished() deletes files on the strength of this test, so the whole shape is checked:
// prefix, eight hex digits, a dash and a known suffix. The length is checked before the digits are
// indexed.
bool IsPackTemporary(const std::string& name) {
  const std::size_t prefix = sizeof kPackTempPrefix - 1;
  if (name.compare(0, prefix, kPackTempPrefix) != 0 || name.size() < prefix + 9) return false;
  for (std::size_t i = prefix; i < prefix + 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return name[prefix + 8] == '-' &&
         (EndsWith(name, kPackTempSuffix) || EndsWith(name, kPackScratchSuffix));
}

platform::File CreateBeside(const std::string& path, const char* suffix, std::string& tempPath,
                            platform::File& lock, int& error) {
  const std::filesystem::path p = PathFromUtf8(path);
  const std::string dir = PathToUtf8(FolderOf(p));
  error = 0;
  platform::Folder folder = platform::Folder::Open(dir, error);
  if (!folder.is_open()) return {};
  const std::string leaf = PathToUtf8(p.filename());
  std::string name;
  // The callback draws a new tag on each call. %08x pads it to the eight digits IsPackTemporary()
  // expects, so 1f becomes 0000001f.
  platform::File file = CreateHeld(
      folder, dir,
      [&] { return FormatSourceLine("%s%08x-", kPackTempPrefix, RandomTag()) + leaf + suffix; },
      name, lock, error);
  if (file.is_open()) tempPath = PathToUtf8(PathFromUtf8(dir) / PathFromUtf8(name));
  return file;
}

std::vector<std::string> RemoveUnfinished(const std::string& path) {
  std::vector<std::string> removed;
  const std::string dir = PathToUtf8(FolderOf(PathFromUtf8(path)));
  int error = 0;
  const platform::Folder folder = platform::Folder::Open(dir, error);
  // A folder that cannot be opened gives an empty list, not a failure.
  if (!folder.is_open()) return removed;
  for (const std::string& name : RegularFilesIn(dir, IsPackTemporary)) {
    if (RemoveUnheld(folder, dir, name)) removed.push_back(name);
  }
  return removed;
}

namespace {

// Compares the block with itself shifted by one byte: if the first byte is 0 and each byte equals
// its neighbour, all are 0. An empty block counts as zero and is not read.
bool AllZero(const std::uint8_t* p, std::size_t n) {
  return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

}  // namespace

NewArchiveFile::NewArchiveFile(const std::string& finalPath) : final_(finalPath) {
  int error = 0;
  file_ = CreateBeside(finalPath, kPackTempSuffix, temp_, lock_, error);
  if (!file_.is_open()) {
    throw PackFailure{
        FormatSourceLine(kFailCreate, finalPath.c_str(), platform::ErrorText(error).c_str())};
  }
}

NewArchiveFile::~NewArchiveFile() {
  file_.Close();
  if (!committed_ && !temp_.empty()) platform::RemoveFile(temp_);
  // Released last, so the temporary stays locked until it has been removed.
  lock_.Close();
}

void NewArchiveFile::CopySparse(ArchiveSource& original) {
  const std::uint64_t size = original.Size();
  // The full length is set first, since blocks skipped below are not written, not even at the end
  // of the file.
  Resize(size);
  // Only the ranges that may hold data are read: the holes between them
  // stay holes. Within them, blocks of zeros are not written either. The
  // blocks keep their places on one grid over the whole file, so the new
  // file is the same whatever holes the original reports.
  std::vector<std::uint8_t> buffer;
  for (std::uint64_t at = 0; at < size;) {
    const platform::DataRange data = original.NextData(at);
    // A range that ends at or before `at` would not move the loop forward, so it ends the copy
    // like an empty one.
    if (data.empty() || data.begin >= size || data.end <= at) break;
    // Widens the range to whole blocks: data from 70000 to 140000 is read from 65536 to 196608, or
    // to the end of a smaller file. The max keeps it from going back over blocks already copied.
    const std::uint64_t from = std::max(at, data.begin / kHoleBlock * kHoleBlock);
    const std::uint64_t to =
        std::min(size, (std::min(data.end, size) + kHoleBlock - 1) / kHoleBlock * kHoleBlock);
    // Sized for the ranges met so far, which in most archives are small.
    buffer.resize(std::max<std::size_t>(
        buffer.size(), static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kChunk))));
    for (at = from; at < to;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, kChunk));
      original.ReadAt(at, std::span(buffer.data(), n));
      for (std::size_t b = 0; b < n; b += kHoleBlock) {
        const std::size_t m = std::min(kHoleBlock, n - b);
        if (!AllZero(buffer.data() + b, m)) Write(at + b, std::span(buffer.data() + b, m));
      }
      at += n;
    }
  }
}

void NewArchiveFile::Write(std::uint64_t pos, std::span<const std::uint8_t> bytes) {
  const platform::IoResult r = file_.WriteAt(pos, bytes);
  if (r.error || r.bytes != bytes.size()) FailWrite(r.error);
}

void NewArchiveFile::PutU32(std::uint64_t pos, std::uint32_t value) {
  std::uint8_t b[4];
  StoreU32(b, value);
  Write(pos, b);
}

// Goes in pieces of at most kChunk, so 2.5 MiB takes pieces of 1, 1 and 0.5 MiB; a length of 0
// copies nothing.
void NewArchiveFile::Copy(ArchiveSource& from, std::uint64_t src, std::uint64_t dst,
                          std::uint64_t length) {
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kChunk)));
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kChunk));
    from.ReadAt(src + done, std::span(buffer.data(), n));
    Write(dst + done, std::span<const std::uint8_t>(buffer.data(), n));
    done += n;
  }
}

void NewArchiveFile::Resize(std::uint64_t size) {
  if (const int error = file_.Resize(size)) FailWrite(error);
}

// An error reported only on closing still stops the pack, before Commit() can rename the file. A
// repeated call does nothing, so a file closed for reading back can still be committed.
void NewArchiveFile::Close() {
  if (!file_.is_open()) return;
  if (const int error = file_.Close()) FailWrite(error);
}

void NewArchiveFile::Commit() {
  Close();
  if (const int error = platform::RenameFile(temp_, final_, true)) {
    throw PackFailure{
        FormatSourceLine(kFailRename, final_.c_str(), platform::ErrorText(error).c_str())};
  }
  // Set only after the rename succeeds; if it fails, the destructor still removes the temporary.
  committed_ = true;
}

ScratchFile::ScratchFile(const std::string& besidePath) {
  int error = 0;
  file_ = CreateBeside(besidePath, kPackScratchSuffix, path_, reader_, error);
  if (!file_.is_open()) {
    throw PackFailure{FormatSourceLine(kFailCreateScratch, besidePath.c_str(),
                                       platform::ErrorText(error).c_str())};
  }
  // Where an open file can be removed, it goes at once and nothing is left
  // even by a crash; elsewhere when it is closed.
  if (platform::RemoveFile(path_) == 0) path_.clear();
}

ScratchFile::~ScratchFile() {
  // Both handles are closed before the removal, because a path still set here means that removing
  // the open file failed.
  file_.Close();
  reader_.Close();
  if (!path_.empty()) platform::RemoveFile(path_);
}

std::uint64_t ScratchFile::Append(std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::uint64_t total = 0;
  for (const auto& part : parts) total += part.size();
  // Reserves the whole run in one atomic step, so concurrent calls write to separate ranges
  // without a lock. At size 100, parts of 8 and 20 bytes go to 100 and 108, and the next run
  // starts at 128. The size grows before the bytes are written, so only positions already returned
  // may be read.
  const std::uint64_t at = size_.fetch_add(total);
  std::uint64_t pos = at;
  for (const auto& part : parts) {
    const platform::IoResult r = file_.WriteAt(pos, part);
    if (r.error || r.bytes != part.size()) FailWrite(r.error);
    pos += part.size();
  }
  return at;
}

void ScratchFile::Source::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) {
  const platform::IoResult r = file_.reader_.ReadAt(pos, out);
  if (r.error) FailWrite(r.error);
  // A short read is not an error here: if 4 of 10 bytes arrive, the last 6 become zeros.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(r.bytes), out.end(), 0);
}

// False if either identity cannot be obtained, so two missing files are not the same file.
bool SameFile(const std::string& a, const std::string& b) {
  platform::FileId x, y;
  return platform::IdentityOf(a, x) == 0 && platform::IdentityOf(b, y) == 0 && x == y;
}

bool SamePlace(const std::string& a, const std::string& b) {
  platform::FileId x, y;
  const bool hasA = platform::IdentityOf(a, x) == 0;
  const bool hasB = platform::IdentityOf(b, y) == 0;
  // If just one path has an identity, they are different places.
  if (hasA || hasB) return hasA && hasB && x == y;
  const std::filesystem::path pa = PathFromUtf8(a), pb = PathFromUtf8(b);
  const std::string na = PathToUtf8(pa.filename()), nb = PathToUtf8(pb.filename());
  // These names do not name a new file in the folder; a path ending in a separator has an empty
  // one.
  if (na.empty() || na == "." || na == ".." || !SameName(na, nb)) return false;
  // Folders are compared by identity, so two spellings of one folder still match.
  return SameFile(PathToUtf8(FolderOf(pa)), PathToUtf8(FolderOf(pb)));
}

}  // namespace qm
