/*
 * Chooses a picture's file kind and name, wraps the picture as file content and passes it to
 * EmitFile. The content starts out borrowing the caller's image. For a valid picture, Keep makes a
 * second content that shares, takes over or copies the pixels, so it no longer depends on that
 * image.
 */
#include "image/save_image.h"

#include <cstdio>

#include "image/image_writers.h"

namespace qm {

ImageFileKind ChooseFileKind(std::int32_t format, bool hasAlpha) {
  if (hasAlpha) return format == OutputBmp ? ImageFileKind::Bmp : ImageFileKind::Png;
  return format == OutputPng ? ImageFileKind::Png : ImageFileKind::Bmp;
}

std::string ImageFileName(std::uint32_t number, ImageFileKind kind) {
  char name[16];
  // Number 26 as PNG gives 0000001a.png: 12 characters and the terminator, within the 16 bytes.
  std::snprintf(name, sizeof name, kind == ImageFileKind::Png ? "%08x.png" : "%08x.bmp",
                static_cast<unsigned>(number));
  return name;
}

PictureContent::PictureContent(const Image32& image, ImageFileKind kind, int pngLevel)
    : picture_{nullptr, kind, pngLevel} {
  Point(image);
}

// The cast selects the borrowing constructor; the pixels stay in the caller's image until Keep
// moves them.
PictureContent::PictureContent(Image32&& image, ImageFileKind kind, int pngLevel)
    : PictureContent(static_cast<const Image32&>(image), kind, pngLevel) {
  movable_ = &image;
}

void PictureContent::Point(const Image32& image) {
  image_ = &image;
  // A null picture_.image marks an invalid picture, which WriteTo refuses.
  picture_.image = image.valid() ? &image : nullptr;
  picture_.width = image.width();
  picture_.height = image.height();
}

bool PictureContent::WriteTo(OutputFile& file) const {
  if (!picture_.image) return false;
  return picture_.kind == ImageFileKind::Png ? WritePng(*image_, file, picture_.pngLevel)
                                             : WriteBmp(*image_, file);
}

std::unique_ptr<FileContent> PictureContent::Keep() {
  auto kept = std::make_unique<PictureContent>(*image_, picture_.kind, picture_.pngLevel);
  if (owned_) {
    // Both contents then share one read-only image, with no pixel copy.
    kept->owned_ = owned_;
  } else if (image_->valid()) {
    // The decoder refills or releases its image as soon as the hand-over
    // returns: the kept picture is its own.
    kept->owned_ =
        std::make_shared<const Image32>(movable_ ? std::move(*movable_) : image_->Clone());
  }
  // Repoints from the caller's image to the owned one; otherwise the kept content would read
  // pixels already moved away or refilled.
  if (kept->owned_) kept->Point(*kept->owned_);
  return kept;
}

std::size_t PictureContent::HeldBytes() const {
  if (owned_) return owned_->byteSize();
  return image_->valid() ? image_->byteSize() : 0;
}

void SaveImage(ConvertJob& job, const Image32& image, std::uint32_t number, bool hasAlpha) {
  const ImageFileKind kind = ChooseFileKind(job.format, hasAlpha);
  PictureContent content(image, kind, job.pngLevel);
  EmitFile(job, ImageFileName(number, kind), content);
}

void SaveImage(ConvertJob& job, Image32&& image, std::uint32_t number, bool hasAlpha) {
  const ImageFileKind kind = ChooseFileKind(job.format, hasAlpha);
  PictureContent content(std::move(image), kind, job.pngLevel);
  EmitFile(job, ImageFileName(number, kind), content);
}

}  // namespace qm
