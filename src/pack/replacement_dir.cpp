/*
 * Turns a folder listing into a set of replacements keyed by the number in each file name, without
 * opening the files. Names that do not parse go to an ignored list, with a hint when they hold a
 * usable number. The scan comes first; the plan then looks files up by number and marks those it
 * uses, and the refusal check reads these marks to decide whether the pack has anything to do.
 * Failures leave as PackFailure with the text for the user.
 */
#include "pack/replacement_dir.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/convert_job.h"
#include "base/utf8_path.h"
#include "pack/archive_file.h"
#include "pack/manifest.h"
#include "pack/manifest_check.h"
#include "pack/messages.h"
#include "pack/pack.h"

namespace qm {
namespace {

// Upper case is left out on purpose: 002E6899.png must fail here to reach NearMiss and get its
// hint.
bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Eight lower-case hex digits and an extension of the conversion's names.
bool ParseName(const std::string& name, bool voice, std::uint32_t& number, ReplacementKind& kind) {
  // The length is tested first, because begin() + 8 on a shorter name would run past its end.
  if (name.size() < 8 || !std::all_of(name.begin(), name.begin() + 8, IsLowerHex)) return false;
  const std::string ext = name.substr(8);
  if (ext.empty()) {
    kind = ReplacementKind::Bare;
  } else if (!voice && (ext == ".png" || ext == ".bmp")) {
    kind = ReplacementKind::Picture;
  } else if (voice && (ext == ".ogg" || ext == ".wav")) {
    kind = ReplacementKind::Clip;
  } else {
    return false;
  }
  // Cannot throw: the eight characters are known to be hex digits, and the largest value,
  // ffffffff, fits an unsigned long even where that has 32 bits.
  number = static_cast<std::uint32_t>(std::stoul(name.substr(0, 8), nullptr, 16));
  return true;
}

// The cast matters for UTF-8 names: a byte above 0x7f can be a negative char, which isxdigit may
// not be given.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What is wrong with a name that holds eight hex digits but is not a name a
// conversion gives, and the name it should have; empty for one that is not
// that near.
std::string NearMiss(const std::string& name, bool voice) {
  const std::size_t dot = name.rfind('.');
  const std::string stem = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : Lower(name.substr(dot));
  std::size_t at = std::string::npos;
  // Written as i + 8 <= size, since size - 8 would wrap to a huge number for a short stem.
  for (std::size_t i = 0; i + 8 <= stem.size(); ++i) {
    const bool run = std::all_of(stem.begin() + i, stem.begin() + i + 8, IsHex);
    // The run must be exactly eight digits long: in 002e68990 no eight of the nine stand alone, so
    // no number is guessed.
    const bool alone =
        (i == 0 || !IsHex(stem[i - 1])) && (i + 8 == stem.size() || !IsHex(stem[i + 8]));
    if (run && alone) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return {};
  const std::string digits = Lower(stem.substr(at, 8));
  const bool picture = ext == ".png" || ext == ".bmp";
  const bool clip = ext == ".ogg" || ext == ".wav";
  if (!voice && clip) return kHintClipName;
  if (voice && picture) return kHintPictureName;
  const bool known = ext.empty() || picture || clip;
  // The suggested name keeps a known extension and replaces an unknown one: for an image archive
  // 002e6899.jpeg becomes 002e6899.png, for a voice archive 002e6899.mp3 becomes the bare
  // 002e6899.
  const std::string right = digits + (known ? ext : std::string(voice ? "" : ".png"));
  if (!known) {
    if (voice) return FormatSourceLine(kHintOnlyDigits, right.c_str());
    return FormatSourceLine(kHintPictureFormat, name.substr(dot + 1).c_str(), right.c_str());
  }
  if (stem.size() != 8) return FormatSourceLine(kHintOnlyDigits, right.c_str());
  // Only letter case is left here: the stem is the eight digits alone and the extension fits this
  // archive, yet ParseName refused the name.
  return FormatSourceLine(kHintLowerCase, right.c_str());
}

bool SameSlot(ReplacementKind a, ReplacementKind b) {
  // A voice clip is one file whatever its extension.
  const auto slot = [](ReplacementKind k) { return k == ReplacementKind::Picture ? 0 : 1; };
  return slot(a) == slot(b);
}

}  // namespace

// The pointers lead into the multimap's own nodes, so a caller can mark a file as used and later
// insertions do not move it. Files of equal number come in the order they were inserted, which is
// by file name.
std::vector<Replacement*> ReplacementSet::Find(std::uint32_t number, ReplacementKind kind) {
  std::vector<Replacement*> out;
  auto [first, last] = files.equal_range(number);
  for (auto it = first; it != last; ++it) {
    if (SameSlot(it->second.kind, kind)) out.push_back(&it->second);
  }
  return out;
}

bool ReplacementSet::AnyIn(std::uint32_t first, std::uint64_t count) const {
  if (count == 0) return false;
  // Summed in 64 bits, so a range that passes 2^32 shows as a larger end instead of wrapping to a
  // small one. From fffffff0 a count of 0x20 ends at 0x100000010: the first test covers fffffff0
  // and up, the second the numbers below 0x10, for which the smallest key is enough.
  const std::uint64_t end = std::uint64_t{first} + count;
  auto it = files.lower_bound(first);
  if (it != files.end() && it->first < end) return true;
  // Numbers wrap modulo 2^32.
  if (end > 0x100000000ull) return !files.empty() && files.begin()->first < end - 0x100000000ull;
  return false;
}

bool ScanReplacements(const std::string& dir, bool voice, ReplacementSet& out, std::string* why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(dir), ec);
  if (ec) {
    if (why) *why = ec.message();
    return false;
  }
  std::vector<fs::directory_entry> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      if (why) *why = ec.message();
      return false;
    }
    found.push_back(*it);
  }
  // Sorted, so reports and the choice between duplicates do not depend on
  // the folder's order.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const fs::directory_entry& entry : found) {
    const std::string name = PathToUtf8(entry.path().filename());
    // The conversion's manifest describes the folder; it is no replacement.
    if (name == kManifestName) continue;
    Replacement r;
    r.name = name;
    r.path = PathToUtf8(entry.path());
    // The name is judged before the file type, so a subfolder with an ordinary name is reported
    // for its name, and only one named like a replacement as not being a file.
    if (!ParseName(name, voice, r.number, r.kind)) {
      std::string hint = NearMiss(name, voice);
      out.ignored.push_back(
          {name, hint.empty() ? kIgnoreName : FormatSourceLine(kIgnoreNearMiss, hint.c_str()),
           hint});
      continue;
    }
    if (!entry.is_regular_file(ec)) {
      out.ignored.push_back({name, kIgnoreNotFile, {}});
      continue;
    }
    out.files.emplace(r.number, std::move(r));
  }
  return true;
}

