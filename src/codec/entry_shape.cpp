/*
 * Turns a header step's result into optional table fields without decoding any pixels. Entry data
 * pass through HeaderOf to a PictureLayout, from which the second ShapeOf picks the fields that
 * the kind has.
 */
#include "codec/entry_shape.h"

#include "base/job_error.h"
#include "codec/cb_format.h"
#include "codec/cf_cx_format.h"
#include "codec/cp_format.h"

namespace qm {
namespace {

PictureLayout HeaderOf(EntryKind kind, EntryBytes d) {
  switch (kind) {
    case EntryKind::CF:
      return ReadCFHeader(d);
    case EntryKind::CX:
      return ReadCXHeader(d);
    case EntryKind::CP:
      return ReadCPHeader(d);
    case EntryKind::MC:
      return ReadMCHeader(d);
    case EntryKind::PixelBlock:
      return ReadPixelBlockHeader(d);
    case EntryKind::Palette:
    case EntryKind::Raw:
      break;
  }
  return {};
}

}  // namespace

EntryShape ShapeOf(EntryKind kind, EntryBytes data) {
  if (kind == EntryKind::Palette || kind == EntryKind::Raw) return {};
  PictureLayout layout;
  // Header steps refuse data by throwing JobError; caught here, it costs the caller only an empty
  // shape.
  try {
    layout = HeaderOf(kind, data);
  } catch (const JobError&) {
    return {};
  }
  return ShapeOf(kind, layout);
}

EntryShape ShapeOf(EntryKind kind, const PictureLayout& layout) {
  EntryShape shape;
  if (kind == EntryKind::Palette || kind == EntryKind::Raw) return shape;
  // An MC layout gives its count alone. A CP set without pictures may show a negative size, since
  // its header step lets that pass.
  if (kind != EntryKind::MC) {
    shape.width = layout.width;
    shape.height = layout.height;
  }
  if (kind == EntryKind::CP || kind == EntryKind::MC || kind == EntryKind::PixelBlock) {
    shape.count = layout.count;
  }
  return shape;
}

}  // namespace qm
