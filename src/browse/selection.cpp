#include "browse/selection.h"

#include "browse/archive_browser.h"

namespace qm {

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // One pass with a single point to come back to: the last star seen and
  // where in the name its run ends now. Linear in both lengths for each
  // star, never exponential.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

NameSelection NameSelection::Patterns(std::vector<std::string> patterns) {
  NameSelection s;
  s.patterns_ = std::move(patterns);
  return s;
}

NameSelection NameSelection::Names(std::set<std::string> names) {
  NameSelection s;
  s.names_.insert(names.begin(), names.end());
  return s;
}

bool NameSelection::Wants(std::string_view name) const {
  if (names_.find(name) != names_.end()) return true;
  for (const std::string& p : patterns_) {
    if (MatchesPattern(p, name)) return true;
  }
  return false;
}

std::set<std::string> NamesOfEntries(ArchiveSource& source, ArchiveKind kind,
                                     const std::set<std::size_t>& chosen, const ConvertJob& job,
                                     const DecoderState* start, const std::atomic<bool>& stop) {
  std::set<std::string> names;
  BrowseOptions options;
  options.format = job.format;
  options.pngLevel = job.pngLevel;
  options.limits = job.limits;
  options.limits.budget = nullptr;
  // Only names are wanted here: no states are kept.
  options.checkpointWork = SIZE_MAX;
  options.onName = [&](std::size_t entry, const std::string& name) {
    if (chosen.count(entry)) names.insert(name);
  };
  ArchiveBrowser browser(source, kind, start, std::move(options));
  if (browser.Open(stop)) browser.ReadRows([](std::span<const EntryRow>) {}, stop);
  return names;
}

SelectionScope::SelectionScope(ConvertJob& job, NameSelection selection)
    : job_(job), selection_(std::move(selection)), givenWants_(job.wants) {
  // The job's stage asks once per file, before the file is encoded, so a
  // file passed over costs nothing beyond the decoding the entries after it
  // need.
  job.wants = [this](std::string_view name) {
    if (selection_.Wants(name) && (!givenWants_ || givenWants_(name))) return true;
    passedOver_.fetch_add(1, std::memory_order_relaxed);
    return false;
  };
}

SelectionScope::~SelectionScope() { job_.wants = std::move(givenWants_); }

}  // namespace qm
