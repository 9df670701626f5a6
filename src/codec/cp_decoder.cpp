// CP: an uncompressed set of pictures of one size, with alpha. The layout
// is in cp_format.h.
#include <algorithm>
#include <cstring>

#include "codec/byte_reader.h"
#include "codec/cp_format.h"
#include "codec/decoders.h"
#include "codec/messages.h"
#include "image/image32.h"
#include "image/picture_alloc.h"
#include "image/save_image.h"

namespace qm {

PictureLayout ReadCPHeader(EntryBytes data) {
  ByteReader in(data, kMsgReadCP);
  in.Seek(cp::kKindAt);
  if (in.U16() != cp::kKnownKind) in.Fail();
  if (data.size() < cp::kHeaderBytes) in.Fail();
  PictureLayout layout;
  in.Seek(cp::kWidthAt);
  layout.width = in.I32();
  layout.height = in.I32();
  const std::int32_t count = in.I32();
  layout.count = count > 0 ? static_cast<std::uint32_t>(count) : 0;
  layout.bytesPerPixel = cp::kPixelBytes;
  layout.dataAt = cp::kPixelsAt;
  // A negative dimension describes no picture.
  if (layout.count > 0 && (layout.width < 0 || layout.height < 0)) in.Fail();
  return layout;
}

std::uint32_t ReadCP(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job) {
  const PictureLayout layout = ReadCPHeader(data);
  if (layout.count == 0) return entry.size;

  const std::size_t pictureBytes = CheckPictureBytes(layout.width, layout.height, cp::kPixelBytes,
                                                     job.limits, kMsgReadCPTooLarge);
  // A set too short for its first picture fails before anything is
  // allocated for it.
  ByteReader in(data, kMsgReadCP);
  in.Seek(layout.dataAt);
  if (in.remaining() < pictureBytes) in.Fail();
  Image32 image = AllocatePicture(layout.width, layout.height, job.limits, kMsgReadCPTooLarge);

  // Pictures of width or height 0 take no bytes, so the data cannot bound
  // their number: at most job.limits.maxEmptyPictures of them are written
  // (a count of two billion would otherwise mean two billion files that no
  // abort could stop, since the job looks at its abort request only between
  // entries).
  const std::uint32_t pictures = CPPictureCount(layout, job.limits.maxEmptyPictures);
  for (std::uint32_t k = 0; k < pictures; ++k) {
    // A set whose data end inside a picture stops here with the format
    // error; the pictures before it are already written.
    const auto bytes = in.Bytes(pictureBytes);
    if (!bytes.empty()) std::memcpy(image.pixels(), bytes.data(), bytes.size());
    // The last picture is handed over whole: a write on another thread
    // takes it instead of a copy.
    if (k + 1 == pictures) {
      SaveImage(job, std::move(image), entry.offset + k, true);
    } else {
      SaveImage(job, image, entry.offset + k, true);
    }
  }
  return entry.size;
}

}  // namespace qm
