// The BMP and PNG encoders, and a picture as the content of an output file.
#pragma once

#include <memory>

#include "base/output_sink.h"
#include "image/image32.h"

namespace qm {

// Each returns true only when the whole file went to `file` (which the
// caller closes); an image that is not valid() writes nothing and gives
// false.
bool WriteBmp(const Image32& image, OutputFile& file);
bool WritePng(const Image32& image, OutputFile& file, int level);

// A picture as the content of one output file, encoded as `kind` when it
// is written: borrowed from the decoder, or owned (taken over from a decoder
// that has finished with it, or a copy) once kept.
class PictureContent final : public FileContent {
 public:
  PictureContent(const Image32& image, ImageFileKind kind, int pngLevel);
  // Takes the picture over when it is kept, instead of copying it.
  PictureContent(Image32&& image, ImageFileKind kind, int pngLevel);

  bool WriteTo(OutputFile& file) const override;
  std::unique_ptr<FileContent> Keep() override;
  std::size_t HeldBytes() const override;
  bool KeepTakesOver() const override { return movable_ && !owned_; }
  const PictureFile* Picture() const override { return &picture_; }

 private:
  void Point(const Image32& image);

  const Image32* image_;
  Image32* movable_ = nullptr;
  std::shared_ptr<const Image32> owned_;
  PictureFile picture_;
};

}  // namespace qm
