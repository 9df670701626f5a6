// The report of a pack: its lines for standard error, its JSON document
// (the schema is in the README), and the file that document goes to.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/platform.h"
#include "pack/pack.h"

namespace qm {

// The totals of a report. `entries` is the archive's own count: the entries
// of the index, or the records of the clip table (records that share one
// clip each count). Every entry that a file named counts once in exactly
// one of replaced (accepted when nothing was written), unchanged and
// refused: replaced when one of its files was taken, refused when none was
// but one was refused, unchanged when every file equals the original.
struct ReportTotals {
  std::size_t entries = 0;
  std::size_t named = 0;  // replaced + accepted + unchanged + refused
  std::size_t replaced = 0;
  std::size_t accepted = 0;
  std::size_t unchanged = 0;
  std::size_t refused = 0;
  std::size_t refusedFiles = 0;  // files refused (a CP set can have several)
  std::size_t moved = 0;         // entries at a new offset (planned, when nothing was written)
  std::size_t ignored = 0;       // files of the folder that name no entry
};
ReportTotals TotalsOf(const PackReport& report);

// ReportLines() and ReportJson() are declared in pack.h. In the JSON,
// names and paths that are not UTF-8 are spelled with U+FFFD for each byte
// that is not, and given exactly, in hex, beside: "file" has "fileBytes",
// "original" "originalBytes", "output" "outputBytes". Nothing there throws
// on them.

// A reason, warning or error of the pack, which the report keeps in
// English (the JSON's language), in the chosen language for a person.
std::string Shown(const std::string& text);

// Why `reportPath` cannot take the report of the pack `options` describes:
// it names the original or the new archive (the same file, or where
// neither exists yet the same name in the same folder), it lies in the
// replacements folder (or is one of its files under another name), or it
// names something that is not a file. Empty when it can.
std::string ReportPathProblem(const PackOptions& options, const std::string& reportPath);

// The report's file. Its temporary (named as the pack's temporaries are,
// and locked) is made before the pack runs, so that a report that cannot
// be written is known before any work; Commit() fills it and renames it
// over the final path, which replaces whatever stood there, a symlink
// included, without writing through it. Removed when never committed.
class ReportFile {
 public:
  ReportFile() = default;
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Removes the leftovers of killed packs beside `path` (their names go to
  // `removed`) and creates the temporary. Returns why it cannot be made, or
  // an empty string.
  std::string Create(const std::string& path, std::vector<std::string>& removed);
  // Returns why the report could not be written, or an empty string.
  std::string Commit(const std::string& json);

 private:
  std::string path_;
  std::string temp_;
  platform::File file_;
  platform::File lock_;  // holds the lock from the close to the rename
  bool committed_ = false;
};

}  // namespace qm
