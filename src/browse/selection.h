// Taking out only some of an archive's files: a conversion run as it is,
// whose stage passes over the files not chosen, so what is
// written is byte for byte what a whole conversion writes under those names,
// and entries needed only for the decoder state are decoded, not written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_kind.h"
#include "archive/archive_source.h"
#include "base/convert_job.h"
#include "codec/decoder_state.h"

namespace qm {

// Shell-style matching of a whole name: `*` any run of characters (none
// too), `?` any one byte, everything else itself, letter case included.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// The files chosen: by name, or by pattern.
class NameSelection {
 public:
  static NameSelection Patterns(std::vector<std::string> patterns);
  static NameSelection Names(std::set<std::string> names);
  bool Wants(std::string_view name) const;
  bool empty() const { return patterns_.empty() && names_.empty(); }

 private:
  std::vector<std::string> patterns_;
  std::set<std::string, std::less<>> names_;
};

// The names of the files a conversion with `job`'s format and level writes
// for the entries `chosen` (indexes in conversion order), starting from
// `start` (a fresh state when null): the frames of a pixel block belong to
// it and to the palette that colours them. Stops early (with what it has)
// when `stop` is set.
std::set<std::string> NamesOfEntries(ArchiveSource& source, ArchiveKind kind,
                                     const std::set<std::size_t>& chosen, const ConvertJob& job,
                                     const DecoderState* start, const std::atomic<bool>& stop);

// For the length of its life, makes `job` write only the files `selection`
// wants (ConvertJob::wants): the others are passed over, so they are not
// encoded, written, logged, counted or told to onFile. Run the conversion
// (ConvertThread) inside the scope; the job's own choice, if it had one, is
// kept (a file is written only when both want it) and given back at the end.
class SelectionScope {
 public:
  SelectionScope(ConvertJob& job, NameSelection selection);
  ~SelectionScope();
  SelectionScope(const SelectionScope&) = delete;
  SelectionScope& operator=(const SelectionScope&) = delete;
  // The files passed over so far.
  std::uint32_t PassedOver() const { return passedOver_.load(); }

 private:
  ConvertJob& job_;
  NameSelection selection_;
  std::function<bool(std::string_view)> givenWants_;
  std::atomic<std::uint32_t> passedOver_{0};
};

}  // namespace qm
