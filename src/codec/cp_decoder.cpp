// CP: an uncompressed set of pictures of one size, with alpha.
//
// Layout (little-endian):
//   0   2                tag "CP" (tested by the entry dispatcher)
//   2   2                kind, unsigned; only 4 is known
//   4   8                not interpreted
//   12  4                width, signed
//   16  4                height, signed
//   20  4                image count, signed; 0 or less means none
//   24  count x w x h x 4  the pictures one after another, each top row
//                        first, pixels blue, green, red, alpha: the Image32
//                        storage byte for byte
#include <algorithm>
#include <cstring>

#include "base/job_error.h"
#include "codec/byte_reader.h"
#include "codec/decoders.h"
#include "codec/messages.h"
#include "image/image32.h"
#include "image/picture_size.h"
#include "image/save_image.h"

namespace qm {
namespace {

constexpr std::uint16_t kKnownKind = 4;
constexpr std::size_t kHeaderBytes = 24;

}  // namespace

std::uint32_t ReadCP(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job) {
  ByteReader in(data, kMsgReadCP);
  in.Seek(2);
  if (in.U16() != kKnownKind) in.Fail();
  if (data.size() < kHeaderBytes) in.Fail();
  in.Seek(12);
  const std::int32_t width = in.I32();
  const std::int32_t height = in.I32();
  const std::int32_t count = in.I32();
  if (count <= 0) return entry.size;

  // A negative dimension describes no picture; a picture above the limit is
  // one this run cannot hold.
  if (width < 0 || height < 0) in.Fail();
  const auto pictureBytes = PictureBytes(width, height, 4, job.limits.maxPictureBytes);
  if (!pictureBytes) ThrowJobError(kMsgReadCPTooLarge);

  // A set too short for its first picture fails before anything is
  // allocated for it.
  if (in.remaining() < *pictureBytes) in.Fail();
  Image32 image(width, height, job.limits.maxPictureBytes);
  if (!image.valid()) ThrowJobError(kMsgReadCPTooLarge);

  // Pictures of width or height 0 take no bytes, so the data cannot bound
  // their number: at most job.limits.maxEmptyPictures of them are written
  // (a count of two billion would otherwise mean two billion files that no
  // abort could stop, since the job looks at its abort request only between
  // entries).
  const std::int32_t pictures =
      *pictureBytes == 0 ? std::min(count, job.limits.maxEmptyPictures) : count;
  for (std::int32_t k = 0; k < pictures; ++k) {
    // A set whose data end inside a picture stops here with the format
    // error; the pictures before it are already written.
    const auto bytes = in.Bytes(*pictureBytes);
    if (!bytes.empty()) std::memcpy(image.pixels(), bytes.data(), bytes.size());
    SaveImage(job, image, entry.offset + static_cast<std::uint32_t>(k), true);
  }
  return entry.size;
}

}  // namespace qm
