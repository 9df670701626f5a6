#include "pack/replacement_dir.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/utf8_path.h"
#include "pack/messages.h"

namespace qm {
namespace {

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Eight lower-case hex digits and an extension of the conversion's names.
bool ParseName(const std::string& name, bool voice, std::uint32_t& number, ReplacementKind& kind) {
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
  number = static_cast<std::uint32_t>(std::stoul(name.substr(0, 8), nullptr, 16));
  return true;
}

bool SameSlot(ReplacementKind a, ReplacementKind b) {
  // A voice clip is one file whatever its extension.
  const auto slot = [](ReplacementKind k) { return k == ReplacementKind::Picture ? 0 : 1; };
  return slot(a) == slot(b);
}

}  // namespace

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
  const std::uint64_t end = std::uint64_t{first} + count;
  auto it = files.lower_bound(first);
  if (it != files.end() && it->first < end) return true;
  // Numbers wrap modulo 2^32.
  if (end > 0x100000000ull) return !files.empty() && files.begin()->first < end - 0x100000000ull;
  return false;
}

bool ScanReplacements(const std::string& dir, bool voice, ReplacementSet& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(dir), ec);
  if (ec) return false;
  std::vector<fs::directory_entry> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    found.push_back(*it);
  }
  // Sorted, so reports and the choice between duplicates do not depend on
  // the folder's order.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const fs::directory_entry& entry : found) {
    const std::string name = PathToUtf8(entry.path().filename());
    Replacement r;
    r.name = name;
    r.path = PathToUtf8(entry.path());
    if (!ParseName(name, voice, r.number, r.kind)) {
      out.ignored.push_back({name, kIgnoreName});
      continue;
    }
    if (!entry.is_regular_file(ec)) {
      out.ignored.push_back({name, kIgnoreNotFile});
      continue;
    }
    out.files.emplace(r.number, std::move(r));
  }
  return true;
}

}  // namespace qm
