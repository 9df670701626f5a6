#include "image/save_image.h"

#include <cstdio>

#include "image/image32.h"
#include "job/messages.h"

namespace qm {

ImageFileKind ChooseFileKind(std::int32_t format, bool hasAlpha) {
  if (hasAlpha) return format == OutputBmp ? ImageFileKind::Bmp : ImageFileKind::Png;
  return format == OutputPng ? ImageFileKind::Png : ImageFileKind::Bmp;
}

std::string ImageFileName(std::uint32_t number, ImageFileKind kind) {
  char name[16];
  std::snprintf(name, sizeof name, kind == ImageFileKind::Png ? "%08x.png" : "%08x.bmp",
                static_cast<unsigned>(number));
  return name;
}

void SaveImage(ConvertJob& job, const Image32& image, std::uint32_t number, bool hasAlpha) {
  const ImageFileKind kind = ChooseFileKind(job.format, hasAlpha);
  const std::string name = ImageFileName(number, kind);
  job.pause.Checkpoint();
  const bool ok = image.valid() && job.Output().SaveImage(image, name, kind, job.pngLevel);
  AddLog(job, ok ? kLogWritten : kLogWriteFailed, name.c_str());
  job.pause.Checkpoint();
}

}  // namespace qm
