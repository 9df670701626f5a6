// Where a conversion's output files go, and what a reader or decoder hands
// over for one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qm {

class Image32;

enum class ImageFileKind { Png, Bmp };

// One output file being written. Close() reports whether every byte reached
// the file. error() is the errno of the first call that failed, 0 while none
// has (or when the failure was not the system's, such as a picture the
// encoder refused).
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
  // Several pieces in order; an output on disk hands them to the system in
  // as few calls as it can.
  virtual bool WriteParts(std::span<const std::span<const std::uint8_t>> parts);
  virtual bool Close() = 0;
  virtual int error() const { return 0; }
};

// A picture to be written, as the one output kind that some outputs (tests,
// fuzz targets) keep as it is instead of encoding it.
struct PictureFile {
  const Image32* image = nullptr;  // null for a picture that has no storage
  ImageFileKind kind = ImageFileKind::Png;
  int pngLevel = 6;
  std::int32_t width = 0;  // the picture's, also when it has no storage
  std::int32_t height = 0;
};

// What one output file holds, as a reader or decoder hands it over: borrowed
// for the length of the call, unless Keep() has made it independent.
class FileContent {
 public:
  virtual ~FileContent() = default;
  // Writes the whole file; false when the output refused a byte. May throw a
  // job error (an archive that cannot be read), which ends the job.
  virtual bool WriteTo(OutputFile& file) const = 0;
  // The same content owning (or sharing) everything it needs, for a write
  // that runs after the caller has gone on. May take over what this one owns.
  // Throws std::bad_alloc when there is no memory for a copy.
  virtual std::unique_ptr<FileContent> Keep() = 0;
  // The memory that the content holds once kept, while it waits for its
  // write: what Keep() copies or takes over.
  virtual std::size_t HeldBytes() const { return 0; }
  // Whether Keep() takes over the storage that HeldBytes() counts instead
  // of copying it (a picture its decoder has finished with): the kept
  // content then holds nothing the caller did not hold already.
  virtual bool KeepTakesOver() const { return false; }
  // Set for a picture.
  virtual const PictureFile* Picture() const { return nullptr; }
  // Shown after the name in the written line of a raw dump: up to four
  // bytes, ending early at a zero byte. Null for the plain line.
  virtual const char* Head() const { return nullptr; }
};

// Bytes written unchanged (raw dumps): borrowed, or owned once kept.
class BytesContent final : public FileContent {
 public:
  // `showHead`: the written line shows the first bytes (raw dumps).
  BytesContent(std::span<const std::uint8_t> bytes, bool showHead);
  // Owning `bytes` from the start, as if kept.
  BytesContent(std::vector<std::uint8_t>&& bytes, bool showHead);
  bool WriteTo(OutputFile& file) const override { return file.Write(bytes_); }
  std::unique_ptr<FileContent> Keep() override;
  std::size_t HeldBytes() const override { return owned_.empty() ? bytes_.size() : owned_.size(); }
  const char* Head() const override { return showHead_ ? head_ : nullptr; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::vector<std::uint8_t> owned_;
  bool showHead_;
  char head_[5] = {};
};

enum class FileOutcome { Written, Failed, Skipped };

// A file written in full under a temporary name beside its own. Commit()
// gives it its name; destroying it uncommitted removes it.
class StagedFile {
 public:
  virtual ~StagedFile() = default;
  // With `replace`, whatever stands under the name (a file, a symlink) is
  // replaced; without, an existing name is left as it is (Skipped). Sets
  // `error` to the errno of a failed rename.
  virtual FileOutcome Commit(bool replace, int& error) = 0;
};

// The result of writing one file: ok with a staged file to commit, ok with
// nothing left to do (an output that writes at once), or failed with the
// system's reason.
struct WriteResult {
  bool ok = false;
  int error = 0;
  std::unique_ptr<StagedFile> staged;
};

// Where the stage sends each file: the folder on disk, or an output of a
// test, fuzz target or benchmark.
class FileOutput {
 public:
  virtual ~FileOutput() = default;
  // Writes `content` as the file `name`: under a temporary name with a
  // staged file to commit (the folder), or at once with nothing staged.
  virtual WriteResult Write(const std::string& name, const FileContent& content) = 0;
  // Whether something stands under `name` (for a job that skips existing
  // files). Nothing by default.
  virtual bool Exists(const std::string& name) {
    (void)name;
    return false;
  }
};

// An output that takes each file at once and has nothing to commit: a
// picture goes to SaveImage as it is, anything else through CreateFile.
class OutputSink : public FileOutput {
 public:
  // Writes one picture under `name`; true when the whole file was written.
  virtual bool SaveImage(const Image32& image, const std::string& name, ImageFileKind kind,
                         int pngLevel) = 0;
  // Creates the file `name`; null when it cannot be created.
  virtual std::unique_ptr<OutputFile> CreateFile(const std::string& name) = 0;
  WriteResult Write(const std::string& name, const FileContent& content) final;
};

}  // namespace qm
