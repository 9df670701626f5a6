#include "image/save_image.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <new>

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
  OutputSink& sink = job.Output();
  const int level = job.pngLevel;
  std::function<bool()> write;
  std::size_t held = 0;
  if (!image.valid()) {
    write = [] { return false; };
  } else if (WritesDeferred(job)) {
    // The decoder refills its image as soon as this returns: the writer on
    // the pool gets a copy of its own. No memory for the copy is a file
    // that could not be written.
    std::shared_ptr<const Image32> copy;
    try {
      copy = std::make_shared<const Image32>(image.Clone());
      held = image.byteSize();
    } catch (const std::bad_alloc&) {
    }
    write = [&sink, copy, name, kind, level] {
      return copy && copy->valid() && sink.SaveImage(*copy, name, kind, level);
    };
  } else {
    write = [&sink, &image, name, kind, level] { return sink.SaveImage(image, name, kind, level); };
  }
  EmitFile(job, name, std::move(write), FormatLine(kLogWritten, name.c_str()),
           FormatLine(kLogWriteFailed, name.c_str()), held);
  job.pause.Checkpoint();
}

}  // namespace qm
