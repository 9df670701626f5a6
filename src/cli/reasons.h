// Why a job failed, in words for standard error.
#pragma once

#include <string>

namespace qm::cli {

// The English meaning of a text the core logs (a job error), or the text
// itself when it is none of them.
std::string MeaningOf(const std::string& logged);

// The system's reason why the archive at `path` cannot be opened for
// reading ("No such file or directory", "Is a directory"); empty when it can.
std::string OpenReason(const std::string& path);

// The system's reason why `path` cannot be entered as a folder; empty when
// it can.
std::string FolderReason(const std::string& path);

// Every core text with its English meaning, in the order of the README.
struct Meaning {
  const char* logged;
  const char* english;
};
const Meaning* Meanings(std::size_t& count);

}  // namespace qm::cli
