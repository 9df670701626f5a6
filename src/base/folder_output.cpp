#include "base/folder_output.h"

#include <atomic>
#include <cerrno>
#include <random>
#include <vector>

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
    if (bytes.size() >= kBuffer) {
      const std::span<const std::uint8_t> one[] = {bytes};
      return WriteParts(one);
    }
    if (buffer_.size() + bytes.size() > kBuffer && !Flush()) return false;
    if (buffer_.capacity() < kBuffer) buffer_.reserve(kBuffer);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
  }

  bool WriteParts(std::span<const std::span<const std::uint8_t>> parts) override {
    return Flush() && Check(file_.WriteParts(parts));
  }

  bool Close() override {
    const bool flushed = Flush();
    const bool closed = Check(file_.Close());
    return flushed && closed && !error_;
  }

  int error() const override { return error_; }

 private:
  static constexpr std::size_t kBuffer = std::size_t{64} << 10;

  bool Check(int error) {
    if (error && !error_) error_ = error;
    return error == 0;
  }
  bool Flush() {
    if (error_) return false;
    if (buffer_.empty()) return true;
    const std::span<const std::uint8_t> one[] = {buffer_};
    const bool ok = Check(file_.WriteParts(one));
    buffer_.clear();
    return ok;
  }

  platform::File file_;
  int error_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// Six characters that no other writer of the same name is likely to pick;
// creation that refuses an existing name makes sure.
std::string RandomTag() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::minstd_rand rng([] {
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    return device() ^ (counter.fetch_add(1) * 2654435761u);
  }());
  std::string tag(6, 'x');
  for (char& c : tag) c = kChars[rng() % (sizeof kChars - 1)];
  return tag;
}

// The temporary file of one output name, removed again unless committed.
class TempFile final : public StagedFile {
 public:
  TempFile(const platform::Folder& folder, std::string name)
      : folder_(folder), name_(std::move(name)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() override {
    if (!temp_.empty()) folder_.Remove(temp_);
  }

  // Creates the temporary file; not open, with `error` set, when it cannot.
  platform::File Create(int& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temp = kTempPrefix + RandomTag() + "-" + name_ + kTempSuffix;
      platform::File file = folder_.CreateNew(temp, error);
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
    const int result = folder_.Rename(temp_, name_, replace);
    if (result == EEXIST && !replace) return FileOutcome::Skipped;
    if (result != 0) {
      error = result;
      return FileOutcome::Failed;
    }
    temp_.clear();
    return FileOutcome::Written;
  }

 private:
  const platform::Folder& folder_;
  std::string name_;
  std::string temp_;
};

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
  std::unique_ptr<TempFile> temp_;
  DiskFile file_;
  int error_ = 0;
};

}  // namespace

std::unique_ptr<FolderOutput> FolderOutput::Open(const std::string& path) {
  if (path.empty()) return nullptr;
  int error = 0;
  platform::Folder folder = platform::Folder::Open(path, error);
  if (!folder.is_open()) return nullptr;
  return std::make_unique<FolderOutput>(OpenedFolder{std::move(folder)});
}

WriteResult FolderOutput::Write(const std::string& name, const FileContent& content) {
  WriteResult result;
  auto temp = std::make_unique<TempFile>(folder_, name);
  platform::File created = temp->Create(result.error);
  if (!created.is_open()) return result;
  DiskFile file(std::move(created));
  // A job error thrown by the content leaves through here; the temporary
  // file goes with `temp`.
  const bool wrote = content.WriteTo(file);
  const bool closed = file.Close();
  if (!wrote || !closed) {
    result.error = file.error();
    return result;
  }
  result.ok = true;
  result.staged = std::move(temp);
  return result;
}

bool FolderOutput::Exists(const std::string& name) { return folder_.Exists(name); }

std::unique_ptr<OutputFile> FolderOutput::CreateFile(const std::string& name) {
  auto temp = std::make_unique<TempFile>(folder_, name);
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
  const std::string folder = p.has_parent_path() ? PathToUtf8(p.parent_path()) : std::string(".");
  const auto output = FolderOutput::Open(folder);
  if (!output) return false;
  WriteResult result = output->Write(PathToUtf8(p.filename()), content);
  if (!result.ok || !result.staged) return false;
  int error = 0;
  return result.staged->Commit(true, error) == FileOutcome::Written;
}

}  // namespace qm
