/*
 * Puts files into a folder by writing each under a temporary name and renaming it once its bytes
 * are complete. Bytes pass through DiskFile's buffer into a platform file, while a TempFile owns
 * the temporary name and removes it unless it was renamed. Write() hands the TempFile back for the
 * caller to commit; CreateFile() commits when the file is closed. Asking for the first temporary
 * name takes the run's lock and, when sweeping, clears what ended runs left. A TempFile refers
 * back to its FolderOutput, which has to outlive it.
 */
#include "base/folder_output.h"

#include <cctype>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "base/convert_job.h"
#include "base/held_files.h"
#include "base/utf8_path.h"

namespace qm {
namespace {

// The bytes of one file, written through a small buffer: encoders hand over
// pieces of a few KiB, copies and rows go straight through.
class DiskFile final : public OutputFile {
 public:
  explicit DiskFile(platform::File file) : file_(std::move(file)) {}

  bool Write(std::span<const std::uint8_t> bytes) override {
    if (error_) return false;
    // WriteParts() flushes first, so bytes buffered earlier still precede this large piece in the
    // file.
    if (bytes.size() >= kBuffer) {
      const std::span<const std::uint8_t> one[] = {bytes};
      return WriteParts(one);
    }
    // With 60000 bytes held and 8000 arriving, 68000 exceeds 65536: the 60000 are written out and
    // the buffer restarts with the 8000.
    if (buffer_.size() + bytes.size() > kBuffer && !Flush()) return false;
    if (buffer_.capacity() < kBuffer) buffer_.reserve(kBuffer);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
  }

  bool WriteParts(std::span<const std::span<const std::uint8_t>> parts) override {
    return Flush() && Check(file_.WriteParts(parts));
  }

  bool Close() override {
    // The file is closed even when this flush fails, and an error from an earlier write still
    // makes the result false.
    const bool flushed = Flush();
    const bool closed = Check(file_.Close());
    return flushed && closed && !error_;
  }

  int error() const override { return error_; }

 private:
  static constexpr std::size_t kBuffer = std::size_t{64} << 10;

  bool Check(int error) {
    // The first error is kept, so a full disk met while writing is not replaced by what a later
    // close reports.
    if (error && !error_) error_ = error;
    return error == 0;
  }
  bool Flush() {
    if (error_) return false;
    if (buffer_.empty()) return true;
    const std::span<const std::uint8_t> one[] = {buffer_};
    const bool ok = Check(file_.WriteParts(one));
    // Emptied after a failed write too: error_ then stops further output, so these bytes are not
    // tried again.
    buffer_.clear();
    return ok;
  }

  platform::File file_;
  int error_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// The temporary file of one output name, removed again unless committed.
class TempFile final : public StagedFile {
 public:
  TempFile(FolderOutput& output, std::string name) : output_(output), name_(std::move(name)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() override {
    // temp_ is empty until Create() succeeds and again after a rename, so this removes an
    // uncommitted file, including one that Commit() skipped or failed on.
    if (!temp_.empty()) output_.folder().Remove(temp_);
  }

  // Creates the temporary file; not open, with `error` set, when it cannot.
  platform::File Create(int& error) {
    // Each attempt takes a new serial number. Only EEXIST leads to another try, and after 100 of
    // them `error` is left at EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temp = output_.NextTempName(name_, error);
      if (temp.empty()) break;
      platform::File file = output_.folder().CreateNew(temp, error);
      if (file.is_open()) {
        temp_ = std::move(temp);
        return file;
      }
      if (error != EEXIST) break;
    }
    return platform::File();
  }

  FileOutcome Commit(bool replace, int& error) override {
    if (temp_.empty()) return FileOutcome::Failed;
    const int result = output_.folder().Rename(temp_, name_, replace);
    if (result != 0 && !replace) {
      // Something stands under the name (EEXIST, or on Windows a folder's
      // refusal): kept when it is a file, and this one is not written, with
      // EEXIST, when it is anything else.
      if (output_.Exists(name_)) return FileOutcome::Skipped;
      if (output_.KindOf(name_) != platform::Folder::Kind::Nothing) {
        error = EEXIST;
        return FileOutcome::Failed;
      }
    }
    // Reached with the rename's own error when replacing, or when nothing stands under the name.
    if (result != 0) {
      error = result;
      return FileOutcome::Failed;
    }
    temp_.clear();
    return FileOutcome::Written;
  }

