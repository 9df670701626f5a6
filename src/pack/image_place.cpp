// Where the changed groups of an image pack go, and the new index values.
#include <algorithm>

#include "archive/entry_loader.h"
#include "pack/image_pack.h"
#include "pack/messages.h"

namespace qm {
namespace {

struct Range {
  std::uint64_t start, end;
  std::size_t group;
};
constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);

bool Overlap(const Range& r, std::uint64_t start, std::uint64_t end) {
  return r.start < end && start < r.end;
}

class Placer {
 public:
  explicit Placer(ImagePack& pack) : pack_(pack), layout_(pack.layout) {}

  void Run() {
    const std::size_t groups = layout_.groups.size();
    CollectUsed();
    std::vector<std::uint64_t> length(groups, 0), extent(groups, 0);
    pack_.groupChanged.assign(groups, false);
    for (const EntryPlan& p : pack_.plans) {
      if (p.changed) pack_.groupChanged[p.group] = true;
    }
    // A group's new length, and how far its names reach from its base.
    for (const EntryPlan& p : pack_.plans) {
      extent[p.group] = std::max(extent[p.group], length[p.group] + p.NameSpan());
      length[p.group] += p.Length();
    }
    std::vector<std::uint64_t> base(groups);
    for (std::size_t g = 0; g < groups; ++g) base[g] = layout_.groups[g].record.base;
    for (std::size_t g = 0; g < groups; ++g) extent[g] = std::max(extent[g], length[g]);

    // A changed group keeps its base when its new bytes and names meet
    // nothing of another group's, nor the index.
    std::vector<std::size_t> moving;
    for (std::size_t g = 0; g < groups; ++g) {
      if (!pack_.groupChanged[g]) continue;
      const std::uint64_t end = base[g] + extent[g];
      if (end <= 0xFFFFFFFFu && !Meets(base[g], end, g)) {
        used_.push_back({base[g], end, g});
      } else {
        moving.push_back(g);
      }
    }
    std::uint64_t low = 0, high = pack_.source->Size();
    for (const Range& r : used_) {
      if (r.group != kNoGroup && r.start < kIndexPosition2) low = std::max(low, r.end);
      high = std::max(high, r.end);
    }
    for (const Range& r : names_) high = std::max(high, r.end);
    SortNames();
    for (std::size_t g : moving) {
      std::uint64_t at = FreeFrom(low, extent[g]);
      if (at + extent[g] > kIndexPosition2) at = FreeFrom(high, extent[g]);
      if (at + extent[g] > 0xFFFFFFFFu) throw PackFailure{kFailTooLarge};
      base[g] = at;
      used_.push_back({at, at + extent[g], kNoGroup});
      if (at < kIndexPosition2) low = std::max(low, at + extent[g]);
      high = std::max(high, at + extent[g]);
    }
    pack_.finalSize = pack_.source->Size();
    for (std::size_t g = 0; g < groups; ++g) {
      if (pack_.groupChanged[g]) pack_.finalSize = std::max(pack_.finalSize, base[g] + length[g]);
    }

    // New offsets and end values, in list order within each group.
    pack_.newEnds.assign(groups, {});
    pack_.newBase.resize(groups);
    for (std::size_t g = 0; g < groups; ++g) {
      const auto ends = layout_.Ends(layout_.groups[g]);
      pack_.newEnds[g].assign(ends.begin(), ends.end());
      pack_.newBase[g] = static_cast<std::uint32_t>(base[g]);
    }
    std::vector<std::uint32_t> at(groups, 0);
    for (EntryPlan& p : pack_.plans) {
      const std::size_t g = p.group;
      if (!pack_.groupChanged[g]) {
        p.newOffset = p.entry.offset;
        continue;
      }
      p.newOffset = pack_.newBase[g] + at[g];
      at[g] += p.Length();
      pack_.newEnds[g][p.index] = at[g];
    }
  }

 private:
  // The bytes the groups use (a regular group's whole range, an irregular
  // one's entries), the index, and the names that reach past their
  // entry's bytes: an empty entry's offset, the pictures of a set of
  // empty pictures.
  void CollectUsed() {
    for (std::size_t g = 0; g < layout_.groups.size(); ++g) {
      const IndexGroupLayout& group = layout_.groups[g];
      if (layout_.Regular(group) && layout_.UsedLength(group) > 0) {
        used_.push_back({group.record.base, group.record.base + layout_.UsedLength(group), g});
      }
    }
    for (const EntryPlan& p : pack_.plans) {
      const bool empty = IsEmptyEntry(p.entry);
      if (!empty && !layout_.Regular(layout_.groups[p.group])) {
        used_.push_back({p.entry.offset, std::uint64_t{p.entry.offset} + p.OldLength(), p.group});
      }
      if (empty || p.NameSpan() > p.OldLength()) {
        names_.push_back({p.entry.offset, std::uint64_t{p.entry.offset} + p.NameSpan(), p.group});
      }
    }
    used_.push_back({layout_.position, layout_.position + layout_.bytes, kNoGroup});
    if (layout_.refusedAtFirst) used_.push_back({kIndexPosition1, kIndexPosition1 + 4, kNoGroup});
  }

  bool Meets(std::uint64_t start, std::uint64_t end, std::size_t group) const {
    const auto meets = [&](const Range& r) { return r.group != group && Overlap(r, start, end); };
    return std::any_of(used_.begin(), used_.end(), meets) ||
           std::any_of(names_.begin(), names_.end(), meets);
  }

  void SortNames() {
    std::sort(names_.begin(), names_.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    reach_.resize(names_.size());
    std::uint64_t reach = 0;
    for (std::size_t i = 0; i < names_.size(); ++i)
      reach_[i] = reach = std::max(reach, names_[i].end);
  }

  // The first position from `at` on where `extent` bytes and names meet
  // nothing in use.
  std::uint64_t FreeFrom(std::uint64_t at, std::uint64_t extent) const {
    for (bool moved = true; moved;) {
      moved = false;
      for (const Range& r : used_) {
        if (Overlap(r, at, at + extent)) {
          at = r.end;
          moved = true;
        }
      }
      // The names that begin before the end: the farthest of them reaches
      // past `at` exactly when one of them is met.
      const auto below =
          std::lower_bound(names_.begin(), names_.end(), at + extent,
                           [](const Range& r, std::uint64_t end) { return r.start < end; });
      const std::size_t n = static_cast<std::size_t>(below - names_.begin());
      if (n > 0 && reach_[n - 1] > at) {
        at = reach_[n - 1];
        moved = true;
      }
    }
    return at;
  }

  ImagePack& pack_;
  const IndexLayout& layout_;
  std::vector<Range> used_;
  std::vector<Range> names_;
  std::vector<std::uint64_t> reach_;  // the farthest end of names_[0..i]
};

}  // namespace

void PlaceImages(ImagePack& pack) { Placer(pack).Run(); }

}  // namespace qm
