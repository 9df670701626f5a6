/*
 * Writes pictures and plain byte files to disk under the names given. DiskOutput() hands out one
 * shared sink without state of its own; each file from CreateFile() belongs to its caller and
 * remembers a failed write until Close().
 */
#include "run/disk_output.h"

#include <memory>

#include "image/file_util.h"
#include "image/image32.h"

namespace qm {
namespace {

class DiskFile final : public OutputFile {
 public:
  explicit DiskFile(std::string name) : file_(std::move(name)) {}
  bool open() const { return file_.open(); }
  bool Write(std::span<const std::uint8_t> bytes) override {
    // After a short write nothing more is written and each call returns false; an empty span just
    // returns the state so far.
    if (!ok_ || bytes.empty()) return ok_;
    ok_ = std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
    return ok_;
  }
  bool Close() override { return file_.Finish(ok_); }

 private:
  WrittenFile file_;
  bool ok_ = true;
};

class DiskSink final : public OutputSink {
 public:
  bool SaveImage(const Image32& image, const std::string& name, ImageFileKind kind,
                 int pngLevel) override {
    return kind == ImageFileKind::Png ? image.SavePNG(name, pngLevel) : image.SaveBMP(name);
  }
  std::unique_ptr<OutputFile> CreateFile(const std::string& name) override {
    auto file = std::make_unique<DiskFile>(name);
    if (!file->open()) return nullptr;
    return file;
  }
  void Discard(const std::string& name) override { std::remove(name.c_str()); }
};

}  // namespace

OutputSink& DiskOutput() {
  static DiskSink sink;
  return sink;
}

}  // namespace qm
