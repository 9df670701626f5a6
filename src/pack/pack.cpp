/*
 * Runs a pack from its options to its report and derives the report's counts. Pack() first turns
 * down options that cannot work, then clears leftovers, has the folder's manifest checked and
 * hands over to the image or voice packer, which fills the same report. What is thrown during
 * those last two steps ends here as a status and a message.
 */
#include "pack/pack.h"

#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "archive/archive_kind.h"
#include "base/job_error.h"
#include "base/utf8_path.h"
#include "pack/archive_file.h"
#include "pack/messages.h"

namespace qm {
namespace {

template <typename Pred>
std::size_t CountEntries(const PackReport& report, Pred pred) {
  std::size_t n = 0;
  for (const EntryReport& e : report.entries) n += pred(e) ? 1 : 0;
  return n;
}

}  // namespace

bool EntryReport::replaced() const {
  for (const ReplacementOutcome& f : files) {
    if (f.status == FileStatus::Replaced) return true;
  }
  return false;
}

bool EntryReport::refused() const {
  for (const ReplacementOutcome& f : files) {
    if (f.status == FileStatus::Refused) return true;
  }
  return false;
}

std::size_t PackReport::Replaced() const {
  return CountEntries(*this, [](const EntryReport& e) { return e.replaced(); });
}
std::size_t PackReport::Unchanged() const {
  // An entry listed only because it moved has no files and is left out, and one refused file among
  // unchanged ones keeps the entry from counting.
  return CountEntries(*this, [](const EntryReport& e) {
    return !e.files.empty() && !e.replaced() && !e.refused();
  });
}
std::size_t PackReport::Moved() const {
  return CountEntries(*this, [](const EntryReport& e) { return e.moved(); });
}
// Counts files, not entries: an entry with three refused files adds 3.
std::size_t PackReport::RefusedFiles() const {
  std::size_t n = 0;
  for (const EntryReport& e : entries) {
    for (const ReplacementOutcome& f : e.files) n += f.status == FileStatus::Refused;
  }
  return n;
}

std::string UsageProblem(const PackOptions& options) {
  const ArchiveKind kind = ArchiveKindOf(options.original);
  // Checked first, because two unsupported names would otherwise agree with each other below and
  // pass.
  if (kind == ArchiveKind::Unsupported) return kFailKind;
  if (ArchiveKindOf(options.output) != kind) {
    return FormatSourceLine(kFailOutputKind, kind == ArchiveKind::Voice ? "Voice" : "Arch");
  }
  if (SameFile(options.original, options.output)) return kFailSameFile;
  std::error_code ec;
  const auto existing = std::filesystem::status(PathFromUtf8(options.output), ec);
  // A path that does not exist yet passes, since the pack is to create it.
  if (std::filesystem::exists(existing) && !std::filesystem::is_regular_file(existing)) {
    return FormatSourceLine(kFailOutputNotFile, options.output.c_str());
  }
  return {};
}

PackReport Pack(const PackOptions& options) {
  PackReport report;
  report.original = options.original;
  report.output = options.output;
  report.voice = ArchiveKindOf(options.original) == ArchiveKind::Voice;
  // Returns a copy of the report as it stands, so warnings and entries gathered before the failure
  // stay in it.
  auto stop = [&](PackStatus status, std::string message) {
    report.status = status;
    report.error = std::move(message);
    report.written = false;
    return report;
  };
  if (std::string problem = UsageProblem(options); !problem.empty()) {
    return stop(PackStatus::Usage, std::move(problem));
  }
  for (const std::string& name : RemoveUnfinished(options.output)) {
    report.warnings.push_back(FormatSourceLine(kWarnRemovedUnfinished, name.c_str()));
  }
  // The folder's manifest, checked before anything is decoded: a folder
  // converted from another archive is refused here.
  PackOptions checked = options;
  try {
    checked.manifest = CheckReplacementsFolder(options, report);
    if (report.voice) {
      PackVoiceArchive(checked, report);
    } else {
      PackImageArchive(checked, report);
    }
  } catch (const PackStopped&) {
    // PackStopped has no base class, so the handler for std::exception below would not catch it.
    return stop(PackStatus::Stopped, kFailStopped);
  } catch (const PackFailure& f) {
    return stop(PackStatus::Failed, f.message);
  } catch (const JobError& e) {
    return stop(PackStatus::Failed, e.message());
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to stand before the general one.
    return stop(PackStatus::Failed, kFailOutOfMemory);
  } catch (const std::exception& e) {
    return stop(PackStatus::Failed, e.what());
  }
  return report;
}

}  // namespace qm
