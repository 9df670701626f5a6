// make-samples DIR: writes the sample archives into DIR when they are
// missing (--force writes them again).
//
//   Voice_sample.dat  a voice archive: a generated WAV tone, a stream that
//                     begins "OggS", a clip of other bytes, an empty clip
//   Arch_sample.dat   an image archive with one entry of each kind that an
//                     image archive can hold, stored and compressed

#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/platform.h"
#include "base/utf8_path.h"
#include "sample_pictures.h"
#include "support/archive_builder.h"

namespace {

void PutU16(std::vector<std::uint8_t>& b, std::uint16_t v) { qm::ByteWriter(b).U16(v); }
void PutU32(std::vector<std::uint8_t>& b, std::uint32_t v) { qm::ByteWriter(b).U32(v); }
void PutText(std::vector<std::uint8_t>& b, const char* text) {
  b.insert(b.end(), text, text + std::strlen(text));
}

// A mono 16-bit PCM WAV file of a tone gliding from `from` to `to` Hz.
std::vector<std::uint8_t> ToneWav(double from, double to, double seconds) {
  constexpr std::uint32_t kRate = 22050;
  const auto samples = static_cast<std::uint32_t>(seconds * kRate);
  std::vector<std::uint8_t> b;
  PutText(b, "RIFF");
  PutU32(b, 36 + samples * 2);
  PutText(b, "WAVEfmt ");
  PutU32(b, 16);
  PutU16(b, 1);  // PCM
  PutU16(b, 1);  // mono
  PutU32(b, kRate);
  PutU32(b, kRate * 2);
  PutU16(b, 2);
  PutU16(b, 16);
  PutText(b, "data");
  PutU32(b, samples * 2);
  double phase = 0;
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double t = double(i) / samples;
    phase += 2 * std::numbers::pi * (from + (to - from) * t) / kRate;
    const double envelope = std::sin(std::numbers::pi * t);
    PutU16(b, static_cast<std::uint16_t>(
                  static_cast<std::int16_t>(12000 * envelope * std::sin(phase))));
  }
  return b;
}

// Bytes that begin with the Ogg capture pattern; the rest is filler.
std::vector<std::uint8_t> OggLikeStream() {
  std::vector<std::uint8_t> b;
  PutText(b, "OggS");
  b.push_back(0);     // version
  b.push_back(0x02);  // beginning of stream
  for (int i = 0; i < 250; ++i) b.push_back(static_cast<std::uint8_t>(i * 7));
  return b;
}

qm::SparseBytes VoiceSample() {
  qm::VoiceArchiveBuilder voice;
  voice.AddClip(ToneWav(440, 880, 0.6));
  voice.AddClip(OggLikeStream());
  std::vector<std::uint8_t> other;
  PutText(other, "This clip is neither Ogg nor RIFF.\n");
  voice.AddClip(other);
  voice.AddClip(ToneWav(660, 330, 0.4));
  voice.AddClip({});
  return voice.Build();
}

qm::SparseBytes ImageSample() {
  qm::ImageArchiveBuilder arch;
  std::vector<std::uint8_t> text;
  PutText(text, "TEXT: a raw entry, written out unchanged.\n");
  std::vector<std::uint8_t> script;
  PutText(script, "SCRP");
  for (int i = 0; i < 2000; ++i) script.push_back(static_cast<std::uint8_t>("abc"[i % 3]));
  arch.AddGroup({qm::ImageEntrySpec::Stored(text), qm::ImageEntrySpec::Compressed(script, 7)});
  std::vector<qm::ImageEntrySpec> pictures = qm::samples::PictureEntries();
  if (!pictures.empty()) arch.AddGroup(std::move(pictures));
  return arch.Build();
}

bool Write(const std::filesystem::path& path, const qm::SparseBytes& bytes, bool force) {
  if (!force && std::filesystem::exists(path)) return true;
  const std::string name = qm::PathToUtf8(path);
  if (!bytes.WriteTo(name)) {
    std::fprintf(stderr, "make-samples: cannot write %s\n", name.c_str());
    return false;
  }
  std::printf("wrote %s\n", name.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qm::platform::InitConsole();
  const std::vector<std::string> args = qm::platform::Utf8Arguments(argc, argv);
  std::filesystem::path dir = "samples";
  bool force = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--force") {
      force = true;
    } else {
      dir = qm::PathFromUtf8(args[i]);
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const bool ok = Write(dir / "Voice_sample.dat", VoiceSample(), force) &&
                  Write(dir / "Arch_sample.dat", ImageSample(), force);
  return ok ? 0 : 1;
}
