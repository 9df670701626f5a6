// Naming a picture, choosing its file kind, writing it and logging it.
#pragma once

#include <cstdint>
#include <string>

#include "base/convert_job.h"

namespace qm {

class Image32;

// hasAlpha: BMP only for OutputBmp. Without alpha: PNG only for OutputPng.
// Any other format value chooses as OutputPngForAlpha does.
ImageFileKind ChooseFileKind(std::int32_t format, bool hasAlpha);

// "%08x.png" or "%08x.bmp".
std::string ImageFileName(std::uint32_t number, ImageFileKind kind);

// Writes the picture under its number and logs one line, written or failed.
// Never throws on its own account: a file that cannot be written is logged
// and the caller goes on with its next picture.
void SaveImage(ConvertJob& job, const Image32& image, std::uint32_t number, bool hasAlpha);
// The same for a picture the caller has finished with: when files are
// written on other threads, the picture itself goes to the writer instead
// of a copy.
void SaveImage(ConvertJob& job, Image32&& image, std::uint32_t number, bool hasAlpha);

}  // namespace qm
