// Packing an image archive, in four steps of their own:
//
// 1. Plan (image_plan.cpp): every entry is loaded in list order, within the
//    pack's budget. Entries whose pictures depend on earlier entries (MC
//    frames over the canvas, pixel blocks and the palettes that colour
//    them) are decoded there, in order, from the decoder state set up
//    before the loop; the others are decoded by tasks. Replacements are
//    checked against their header first (size, the limit), then compared
//    with the original's pictures; entries with a changed picture are
//    re-encoded (and deflated when they were stored compressed) into a
//    scratch file (image_encode.cpp).
// 2. Place (image_place.cpp): groups without a changed entry stay as they
//    are. A changed group keeps its base when its new length overlaps no
//    other used bytes and no other entry's names; otherwise it moves after
//    the last used byte below the index, or, when it does not fit there,
//    past everything else.
// 3. Write (pack_image.cpp): the original is copied with its holes, the
//    changed groups are written at their places, and the index is patched
//    where it lies.
// 4. Verify (image_verify.cpp): the new archive is read back with the
//    converter's own readers; every entry is the original's bytes or
//    decodes to its replacements, and the names a conversion gives come out
//    as the report says.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_source.h"
#include "archive/entry_loader.h"
#include "archive/image_index.h"
#include "base/archive_entry.h"
#include "codec/decoder_state.h"
#include "codec/entry_kind.h"
#include "image/image32.h"
#include "pack/archive_file.h"
#include "pack/pack.h"
#include "pack/pack_io.h"
#include "pack/pack_tasks.h"
#include "pack/picture_file.h"

namespace qm {

// A picture a decoder wrote, by its number.
struct Picture {
  std::uint32_t number = 0;
  Image32 image;
};
using Pictures = std::vector<Picture>;

// What the plan learnt about one entry of the list.
struct EntryPlan {
  ArchiveEntry entry;     // as the index lists it
  std::size_t group = 0;  // its group's record
  std::size_t index = 0;  // its place in the group's end table
  bool empty = false;
  EntryKind kind = EntryKind::Raw;
  std::uint32_t word = 0;  // compression word
  std::size_t dataLength = 0;
  std::string loadError;
  // Output names that follow the entry's offset: `outputs` pictures
  // numbered offset + k (or one raw file).
  std::uint32_t outputs = 0;
  bool alpha = false;
  std::vector<Replacement*> replacements;
  std::vector<ReplacementOutcome> files;
  // A replaced entry: its compression word and body in the scratch file.
  bool changed = false;
  std::uint64_t scratchAt = 0;
  std::uint32_t newLength = 0;  // compression word + body
  std::size_t newDataLength = 0;
  std::size_t newPictureBytes = 0;
  // What verification expects of a replaced entry: picture k (or the raw
  // data, k = 0) is the replacement file.
  struct Expect {
    std::uint32_t picture = 0;
    std::string path, file;
  };
  std::vector<Expect> expect;
  std::uint32_t newOffset = 0;

  std::uint32_t OldLength() const { return entry.size + 4; }
  std::uint32_t Length() const { return changed ? newLength : OldLength(); }
  // The numbers its names take from its offset on: at least one, so that
  // no two entries ever share an offset.
  std::uint32_t NameSpan() const { return outputs > 1 ? outputs : 1; }
};

// One pack of an image archive: what each step reads and leaves.
struct ImagePack {
  ImagePack(const PackOptions& o, PackReport& r);

  const PackOptions& options;
  PackReport& report;
  PackBudget budget;
  unsigned threads;
  std::unique_ptr<FileSource> file;
  std::optional<StoppableSource> source;
  IndexLayout layout;
  ReplacementSet replacements;
  // The decoder state the conversion had when it reached this archive's
  // first entry; set up in one place, before the plan's entry loop.
  DecoderState decoder;
  std::vector<EntryPlan> plans;  // in list order
  std::optional<ScratchFile> scratch;
  std::mutex mutex;  // plans' files and the report's warnings, from tasks

  // Left by the placement.
  std::vector<bool> groupChanged;
  std::vector<std::uint32_t> newBase;
  std::vector<std::vector<std::uint32_t>> newEnds;  // per group, in end-table order
  std::uint64_t finalSize = 0;

  bool Moved(const EntryPlan& p) const {
    return groupChanged[p.group] && p.newOffset != p.entry.offset;
  }
};

// Decodes entry data as a conversion does and hands each picture to `each`
// as the decoder writes it, by its number (a picture the decoder could not
// allocate is none); the picture is the decoder's until `each` returns.
// Job errors pass through, and what `each` throws comes out once the
// decoder has returned.
using PictureVisitor = std::function<void(std::uint32_t number, const Image32& image)>;
void DecodeEach(std::span<const std::uint8_t> data, const ArchiveEntry& entry, DecoderState& state,
                const Limits& limits, const PictureVisitor& each);
// The same, keeping the pictures whose numbers `keep` accepts (all of them
// when it is empty).
Pictures Decode(std::span<const std::uint8_t> data, const ArchiveEntry& entry, DecoderState& state,
                const Limits& limits, const std::function<bool(std::uint32_t)>& keep = {});
bool SamePixels(const Image32& a, const Image32& b);
// Whether a replacement file is the original picture as a conversion wrote
// it (pixels equal, or a fully transparent picture written as a BMP).
bool SameAsOriginal(const Image32& original, const ReplacementPicture& file);

// The name of raw entry data, or of a picture, as a conversion with the
// pack's format gives it.
std::string RawName(std::uint32_t number);

void PlanImages(ImagePack& pack);
// The plan's tasks (image_encode.cpp): pictures that depend on decoder
// state can only be confirmed unchanged; the other entries a replacement
// names are compared and, where a picture changed, re-encoded into the
// scratch file.
void CompareFrames(ImagePack& pack, EntryPlan& owner, EntryKind kind, const Pictures& pictures,
                   const std::vector<Replacement*>& reps);
// An entry's data as a task holds them, let go (Release()) as soon as what
// the task makes of them no longer needs them.
struct HeldEntry {
  std::shared_ptr<EntryData> owner;
  std::span<const std::uint8_t> bytes;  // the decoders' view of them
  void Release() {
    bytes = {};
    owner.reset();
  }
};
void ReplaceEntry(ImagePack& pack, EntryPlan& plan, const ArchiveEntry& entry, HeldEntry data);
void PlaceImages(ImagePack& pack);
void VerifyImages(ImagePack& pack, const std::string& path);

}  // namespace qm