void ScanFolder(const PackOptions& options, bool voice, ReplacementSet& out, PackReport& report) {
  std::string why;
  if (!ScanReplacements(options.replacements, voice, out, &why)) {
    throw PackFailure{FormatSourceLine(kFailReplacementsDir, why.c_str())};
  }
  // Must come before RefuseNoMatch, which builds its message from the report's ignored files.
  report.ignored = out.ignored;
  // Nothing in it has a name of this kind of archive at all: said before
  // the archive is read further.
  if (out.files.empty()) RefuseNoMatch(out, report);
}

// Returns only if some file is marked used, so after a scan it needs the plan to have run, except
// when the set is empty and the answer is already known.
void RefuseNoMatch(const ReplacementSet& set, const PackReport& report) {
  for (const auto& [number, r] : set.files) {
    if (r.used) return;
  }
  if (report.ignored.empty()) throw PackFailure{kFailEmptyFolder};
  std::string hints;
  std::size_t shown = 0, more = 0;
  for (const NamedFile& f : report.ignored) {
    if (f.hint.empty()) continue;
    // Files without a hint are passed over before this, so they count neither towards the limit
    // nor as further hints.
    if (shown == kHintsShown) {
      ++more;
      continue;
    }
    hints += (shown++ ? "; " : ": ") + f.name + ": " + f.hint;
  }
  if (more) hints += FormatSourceLine(kHintsMore, more);
  throw PackFailure{FormatSourceLine(kFailNoMatch, report.ignored.size(), hints.c_str())};
}

}  // namespace qm
