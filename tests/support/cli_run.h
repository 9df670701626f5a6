// Running the real `quillmoor` from a test and looking at what it left.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/process.h"

namespace qm::test {

// `quillmoor ARGS...`, run in `cwd`.
ProcessRun RunCli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                  ProcessOptions options = {});

bool Contains(const std::string& text, const std::string& part);
// The number of lines (newlines) in `text`.
std::size_t Lines(const std::string& text);
// The file's bytes as text; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& path);

// The names in `dir`, sorted. A folder that is not there throws: the test
// that looks into it fails.
std::vector<std::string> FilesIn(const std::filesystem::path& dir);

// Writes a voice archive of `clips` RIFF clips of `clipBytes` bytes (at
// least 5), each filled with its index after the tag.
VoiceArchiveBuilder WriteVoice(const std::filesystem::path& path, int clips,
                               std::size_t clipBytes = 8);
// The file a conversion writes for clip `i` of that archive.
std::string ClipName(const VoiceArchiveBuilder& voice, std::size_t i);

}  // namespace qm::test
