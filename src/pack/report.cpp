/*
 * Turns a finished PackReport into lines for the user and a JSON document, and writes a report
 * file so that it appears whole or not at all. Both outputs take their totals from one count and
 * their wording from whether the archive was written: a replacement that was only planned is
 * "accepted", not "replaced". The lines are translated as they are built, while the JSON keeps
 * fixed status words and the reasons as stored. For the file, the path is checked, then Create
 * opens a temporary beside it and Commit renames that into place.
 */
#include "pack/report.h"

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <system_error>

#include "base/convert_job.h"
#include "base/language.h"
#include "base/utf8_path.h"
#include "pack/archive_file.h"
#include "pack/messages.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The return after the switch serves a value outside the enum; without it such a value would run
// off the end of the function.
const char* FileStatusName(FileStatus s, bool written) {
  switch (s) {
    case FileStatus::Replaced:
      return written ? "replaced" : "accepted";
    case FileStatus::Unchanged:
      return "unchanged";
    case FileStatus::Refused:
      return "refused";
  }
  return "refused";
}

// An entry listed only because it moved has no file, and is "moved".
const char* EntryStatusName(const EntryReport& e, bool written) {
  // Tested in the same order as in TotalsOf, so an entry's status in the JSON and the total it is
  // counted under agree. Change both together.
  if (e.replaced()) return written ? "replaced" : "accepted";
  if (e.refused()) return "refused";
  return e.files.empty() ? "moved" : "unchanged";
}

const char* PackStatusName(PackStatus s) {
  switch (s) {
    case PackStatus::Done:
      return "done";
    case PackStatus::Refused:
      return "refused";
    case PackStatus::Failed:
      return "failed";
    case PackStatus::Usage:
      return "usage";
    case PackStatus::Stopped:
      return "stopped";
  }
  return "failed";
}

}  // namespace

// Reasons, warnings and errors are stored in their source wording and translated only here, on the
// way to the user; ReportJson does not call this.
std::string Shown(const std::string& text) { return TranslateLine(text, "pack"); }

