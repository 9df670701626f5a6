// Files whose writer says, by a lock it holds for as long as it runs,
// whether it still runs: a program that is killed loses its locks with its
// handles, so a file that no one holds locked is a leftover that a later
// run may remove, and one that is held belongs to a run still writing.
//
// The lock is taken through a second open of its own (for reading), which
// outlasts the writer: a writer kept open on Windows would refuse others
// the file, and a file closed for a read back must stay held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/platform.h"

namespace qm {

// A number that no other writer is likely to pick for a temporary name;
// creation that refuses an existing name makes sure. The system's random
// source is asked once per thread, not once per file.
std::uint32_t RandomTag();

// Creates a new file in `folder` (whose path is `folderPath`) under the
// first name `freshName()` gives that no one has, never through a symlink,
// and holds it locked. Returns it open for writing and sets `name` and
// `lock` (the second open that holds the lock until it is closed). On
// failure returns a closed file with `error` set.
platform::File CreateHeld(const platform::Folder& folder, const std::string& folderPath,
                          const std::function<std::string()>& freshName, std::string& name,
                          platform::File& lock, int& error);

// Removes the regular file `name` of the folder when no one holds it
// locked, taking the lock first so that no writer can take it over
// meanwhile; true when it was removed.
bool RemoveUnheld(const platform::Folder& folder, const std::string& folderPath,
                  const std::string& name);

// Holds `name` of the folder locked, as RemoveUnheld() does before it
// removes: an open file, or a closed one when someone else holds it (or it
// cannot be opened).
platform::File HoldIfUnheld(const std::string& folderPath, const std::string& name);

// The names of the regular files (not symlinks) of a folder for which
// `wanted` is true, as far as the folder can be read.
std::vector<std::string> RegularFilesIn(const std::string& folderPath,
                                        const std::function<bool(const std::string&)>& wanted);

}  // namespace qm
