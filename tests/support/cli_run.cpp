/*
 * Runs the command-line program in a chosen folder, writes voice archives for tests, and reads
 * back text and file names for comparison.
 */
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/utf8_path.h"

namespace qm::test {

namespace fs = std::filesystem;

ProcessRun RunCli(const std::vector<std::string>& args, const fs::path& cwd,
                  ProcessOptions options) {
  // `options` is this call's own copy; `cwd` replaces any folder set in it.
  options.cwd = cwd;
  return RunProcess(CliProgram(), args, options);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t Lines(const std::string& text) {
  // Text after the last newline is not counted: "a\nb" gives 1.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.push_back(PathToUtf8(e.path().filename()));
  // Directory iteration has no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

VoiceArchiveBuilder WriteVoice(const fs::path& path, int clips, std::size_t clipBytes) {
  VoiceArchiveBuilder voice;
  for (int i = 0; i < clips; ++i) {
    // At least one index byte follows the four-byte tag. The index is cut to a byte, so clip 256
    // is filled like clip 0.
    std::vector<std::uint8_t> clip(std::max<std::size_t>(clipBytes, 5), std::uint8_t(i));
    std::copy_n("RIFF", 4, clip.begin());
    voice.AddClip(std::move(clip));
  }
  EXPECT_TRUE(voice.Build().WriteTo(path.string()));
  return voice;
}

std::string ClipName(const VoiceArchiveBuilder& voice, std::size_t i) {
  char name[24];
  // Eight hex digits, zero-padded: offset 4096 gives "00001000.wav".
  std::snprintf(name, sizeof name, "%08x.wav", static_cast<unsigned>(voice.Records()[i].offset));
  return name;
}

}  // namespace qm::test
