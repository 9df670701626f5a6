// The files of a replacements folder, by the names a conversion gives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qm {

enum class ReplacementKind {
  Picture,  // %08x.png or %08x.bmp
  Bare,     // %08x: a raw entry, or a voice clip without extension
  Clip,     // %08x.ogg or %08x.wav (voice archives only)
};

struct Replacement {
  std::string name;  // the file name, as found
  std::string path;
  ReplacementKind kind = ReplacementKind::Bare;
  std::uint32_t number = 0;
  bool used = false;  // an entry gives this name
  // Whether it holds what the conversion wrote under its name, by the
  // manifest's digest: unknown until the plan first asks (KnownUntouched,
  // on the plan's own thread), which is only for a file an entry names.
  std::optional<bool> untouched;
};

struct NamedFile {
  std::string name;
  std::string reason;
  // For a name that misses a conversion's name narrowly: what is wrong and
  // the name it should have ("names are lower-case, as 002e6899.png").
  std::string hint;
};

struct ReplacementSet {
  // Keyed by number; one number may carry a picture and a bare file.
  std::multimap<std::uint32_t, Replacement> files;
  std::vector<NamedFile> ignored;  // names no conversion gives

  // The files of `kind` for `number` (Clip and Bare are one kind: a voice
  // clip is one file whatever its extension); more than one is a conflict.
  std::vector<Replacement*> Find(std::uint32_t number, ReplacementKind kind);
  // Whether any file has a number in [first, first + count), modulo 2^32.
  bool AnyIn(std::uint32_t first, std::uint64_t count) const;
};

// Reads the folder's file names (not the files). A name that is not one a
// conversion gives is ignored, with a hint where it misses narrowly. `voice` selects the names
// of a voice conversion (bare, .ogg, .wav) over those of an image one (bare,
// .png, .bmp). Returns false when the folder cannot be read, with the
// system's reason in `why` when it is given.
bool ScanReplacements(const std::string& dir, bool voice, ReplacementSet& out,
                      std::string* why = nullptr);

}  // namespace qm
