#include "base/held_files.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "base/utf8_path.h"

namespace qm {
namespace {

std::string PathIn(const std::string& folderPath, const std::string& name) {
  return PathToUtf8(PathFromUtf8(folderPath) / PathFromUtf8(name));
}

// Whether the name of a file in a folder still leads to the open `file`.
bool StillNamed(const platform::File& file, const std::string& path) {
  platform::FileId mine, named;
  return platform::IdentityOf(file, mine) == 0 && platform::IdentityOf(path, named) == 0 &&
         mine == named;
}

}  // namespace

std::uint32_t RandomTag() {
  thread_local std::minstd_rand rng([] {
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    return device() ^ (counter.fetch_add(1) * 2654435761u);
  }());
  return static_cast<std::uint32_t>(rng()) ^ (static_cast<std::uint32_t>(rng()) << 16);
}

platform::File CreateHeld(const platform::Folder& folder, const std::string& folderPath,
                          const std::function<std::string()>& freshName, std::string& name,
                          platform::File& lock, int& error) {
  error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = freshName();
    platform::File file = folder.CreateNew(candidate, error);
    if (!file.is_open()) {
      if (error == EEXIST) continue;
      return {};
    }
    const std::string full = PathIn(folderPath, candidate);
    // Between the creation and the lock a cleaner may take the file for a
    // leftover: it locks before it removes, so the file is then either
    // locked by it (it will go) or no longer under its name. A system that
    // offers no lock leaves the file unlocked.
    platform::File reader = platform::OpenForReading(full, error);
    if (!reader.is_open()) {
      if (error == ENOENT) continue;
      file.Close();
      folder.Remove(candidate);
      return {};
    }
    const int locked = reader.TryLock();
    if (locked == EWOULDBLOCK || (locked == 0 && !StillNamed(reader, full))) continue;
    error = 0;
    name = std::move(candidate);
    lock = std::move(reader);
    return file;
  }
  if (error == 0) error = EEXIST;
  return {};
}

platform::File HoldIfUnheld(const std::string& folderPath, const std::string& name) {
  int error = 0;
  const std::string full = PathIn(folderPath, name);
  platform::File file = platform::OpenForReading(full, error);
  if (!file.is_open() || file.TryLock() != 0 || !StillNamed(file, full)) return {};
  return file;
}

bool RemoveUnheld(const platform::Folder& folder, const std::string& folderPath,
                  const std::string& name) {
  // Removed while it is held locked; the lock goes when the file is closed.
  const platform::File held = HoldIfUnheld(folderPath, name);
  return held.is_open() && folder.Remove(name) == 0;
}

std::vector<std::string> RegularFilesIn(const std::string& folderPath,
                                        const std::function<bool(const std::string&)>& wanted) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(PathFromUtf8(folderPath), ec);
  // Stepped with an error code: a folder that cannot be read further ends
  // the listing, never the caller's work.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    std::string name = PathToUtf8(entry.path().filename());
    if (!wanted(name)) continue;
    std::error_code kind;
    if (!entry.is_regular_file(kind) || entry.is_symlink(kind)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace qm
