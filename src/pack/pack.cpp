#include "pack/pack.h"

#include <exception>
#include <new>
#include <nlohmann/json.hpp>

#include "archive/archive_kind.h"
#include "base/job_error.h"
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

const char* StatusName(FileStatus s) {
  switch (s) {
    case FileStatus::Replaced:
      return "replaced";
    case FileStatus::Unchanged:
      return "unchanged";
    case FileStatus::Refused:
      return "refused";
  }
  return "refused";
}

std::string EntryStatus(const EntryReport& e) {
  if (e.replaced()) return "replaced";
  if (e.refused()) return "refused";
  return "unchanged";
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
  return CountEntries(*this, [](const EntryReport& e) {
    return !e.files.empty() && !e.replaced() && !e.refused();
  });
}
std::size_t PackReport::Moved() const {
  return CountEntries(*this, [](const EntryReport& e) { return e.moved(); });
}
std::size_t PackReport::RefusedFiles() const {
  std::size_t n = 0;
  for (const EntryReport& e : entries) {
    for (const ReplacementOutcome& f : e.files) n += f.status == FileStatus::Refused;
  }
  return n;
}

PackReport Pack(const PackOptions& options) {
  PackReport report;
  report.original = options.original;
  report.output = options.output;
  const ArchiveKind kind = ArchiveKindOf(options.original);
  report.voice = kind == ArchiveKind::Voice;
  auto stop = [&](PackStatus status, std::string message) {
    report.status = status;
    report.error = std::move(message);
    report.written = false;
    return report;
  };
  if (kind == ArchiveKind::Unsupported) return stop(PackStatus::Usage, kFailKind);
  if (ArchiveKindOf(options.output) != kind) {
    return stop(PackStatus::Usage, FormatLine(kFailOutputKind, report.voice ? "Voice" : "Arch"));
  }
  if (SameFile(options.original, options.output)) return stop(PackStatus::Usage, kFailSameFile);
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
    return stop(PackStatus::Stopped, kFailStopped);
  } catch (const PackFailure& f) {
    return stop(PackStatus::Failed, f.message);
  } catch (const JobError& e) {
    return stop(PackStatus::Failed, e.message());
  } catch (const std::bad_alloc&) {
    return stop(PackStatus::Failed, kFailOutOfMemory);
  } catch (const std::exception& e) {
    return stop(PackStatus::Failed, e.what());
  }
  return report;
}

std::vector<std::string> ReportLines(const PackReport& report) {
  std::vector<std::string> lines;
  for (const EntryReport& e : report.entries) {
    for (const ReplacementOutcome& f : e.files) {
      switch (f.status) {
        case FileStatus::Replaced:
          lines.push_back(FormatLine(kReportReplaced, f.file.c_str()));
          break;
        case FileStatus::Unchanged:
          lines.push_back(FormatLine(kReportUnchanged, f.file.c_str()));
          break;
        case FileStatus::Refused:
          lines.push_back(FormatLine(kReportRefused, f.file.c_str(), f.reason.c_str()));
          break;
      }
    }
    if (e.moved()) {
      lines.push_back(FormatLine(kReportMoved, e.kind.c_str(), static_cast<unsigned>(e.offset),
                                 static_cast<unsigned>(e.newOffset)));
    }
    // Names change with a move, and with a clip's new first bytes.
    for (const auto& [from, to] : e.renamed) {
      lines.push_back(FormatLine(kReportMovedName, from.c_str(), to.c_str()));
    }
  }
  for (const NamedFile& f : report.ignored) {
    lines.push_back(FormatLine(kReportIgnored, f.name.c_str(), f.reason.c_str()));
  }
  lines.push_back(FormatLine(kReportTotals, report.entryCount, report.Replaced(),
                             report.Unchanged(), report.Moved(), report.RefusedFiles(),
                             report.ignored.size()));
  if (!report.error.empty()) lines.push_back(FormatLine(kReportError, report.error.c_str()));
  lines.push_back(report.written ? FormatLine(kReportWritten, report.output.c_str())
                                 : std::string(kReportNotWritten));
  return lines;
}

std::string ReportJson(const PackReport& report) {
  using nlohmann::json;
  json entries = json::array();
  for (const EntryReport& e : report.entries) {
    json files = json::array();
    for (const ReplacementOutcome& f : e.files) {
      json file = {{"file", f.file}, {"status", StatusName(f.status)}};
      if (f.status == FileStatus::Refused) file["reason"] = f.reason;
      files.push_back(std::move(file));
    }
    json renamed = json::array();
    for (const auto& [from, to] : e.renamed) renamed.push_back({{"from", from}, {"to", to}});
    entries.push_back({{"kind", e.kind},
                       {"status", EntryStatus(e)},
                       {"offset", e.offset},
                       {"size", e.size},
                       {"newOffset", e.newOffset},
                       {"newSize", e.newSize},
                       {"moved", e.moved()},
                       {"files", std::move(files)},
                       {"renamed", std::move(renamed)}});
  }
  json ignored = json::array();
  for (const NamedFile& f : report.ignored)
    ignored.push_back({{"file", f.name}, {"reason", f.reason}});
  json doc = {{"original", report.original},
              {"output", report.output},
              {"archive", report.voice ? "voice" : "image"},
              {"written", report.written},
              {"entries", std::move(entries)},
              {"ignored", std::move(ignored)},
              {"totals",
               {{"entries", report.entryCount},
                {"replaced", report.Replaced()},
                {"unchanged", report.Unchanged()},
                {"moved", report.Moved()},
                {"refused", report.RefusedFiles()},
                {"ignored", report.ignored.size()}}}};
  if (!report.error.empty()) doc["error"] = report.error;
  return doc.dump(2) + "\n";
}

}  // namespace qm
