#include "base/output_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qm {

bool OutputFile::WriteParts(std::span<const std::span<const std::uint8_t>> parts) {
  for (const auto& part : parts) {
    if (!Write(part)) return false;
  }
  return true;
}

BytesContent::BytesContent(std::span<const std::uint8_t> bytes, bool showHead)
    : bytes_(bytes), showHead_(showHead) {
  // "%.4s" of the first bytes: the copy keeps it from reading past short
  // data, and a zero byte ends it early.
  if (!bytes.empty()) std::memcpy(head_, bytes.data(), std::min<std::size_t>(bytes.size(), 4));
}

BytesContent::BytesContent(std::vector<std::uint8_t>&& bytes, bool showHead)
    : BytesContent(std::span<const std::uint8_t>(bytes), showHead) {
  owned_ = std::move(bytes);
  bytes_ = owned_;
}

std::unique_ptr<FileContent> BytesContent::Keep() {
  auto kept = std::make_unique<BytesContent>(bytes_, showHead_);
  if (owned_.empty()) {
    kept->owned_.assign(bytes_.begin(), bytes_.end());
  } else {
    kept->owned_ = std::move(owned_);
  }
  kept->bytes_ = kept->owned_;
  return kept;
}

WriteResult OutputSink::Write(const std::string& name, const FileContent& content) {
  WriteResult result;
  if (const PictureFile* picture = content.Picture()) {
    // A picture that describes no storage is a file that cannot be written.
    result.ok =
        picture->image && SaveImage(*picture->image, name, picture->kind, picture->pngLevel);
    return result;
  }
  const auto file = CreateFile(name);
  if (!file) {
    result.error = errno;
    return result;
  }
  result.ok = content.WriteTo(*file) && file->Close();
  if (!result.ok) result.error = file->error();
  return result;
}

}  // namespace qm