 private:
  FolderOutput& output_;
  std::string name_;
  std::string temp_;
};

bool IsHex(const std::string& text, std::size_t from, std::size_t to) {
  if (from >= to || to > text.size()) return false;
  for (std::size_t i = from; i < to; ++i) {
    // isxdigit() is undefined for negative values, which a UTF-8 byte in a plain char can be,
    // hence the cast.
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// What FolderOutput::CreateFile returns: a disk file whose Close() commits.
class CommittingFile final : public OutputFile {
 public:
  CommittingFile(std::unique_ptr<TempFile> temp, platform::File file)
      : temp_(std::move(temp)), file_(std::move(file)) {}
  bool Write(std::span<const std::uint8_t> bytes) override { return file_.Write(bytes); }
  bool WriteParts(std::span<const std::span<const std::uint8_t>> parts) override {
    return file_.WriteParts(parts);
  }
  bool Close() override {
    if (!file_.Close()) return false;
    int error = 0;
    if (temp_->Commit(true, error) == FileOutcome::Written) return true;
    error_ = error;
    return false;
  }
  int error() const override { return error_ ? error_ : file_.error(); }

 private:
  // Declared before file_ and so destroyed after it: the handle is let go before the name is
  // removed, which Windows may refuse for an open file.
  std::unique_ptr<TempFile> temp_;
  DiskFile file_;
  int error_ = 0;
};

}  // namespace

// The prefix has 11 characters, so the tag stands at 11 to 18 and `after` is 19. In
// ".quillmoor-0000002a-1-a.png.part" N lies between the dashes at 19 and 21, and the tag is 42.
// `isLock` may change even when the result is false.
bool ParseTempName(const std::string& name, std::uint32_t& tag, bool& isLock) {
  constexpr std::size_t prefix = sizeof kTempPrefix - 1;
  if (name.compare(0, prefix, kTempPrefix) != 0 || !IsHex(name, prefix, prefix + 8)) return false;
  const std::size_t after = prefix + 8;
  isLock = name.compare(after, std::string::npos, kLockSuffix) == 0;
  if (!isLock) {
    // "-N-NAME.part", N one or more hexadecimal digits.
    const std::size_t dash = name.find('-', after + 1);
    constexpr std::size_t suffix = sizeof kTempSuffix - 1;
    if (name.size() <= after || name[after] != '-' || dash == std::string::npos ||
        !IsHex(name, after + 1, dash) || name.size() < dash + 1 + suffix ||
        name.compare(name.size() - suffix, suffix, kTempSuffix) != 0) {
      return false;
    }
  }
  // Eight checked digits fit 32 bits, so stoul() does not throw even where unsigned long is that
  // narrow.
  tag = static_cast<std::uint32_t>(std::stoul(name.substr(prefix, 8), nullptr, 16));
  return true;
}

std::unique_ptr<FolderOutput> FolderOutput::Open(const std::string& path, bool sweep) {
  if (path.empty()) return nullptr;
  int error = 0;
  platform::Folder folder = platform::Folder::Open(path, error);
  if (!folder.is_open()) return nullptr;
  return std::make_unique<FolderOutput>(OpenedFolder{std::move(folder), path, sweep});
}

FolderOutput::~FolderOutput() {
  // Removed while still held, so that no one takes it for a leftover.
  if (lock_.is_open()) folder_.Remove(lockName_);
}

// Runs through call_once in NextTempName(). When the lock cannot be had, claimError_ keeps the
// reason and later files fail with it, without a second try.
void FolderOutput::Claim() {
  platform::File writer = CreateHeld(
      folder_, path_,
      [this] {
        // Runs again for each name tried, so tag_ ends as the tag of the lock file actually made,
        // which the temporary names must share.
        tag_ = RandomTag();
        return FormatLine("%s%08x%s", kTempPrefix, tag_, kLockSuffix);
      },
      lockName_, lock_, claimError_);
  if (!writer.is_open()) return;
  writer.Close();
  if (sweep_) RemoveLeftovers();
}

void FolderOutput::RemoveLeftovers() {
  struct Found {
    std::vector<std::string> temps;
    bool lock = false;
  };
  std::map<std::uint32_t, Found> runs;
  std::uint32_t tag = 0;
  bool isLock = false;
  const auto ours = [&](const std::string& name) {
    return ParseTempName(name, tag, isLock) && tag != tag_;
  };
  for (const std::string& name : RegularFilesIn(path_, ours)) {
    // The filter has already run over the whole folder and left `tag` and `isLock` from the last
    // name it parsed, so each name is parsed again.
    ParseTempName(name, tag, isLock);
    Found& run = runs[tag];
    if (isLock) {
      run.lock = true;
    } else {
      run.temps.push_back(name);
    }
  }
  // A run's lock file is made before its first temporary and removed after
  // its last: one that can be held now belongs to a run that has ended, and
  // every temporary of that run was listed above.
  for (const auto& [runTag, run] : runs) {
    if (!run.lock) continue;
    const std::string lockName = FormatLine("%s%08x%s", kTempPrefix, runTag, kLockSuffix);
    const platform::File held = HoldIfUnheld(path_, lockName);
    if (!held.is_open()) continue;
    for (const std::string& temp : run.temps) folder_.Remove(temp);
    // The lock file goes last: if the sweep is cut short, it still leads the next run to the
    // remaining temporaries.
    folder_.Remove(lockName);
  }
}

std::string FolderOutput::NextTempName(const std::string& name, int& error) {
  std::call_once(claimed_, [this] { Claim(); });
  if (!lock_.is_open()) {
    error = claimError_ ? claimError_ : EIO;
    return {};
  }
  // Tag 0x2a, serial 0 and the name "a.png" give ".quillmoor-0000002a-0-a.png.part".
  return FormatLine("%s%08x-%x-", kTempPrefix, tag_, serial_.fetch_add(1)) + name + kTempSuffix;
}

WriteResult FolderOutput::Write(const std::string& name, const FileContent& content) {
  WriteResult result;
  auto temp = std::make_unique<TempFile>(*this, name);
  platform::File created = temp->Create(result.error);
  if (!created.is_open()) return result;
  DiskFile file(std::move(created));
  // A job error thrown by the content leaves through here; the temporary
  // file goes with `temp`.
  const bool wrote = content.WriteTo(file);
  // Closed whatever WriteTo() returned; the last buffered bytes reach the disk here, so success is
  // not known earlier.
  const bool closed = file.Close();
  if (!wrote || !closed) {
    result.error = file.error();
    return result;
  }
  result.ok = true;
  result.staged = std::move(temp);
  return result;
}

bool FolderOutput::Exists(const std::string& name) {
  using Kind = platform::Folder::Kind;
  Kind target = Kind::Nothing;
  const Kind kind = folder_.KindOf(name, &target);
  return kind == Kind::File || (kind == Kind::Link && target == Kind::File);
}

std::unique_ptr<OutputFile> FolderOutput::CreateFile(const std::string& name) {
  auto temp = std::make_unique<TempFile>(*this, name);
  int error = 0;
  platform::File created = temp->Create(error);
  if (!created.is_open()) {
    errno = error;
    return nullptr;
  }
  return std::make_unique<CommittingFile>(std::move(temp), std::move(created));
}

bool WriteFileAt(const std::string& path, const FileContent& content) {
  const std::filesystem::path p = PathFromUtf8(path);
  // "out/a.png" splits into "out" and "a.png"; a bare "a.png" goes to the current folder.
  const std::string folder = p.has_parent_path() ? PathToUtf8(p.parent_path()) : std::string(".");
  const auto output = FolderOutput::Open(folder, false);
  if (!output) return false;
  WriteResult result = output->Write(PathToUtf8(p.filename()), content);
  if (!result.ok || !result.staged) return false;
  int error = 0;
  return result.staged->Commit(true, error) == FileOutcome::Written;
}

}  // namespace qm
