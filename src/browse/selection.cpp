#include "browse/selection.h"

#include <cstring>

#include "base/language.h"
#include "base/messages.h"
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

// Passes the wanted files on to the output the job would have used; the
// others are taken as written and go nowhere.
class SelectionScope::Output final : public FileOutput {
 public:
  Output(FileOutput* inner, const NameSelection& selection, std::atomic<std::uint32_t>& passed)
      : inner_(inner), selection_(selection), passed_(passed) {}
  WriteResult Write(const std::string& name, const FileContent& content) override {
    if (!selection_.Wants(name)) {
      passed_.fetch_add(1, std::memory_order_relaxed);
      return WriteResult{true, 0, nullptr};
    }
    if (!inner_) return WriteResult{false, ENOENT, nullptr};
    return inner_->Write(name, content);
  }
  bool Exists(const std::string& name) override {
    return inner_ && selection_.Wants(name) && inner_->Exists(name);
  }

 private:
  FileOutput* inner_;
  const NameSelection& selection_;
  std::atomic<std::uint32_t>& passed_;
};

// Leaves out the "written" lines of the files passed over; every other line
// goes on as it is.
class SelectionScope::Log final : public LogTarget {
 public:
  Log(LogTarget* inner, const NameSelection& selection) : inner_(inner), selection_(selection) {
    // Both written lines begin with the name, then the same words, in the
    // language the log is written in.
    const std::string_view written = Translate(kLogWritten);
    const std::size_t at = written.find("%s");
    words_ = at == 0 ? written.substr(2) : std::string_view();
  }
  void Append(std::string line) override {
    if (!inner_) return;
    if (!words_.empty()) {
      for (std::size_t at = line.find(words_); at != std::string::npos && at > 0;
           at = line.find(words_, at + 1)) {
        const std::size_t end = at + words_.size();
        const bool whole = end == line.size() || line[end] == ' ';
        if (whole && !selection_.Wants(std::string_view(line).substr(0, at))) return;
      }
    }
    inner_->Append(std::move(line));
  }

 private:
  LogTarget* inner_;
  const NameSelection& selection_;
  std::string_view words_;
};

SelectionScope::SelectionScope(ConvertJob& job, NameSelection selection)
    : job_(job),
      selection_(std::move(selection)),
      givenOutput_(job.output),
      givenLog_(job.logList),
      givenOnFile_(job.onFile) {
  FileOutput* inner = job.output;
  if (!inner) {
    folder_ = FolderOutput::Open(job.dstDir);
    inner = folder_.get();
  }
  output_ = std::make_unique<Output>(inner, selection_, passedOver_);
  log_ = std::make_unique<Log>(job.logList, selection_);
  job.output = output_.get();
  job.logList = log_.get();
  if (givenOnFile_) {
    job.onFile = [this](const FileReport& report) {
      if (selection_.Wants(report.name)) givenOnFile_(report);
    };
  }
}

SelectionScope::~SelectionScope() {
  job_.output = givenOutput_;
  job_.logList = givenLog_;
  job_.onFile = givenOnFile_;
  job_.files.written.fetch_sub(
      std::min(passedOver_.load(), job_.files.written.load(std::memory_order_relaxed)),
      std::memory_order_relaxed);
}

}  // namespace qm
