/*
 * Gives a pack its reads, with failures turned into text a user can act on. Long reads go through
 * StoppableSource, whose exception unwinds to Pack(), while ReadWholeFile reads in one go and
 * hands its error back to the caller.
 */
#include "pack/pack_io.h"

#include <cerrno>
#include <cstring>

#include "base/convert_job.h"
#include "base/platform.h"
#include "pack/archive_file.h"
#include "pack/messages.h"
#include "pack/pack.h"

namespace qm {

constexpr std::size_t kCompareChunk = std::size_t{1} << 20;

void StoppableSource::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) {
  ThrowIfStopped(options_);
  inner_.ReadAt(pos, out);
}

std::string WhyUnreadable(const std::string& path) {
  int code = 0;
  const platform::File file = platform::OpenForReading(path, code);
  if (!file.is_open()) return platform::ErrorText(code ? code : EIO);
  // The path opens here although the caller could not use it as a source, which leaves its file
  // type as the reason.
  return kWhyNotRegular;
}

std::unique_ptr<FileSource> OpenOrFail(const std::string& path, const char* format) {
  auto source = FileSource::Open(path);
  if (!source) throw PackFailure{FormatSourceLine(format, WhyUnreadable(path).c_str())};
  return source;
}

bool SameBytes(ArchiveSource& a, std::uint64_t at, ArchiveSource& b, std::uint64_t bt,
               std::uint64_t length) {
  // Short comparisons allocate only what they need; 2.5 MiB is read as 1, 1 and 0.5 MiB, and a
  // length of 0 is equal without a read.
  std::vector<std::uint8_t> x(
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kCompareChunk)));
  std::vector<std::uint8_t> y(x.size());
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kCompareChunk));
    a.ReadAt(at + done, std::span(x.data(), n));
    b.ReadAt(bt + done, std::span(y.data(), n));
    if (std::memcmp(x.data(), y.data(), n) != 0) return false;
    done += n;
  }
  return true;
}

// An empty file also gives an empty result, so callers must tell failure by `error`, which is left
// untouched on success and has to be empty beforehand.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::size_t limit,
                                        std::string& error) {
  int code = 0;
  const platform::File file = platform::OpenForReading(path, code);
  const std::uint64_t size = file.is_open() ? file.Size(code) : 0;
  if (code) {
    error = platform::ErrorText(code);
    return {};
  }
  if (size > limit) {
    error = FormatSourceLine(kWhyLargerThanEntry, static_cast<unsigned long long>(limit >> 20));
    return {};
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  const platform::IoResult r = file.ReadAt(0, bytes);
  // A short read, as when the file shrank after its size was taken, has no system code and is
  // reported as EIO.
  if (r.error || r.bytes != bytes.size()) {
    error = platform::ErrorText(r.error ? r.error : EIO);
    return {};
  }
  return bytes;
}

}  // namespace qm
