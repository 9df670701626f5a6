// The browse harness: the input is an image archive in the image-archive
// harnesses' layout. It is converted whole, and every entry's preview (from
// the start, and after the pass that keeps decoder states at every entry)
// must be the pictures the conversion wrote while it handled that entry,
// name by name and pixel for pixel; the entry the conversion stopped at
// must give the conversion's message. A pixel block's own preview is the
// palette's pictures and is checked there.

#include <atomic>
#include <string>
#include <vector>

#include "archive/archive_kind.h"
#include "archive/image_archive.h"
#include "base/job_error.h"
#include "browse/archive_browser.h"
#include "harness.h"

namespace qm::fuzz {
namespace browse_harness {

struct Written {
  std::size_t entry = 0;
  std::string name;
  std::vector<std::uint8_t> pixels;  // empty for a picture that has no storage
};

std::vector<std::uint8_t> PixelsOf(const Image32* image) {
  if (!image || image->byteSize() == 0) return {};
  return {image->pixels(), image->pixels() + image->byteSize()};
}

// Keeps every picture with the entry that wrote it; asks for the abort
// after kFuzzArchFiles files, as the other image-archive harnesses do.
class Keeper final : public FileOutput {
 public:
  explicit Keeper(ConvertJob& job) : job_(job) {}
  std::vector<Written> pictures;
  std::size_t files = 0;
  WriteResult Write(const std::string& name, const FileContent& content) override {
    if (++files >= kFuzzArchFiles) job_.abort = true;
    const PictureFile* picture = content.Picture();
    if (picture) pictures.push_back({job_.origin.entry, name, PixelsOf(picture->image)});
    return WriteResult{!picture || picture->image, 0, nullptr};
  }

 private:
  ConvertJob& job_;
};

}  // namespace browse_harness

Finding BrowseHarness(std::span<const std::uint8_t> input) {
  using namespace browse_harness;
  RecordRun({});
  MemorySource source;
  if (!ArchSourceOf(input, source)) return {};
  Limits limits;
  limits.maxEntryBytes = kFuzzArchLimitBytes;
  limits.maxPictureBytes = kFuzzArchLimitBytes;
  limits.maxEmptyPictures = kFuzzEmptyPictures;

  DecoderState state;
  ConvertJob job;
  Keeper keeper(job);
  job.output = &keeper;
  job.trace = nullptr;
  job.decoderState = &state;
  job.limits = limits;
  std::string failure;
  std::uint32_t result = JOB_FAILED;
  try {
    result = ExtractArch(source, job);
  } catch (const JobError& e) {
    failure = e.message();
  } catch (const std::bad_alloc&) {
    return "std::bad_alloc under the fuzz limits";
  }
  // Entries from the one the conversion ended at are compared only when it
  // ended with an error there.
  const std::size_t last = result == JOB_DONE ? SIZE_MAX : job.origin.entry;
  RecordRun({keeper.pictures.size(), keeper.files, !failure.empty()});

  BrowseOptions options;
  options.limits = limits;
  for (const bool pass : {false, true}) {
    options.checkpointWork = pass ? 0 : SIZE_MAX;
    ArchiveBrowser browser(source, ArchiveKind::Image, nullptr, options);
    std::atomic<bool> stop{false};
    if (!browser.Open(stop)) return failure.empty() ? "the browser refused an index" : "";
    if (pass) browser.ReadRows([](std::span<const EntryRow>) {}, stop);
    std::size_t next = 0;  // the first picture of the entry in hand
    for (std::size_t i = 0; i < browser.EntryCount() && i <= last; ++i) {
      if (i == last && failure.empty()) break;  // aborted there
      std::size_t end = next;
      while (end < keeper.pictures.size() && keeper.pictures[end].entry == i) ++end;
      const Preview p = browser.PreviewOf(i, stop);
      if (i == last) {
        if (!p.error || p.error->message != failure) return "the preview misses the job error";
      } else if (p.error && p.format != "pixel block") {
        return "a preview failed where the conversion went on: " + p.error->message;
      }
      if (p.format != "pixel block") {
        // The preview counts every picture and keeps the first of them
        // (up to its caps: a palette may colour thousands of frames).
        if (p.pictureCount != end - next || p.pictures.size() > p.pictureCount) {
          return "a preview has another number of pictures";
        }
        for (std::size_t k = 0; k < p.pictures.size(); ++k) {
          const Written& w = keeper.pictures[next + k];
          const Image32& image = p.pictures[k].image;
          if (p.pictures[k].name != w.name) return "a preview picture has another name";
          if (PixelsOf(image.valid() ? &image : nullptr) != w.pixels) {
            return "a preview picture has other pixels";
          }
        }
      }
      next = end;
    }
  }
  return {};
}

}  // namespace qm::fuzz
