// Where a conversion's output files go.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qm {

class Image32;

enum class ImageFileKind { Png, Bmp };

// One output file being written. Close() reports whether every byte reached
// the file; a file that is destroyed without a successful Close() is
// removed, so a failed write never leaves a truncated file behind.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
  virtual bool Close() = 0;
};

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Writes one picture under `name`; true when the whole file was written.
  virtual bool SaveImage(const Image32& image, const std::string& name, ImageFileKind kind,
                         int pngLevel) = 0;
  // Creates or empties the file `name`; null when it cannot be opened.
  virtual std::unique_ptr<OutputFile> CreateFile(const std::string& name) = 0;
  // Takes back a file written by mistake (after the write that ended the
  // job, on a pool). Nothing by default.
  virtual void Discard(const std::string& name) { (void)name; }
};

}  // namespace qm
