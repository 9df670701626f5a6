// Putting edited pictures and clips back into an archive: the new archive
// is the original copied and patched, then read back and checked.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/convert_job.h"
#include "base/limits.h"
#include "pack/manifest_check.h"
#include "pack/replacement_dir.h"

namespace qm {

struct PackOptions {
  std::string original;      // the archive read, never written
  std::string replacements;  // folder of files named as a conversion names them
  std::string output;        // the new archive
  bool allowResize = false;
  bool skipRefused = false;
  // Only for the names the report gives: as `convert --format` names files.
  OutputFormat format = OutputPng;
  unsigned jobs = 0;  // 0: one thread per hardware thread
  Limits limits;
  // Set (from a signal handler or another thread) to stop the pack after the
  // task in hand: nothing is renamed into place and the report says Stopped.
  const std::atomic<bool>* stop = nullptr;
  // Called with the new archive's temporary path once it is written and
  // closed, before it is read back: where a test damages it.
  std::function<void(const std::string& tempPath)> beforeVerify;
  // Called on the pack's own thread as it goes through the archive: `done`
  // of `total` steps, each entry (or clip) once as it is planned and once as
  // the new archive's copy of it is checked.
  std::function<void(std::uint64_t done, std::uint64_t total)> onProgress;
  // The replacements folder's manifest, once Pack() has checked it; null
  // when the folder holds none.
  std::shared_ptr<const FolderManifest> manifest;
};

enum class FileStatus { Replaced, Unchanged, Refused };

struct ReplacementOutcome {
  std::string file;
  FileStatus status = FileStatus::Unchanged;
  std::string reason;  // for Refused
};

// One entry (or voice clip) that a replacement named or that moved.
struct EntryReport {
  std::string kind;  // CF, CX, CP, MC, pixel block, palette, raw; ogg, wav, clip
  std::uint32_t offset = 0, newOffset = 0;
  std::uint32_t size = 0, newSize = 0;  // stored lengths
  std::vector<ReplacementOutcome> files;
  // Output names that change with the offset, old then new.
  std::vector<std::pair<std::string, std::string>> renamed;

  bool moved() const { return offset != newOffset; }
  bool replaced() const;
  bool refused() const;
};

enum class PackStatus {
  Done,     // written and verified; nothing refused
  Refused,  // something refused: nothing written, or the rest with skipRefused
  Failed,   // an error stopped the pack; nothing written
  Usage,    // the arguments cannot work (kinds of the names, same file, -o a folder)
  Stopped,  // a stop request ended it; nothing written
};

struct PackReport {
  std::string original, output;
  bool voice = false;
  std::size_t entryCount = 0;        // entries of the index, or clips of the table
  std::vector<EntryReport> entries;  // in conversion order
  std::vector<NamedFile> ignored;
  // Lines that say what could not be checked (a folder without a manifest)
  // or was taken with a doubt (a CX picture whose transparency was dropped).
  std::vector<std::string> warnings;
  bool written = false;
  std::string error;
  PackStatus status = PackStatus::Done;

  std::size_t Replaced() const;
  std::size_t Unchanged() const;  // entries named by replacements that equal them
  std::size_t Moved() const;
  std::size_t RefusedFiles() const;
};

// Removes the temporary files that killed packs left beside the new
// archive, then packs.
PackReport Pack(const PackOptions& options);

// Why the options cannot work, as Pack() would report it with status Usage
// before any work (the kinds of the names, the new archive being the
// original or a folder); empty when they can.
std::string UsageProblem(const PackOptions& options);

// Thrown inside a pack when its stop flag is seen; Pack() reports Stopped.
struct PackStopped {};
inline void ThrowIfStopped(const PackOptions& options) {
  if (options.stop && options.stop->load()) throw PackStopped{};
}
// Step `done` of a pack of `entries` entries or clips: the plan's steps
// come first, the check's after them.
inline void ReportProgress(const PackOptions& options, std::uint64_t done, std::uint64_t entries) {
  if (options.onProgress) options.onProgress(done, 2 * entries);
}

// The report as lines for standard error (without `error`, which the
// caller shows as it shows its diagnostics), and as one JSON document:
// pack/report.h has the rest of what the report needs.
std::vector<std::string> ReportLines(const PackReport& report);
std::string ReportJson(const PackReport& report);

// Internal to the pack layer: the two kinds of archive.
void PackImageArchive(const PackOptions& options, PackReport& report);
void PackVoiceArchive(const PackOptions& options, PackReport& report);
// Reads the replacements folder into `out` and the report's ignored files;
// throws PackFailure when it cannot be read, and (RefuseNoMatch) when none
// of its files has a name of this kind of archive.
void ScanFolder(const PackOptions& options, bool voice, ReplacementSet& out, PackReport& report);
// Throws PackFailure, with hints for the names that miss narrowly, when no
// file of the folder was named as an entry of the archive names its files:
// a pack that could only copy the original is a mistaken folder.
void RefuseNoMatch(const ReplacementSet& set, const PackReport& report);

}  // namespace qm