namespace {

// The count of replacements and the word after it both hang on report.written, because TotalsOf
// fills only one of replaced and accepted. Moves are left out for an archive that was not written.
std::string TotalsLine(const PackReport& report) {
  const ReportTotals t = TotalsOf(report);
  const char* taken = Translate(report.written ? kReportTotalsWritten : kReportTotalsNotWritten);
  std::string line =
      FormatLine(Plural(t.entries, kReportEntriesOne, kReportEntriesMany), t.entries);
  line += "; " + FormatLine(kReportNamed, t.named, report.written ? t.replaced : t.accepted, taken,
                            t.unchanged, t.refused);
  if (report.written) line += "; " + FormatLine(kReportMovedCount, t.moved);
  line += "; " + FormatLine(Plural(t.ignored, kReportIgnoredOne, kReportIgnoredMany), t.ignored);
  return line;
}

// Whether `path` lies in the folder `dir` (not deeper: the scan reads no
// subfolder), or is one of its files under another name.
bool InFolder(const std::string& path, const std::string& dir) {
  const fs::path p = PathFromUtf8(path);
  // A bare name such as report.json has an empty parent path, which stands for the current folder.
  const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
  if (SameFile(PathToUtf8(parent), dir)) return true;
  // Catches a file that is reached by a path elsewhere but is also in the folder, such as a hard
  // link. A path whose identity cannot be had, like a report that does not exist yet, matches
  // nothing.
  platform::FileId id;
  if (platform::IdentityOf(path, id) != 0) return false;
  std::error_code ec;
  for (fs::directory_iterator it(PathFromUtf8(dir), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    platform::FileId other;
    if (platform::IdentityOf(PathToUtf8(it->path()), other) == 0 && other == id) return true;
  }
  return false;
}

}  // namespace

// Counts entries, except for refusedFiles, which counts files: a refused entry with two refused
// files adds 1 to refused and 2 to refusedFiles. The named entries are the sum of replaced,
// accepted, unchanged and refused.
ReportTotals TotalsOf(const PackReport& report) {
  ReportTotals t;
  t.entries = report.entryCount;
  for (const EntryReport& e : report.entries) {
    t.moved += e.moved() ? 1 : 0;
    for (const ReplacementOutcome& f : e.files) t.refusedFiles += f.status == FileStatus::Refused;
    // An entry listed only because it moved has been counted as moved by now and must not count as
    // named.
    if (e.files.empty()) continue;
    ++t.named;
    if (e.replaced()) {
      ++(report.written ? t.replaced : t.accepted);
    } else if (e.refused()) {
      ++t.refused;
    } else {
      ++t.unchanged;
    }
  }
  t.ignored = report.ignored.size();
  return t;
}

// Lines keep the report's order: each entry's files, then its move and new names, then ignored
// files, warnings, totals, and last whether an archive was written.
std::vector<std::string> ReportLines(const PackReport& report) {
  std::vector<std::string> lines;
  for (const EntryReport& e : report.entries) {
    for (const ReplacementOutcome& f : e.files) {
      switch (f.status) {
        case FileStatus::Replaced:
          lines.push_back(
              FormatLine(report.written ? kReportReplaced : kReportAccepted, f.file.c_str()));
          break;
        case FileStatus::Unchanged:
          lines.push_back(FormatLine(kReportUnchanged, f.file.c_str()));
          break;
        case FileStatus::Refused:
          lines.push_back(FormatLine(kReportRefused, f.file.c_str(), Shown(f.reason).c_str()));
          break;
      }
    }
    // Moves and new names are told of the archive that was written, not of
    // a plan. Names change with a move, and with a clip's new first bytes.
    if (!report.written) continue;
    if (e.moved()) {
      lines.push_back(FormatLine(kReportMoved, e.kind.c_str(), static_cast<unsigned>(e.offset),
                                 static_cast<unsigned>(e.newOffset)));
    }
    for (const auto& [from, to] : e.renamed) {
      lines.push_back(FormatLine(kReportMovedName, from.c_str(), to.c_str()));
    }
  }
  // These are names the scan or plan set aside; they belong to no entry, so they follow the
  // entries.
  for (const NamedFile& f : report.ignored) {
    lines.push_back(FormatLine(kReportIgnored, f.name.c_str(), Shown(f.reason).c_str()));
  }
  for (const std::string& w : report.warnings)
    lines.push_back(FormatLine(kReportWarning, Shown(w).c_str()));
  // Totals of an archive that could not even be read would only say 0.
  if (report.status != PackStatus::Failed || report.entryCount > 0 || !report.entries.empty()) {
    lines.push_back(TotalsLine(report));
  }
  lines.push_back(report.written ? FormatLine(kReportWritten, report.output.c_str())
                                 : std::string(Translate(kReportNotWritten)));
  return lines;
}

// Nothing is translated here, so a program can compare the status words whatever language the user
// has chosen.
std::string ReportJson(const PackReport& report) {
  json entries = json::array();
  for (const EntryReport& e : report.entries) {
    json files = json::array();
    for (const ReplacementOutcome& f : e.files) {
      json file = json::object();
      PutNameWithBytes(file, "file", f.file);
      file["status"] = FileStatusName(f.status, report.written);
      // The key is absent for other files, so a reader must test for it.
      if (f.status == FileStatus::Refused) file["reason"] = f.reason;
      files.push_back(std::move(file));
    }
    json renamed = json::array();
    for (const auto& [from, to] : e.renamed) renamed.push_back({{"from", from}, {"to", to}});
    entries.push_back({{"kind", e.kind},
                       {"status", EntryStatusName(e, report.written)},
                       {"offset", e.offset},
                       {"size", e.size},
                       {"newOffset", e.newOffset},
                       {"newSize", e.newSize},
                       {"moved", e.moved()},
                       {"files", std::move(files)},
                       {"renamed", std::move(renamed)}});
  }
  json ignored = json::array();
  for (const NamedFile& f : report.ignored) {
    json file = json::object();
    PutNameWithBytes(file, "file", f.name);
    file["reason"] = f.reason;
    ignored.push_back(std::move(file));
  }
  const ReportTotals t = TotalsOf(report);
  // json keeps its keys sorted, so the order of these assignments does not show in the output.
  json doc = json::object();
  PutNameWithBytes(doc, "original", report.original);
  PutNameWithBytes(doc, "output", report.output);
  doc["archive"] = report.voice ? "voice" : "image";
  doc["status"] = PackStatusName(report.status);
  doc["written"] = report.written;
  // Always present: null means no error, so a reader need not tell an empty text from a missing
  // key.
  doc["error"] = report.error.empty() ? json(nullptr) : json(report.error);
  doc["warnings"] = report.warnings;
  doc["entries"] = std::move(entries);
  doc["ignored"] = std::move(ignored);
  doc["totals"] = {
      {"entries", t.entries},           {"named", t.named},         {"replaced", t.replaced},
      {"accepted", t.accepted},         {"unchanged", t.unchanged}, {"refused", t.refused},
      {"refusedFiles", t.refusedFiles}, {"moved", t.moved},         {"ignored", t.ignored}};
  // Reasons and errors can quote names too; the replacement handler spells
  // whatever is not UTF-8 there with U+FFFD instead of throwing.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Returns the reason the path cannot be used, or an empty string. Commit renames over this path,
// so a report aimed at the original, the output or a replacement would take that file's place.
std::string ReportPathProblem(const PackOptions& options, const std::string& reportPath) {
  const char* shown = reportPath.c_str();
  std::error_code ec;
  // With an error code instead of an exception, a path that does not exist gives a status for
  // which exists() is false, and passes. A folder or a device is refused.
  const fs::file_status st = fs::status(PathFromUtf8(reportPath), ec);
  if (fs::exists(st) && !fs::is_regular_file(st)) return FormatSourceLine(kReportNotFile, shown);
  if (SamePlace(reportPath, options.original)) return FormatSourceLine(kReportIsOriginal, shown);
  if (SamePlace(reportPath, options.output)) return FormatSourceLine(kReportIsOutput, shown);
  if (InFolder(reportPath, options.replacements))
    return FormatSourceLine(kReportInReplacements, shown);
  return {};
}

// Without a successful Commit the temporary is removed, so a run that fails leaves no half report.
// The file is closed first, because some systems will not remove an open file, and the lock is
// held until the temporary is gone.
ReportFile::~ReportFile() {
  file_.Close();
  if (!committed_ && !temp_.empty()) platform::RemoveFile(temp_);
  lock_.Close();
}

// Leftovers of earlier runs are cleared before this run's own temporary exists; what was cleared
// goes to `removed`. The temporary lies beside the target so that the later rename stays within
// one file system. Returns an empty string on success.
std::string ReportFile::Create(const std::string& path, std::vector<std::string>& removed) {
  path_ = path;
  removed = RemoveUnfinished(path);
  int error = 0;
  file_ = CreateBeside(path, kPackTempSuffix, temp_, lock_, error);
  if (!file_.is_open()) {
    return FormatSourceLine(kReportCreate, path.c_str(), platform::ErrorText(error).c_str());
  }
  return {};
}

std::string ReportFile::Commit(const std::string& text) {
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const platform::IoResult wrote = file_.WriteAt(0, bytes);
  // A write that stops short without giving an error still counts as a failure and is reported as
  // EIO.
  int error = wrote.error ? wrote.error : (wrote.bytes != bytes.size() ? EIO : 0);
  // Closed before the rename, and its result is kept, since some systems report a failed write
  // only at close. The first error wins, and after any error the rename is skipped, so an earlier
  // report at the path stays as it was.
  const int closed = file_.Close();
  if (error == 0) error = closed;
  if (error == 0) error = platform::RenameFile(temp_, path_, true);
  if (error != 0) {
    return FormatSourceLine(kReportWrite, path_.c_str(), platform::ErrorText(error).c_str());
  }
  // Set only after the rename: until then the destructor still has to remove the temporary, and
  // from here on that name is no longer ours.
  committed_ = true;
  lock_.Close();
  return {};
}

}  // namespace qm
