// Where a drop lands, the same for every window: each window's drop test
// drops a real file and a real folder on each place and checks the edits
// against this table.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/utf8_path.h"

namespace qm::ui::test {

enum class DropOn { SourceEdit, DestinationEdit, Elsewhere };
enum class Dropped { File, Folder };
enum class Lands {
  Source,             // the dropped path becomes the source
  Destination,        // the dropped path becomes the destination
  HolderDestination,  // the folder holding the dropped file becomes the destination
  Refused,            // nothing changes; a message box says why
};

struct DropCase {
  const char* name;
  DropOn on;
  Dropped what;
  Lands lands;
};

inline constexpr std::array<DropCase, 6> kDropCases = {{
    {"file on the source edit", DropOn::SourceEdit, Dropped::File, Lands::Source},
    {"folder on the source edit", DropOn::SourceEdit, Dropped::Folder, Lands::Refused},
    {"folder on the destination edit", DropOn::DestinationEdit, Dropped::Folder,
     Lands::Destination},
    {"file on the destination edit", DropOn::DestinationEdit, Dropped::File,
     Lands::HolderDestination},
    {"file elsewhere on the window", DropOn::Elsewhere, Dropped::File, Lands::Source},
    {"folder elsewhere on the window", DropOn::Elsewhere, Dropped::Folder, Lands::Destination},
}};

// A real folder with a real file in it, under `root`, by UTF-8 path.
struct DropItems {
  std::string folder;
  std::string file;

  explicit DropItems(const std::filesystem::path& root) {
    const std::filesystem::path dir = root / "drop folder";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Voice drop.dat", std::ios::binary) << "x";
    folder = PathToUtf8(dir);
    file = PathToUtf8(dir / "Voice drop.dat");
  }
  const std::string& PathOf(Dropped what) const { return what == Dropped::File ? file : folder; }
  // The source and destination texts after the drop, from empty edits.
  std::pair<std::string, std::string> Expected(const DropCase& c) const {
    switch (c.lands) {
      case Lands::Source:
        return {PathOf(c.what), ""};
      case Lands::Destination:
        return {"", PathOf(c.what)};
      case Lands::HolderDestination:
        return {"", folder};
      case Lands::Refused:
        break;
    }
    return {"", ""};
  }
};

}  // namespace qm::ui::test
