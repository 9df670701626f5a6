// Reading for a pack: the original and replacement files as sources that
// honour the stop request, streamed comparisons, whole small files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_source.h"

namespace qm {

struct PackOptions;

// A source that checks the pack's stop request before every read, so that
// a copy or comparison of any length stops within one chunk of it.
class StoppableSource final : public ArchiveSource {
 public:
  StoppableSource(ArchiveSource& inner, const PackOptions& options)
      : inner_(inner), options_(options) {}
  void ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override;
  std::uint64_t Size() const override { return inner_.Size(); }
  platform::DataRange NextData(std::uint64_t pos) override { return inner_.NextData(pos); }

 private:
  ArchiveSource& inner_;
  const PackOptions& options_;
};

// Opens a file to read; on failure throws PackFailure with `format` (one
// %s) filled with the system's reason.
std::unique_ptr<FileSource> OpenOrFail(const std::string& path, const char* format);
// The system's reason why `path` cannot be read as a regular file.
std::string WhyUnreadable(const std::string& path);

// Whether `length` bytes of `a` at `at` equal those of `b` at `bt`; reads
// 1 MiB at a time.
bool SameBytes(ArchiveSource& a, std::uint64_t at, ArchiveSource& b, std::uint64_t bt,
               std::uint64_t length);

// The whole file, when it holds at most `limit` bytes; otherwise (or when
// it cannot be read) nothing, with the reason in `error`. Safe on any
// thread: the system's reason comes from platform::ErrorText.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::size_t limit,
                                        std::string& error);

}  // namespace qm
