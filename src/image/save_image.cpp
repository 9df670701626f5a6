#include "image/save_image.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <new>

#include "base/messages.h"
#include "image/image32.h"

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

namespace {

// `owned`, when given, is the picture to hand to a writer on another thread;
// otherwise a copy of `image` is made for it.
void Save(ConvertJob& job, const Image32& image, Image32* owned, std::uint32_t number,
          bool hasAlpha) {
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
    // The decoder refills or releases its image as soon as this returns:
    // the writer on the pool gets one of its own. No memory for a copy is a
    // file that could not be written.
    std::shared_ptr<const Image32> own;
    try {
      own = std::make_shared<const Image32>(owned ? std::move(*owned) : image.Clone());
      held = own->byteSize();
    } catch (const std::bad_alloc&) {
    }
    write = [&sink, own, name, kind, level] {
      return own && own->valid() && sink.SaveImage(*own, name, kind, level);
    };
  } else {
    write = [&sink, &image, name, kind, level] { return sink.SaveImage(image, name, kind, level); };
  }
  EmitFile(job, name, std::move(write), FormatLine(kLogWritten, name.c_str()),
           FormatLine(kLogWriteFailed, name.c_str()), held);
  job.pause.Checkpoint();
}

}  // namespace

void SaveImage(ConvertJob& job, const Image32& image, std::uint32_t number, bool hasAlpha) {
  Save(job, image, nullptr, number, hasAlpha);
}

void SaveImage(ConvertJob& job, Image32&& image, std::uint32_t number, bool hasAlpha) {
  Save(job, image, &image, number, hasAlpha);
}

}  // namespace qm
