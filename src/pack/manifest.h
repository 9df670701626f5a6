// The conversion manifest: one JSON document that `convert --manifest`
// writes beside the files of each archive, saying which archive they came
// from (and which archives carried decoder state into it), with which
// options, and what each file written holds. `pack` reads it to refuse a
// folder converted from another archive, to replay the earlier archives,
// and to know untouched files without decoding them. The schema is in the
// README.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sha256.h"

namespace qm {

// No conversion output has this name: theirs are eight hex digits and an
// extension.
inline constexpr char kManifestName[] = "quillmoor-manifest.json";
inline constexpr char kManifestFormat[] = "quillmoor-manifest";
inline constexpr int kManifestVersion = 1;
// A manifest larger than this is refused before it is parsed.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{256} << 20;

struct ManifestArchive {
  std::string name;  // the file name
  std::string path;  // as given to convert
  std::uint64_t size = 0;
  std::optional<Sha256Digest> sha256;  // unset: it could not be read
  std::string result;                  // "done", "failed" or "stopped"
};

struct ManifestFile {
  std::string name;
  std::string outcome = "written";  // "written", "failed" or "skipped"
  std::size_t entry = 0;            // index in the entry list or clip table
  std::uint32_t offset = 0;         // that entry's offset
  std::string kind;
  std::int32_t width = 0, height = 0;  // pictures only
  std::optional<Sha256Digest> sha256;  // written files
  std::string reason;                  // failed files
};

struct ManifestOptions {
  std::string format = "png";  // png, bmp or png-alpha
  int pngLevel = 6;
  std::size_t maxMemoryMiB = 512;
  bool skipExisting = false;
};

struct Manifest {
  int version = kManifestVersion;
  // The archive's job ran to its end (result "done"); otherwise the files
  // listed are those written before it failed or was stopped.
  bool complete = false;
  std::string result;  // "done", "failed" or "stopped"
  std::string error;   // what ended a failed job; empty otherwise
  ManifestArchive archive;
  // The archives converted before it in the same run, in order: they
  // carried decoder state into this one.
  std::vector<ManifestArchive> before;
  ManifestOptions options;
  std::vector<ManifestFile> files;  // in the order of the log
};

// The document as UTF-8 text. Names that are not valid UTF-8 are written
// with U+FFFD in place of each byte that is not.
std::string ManifestJson(const Manifest& manifest);
// Reads a document; false with `error` when it is not one of a version
// this program reads.
bool ParseManifest(std::string_view text, Manifest& manifest, std::string& error);

}  // namespace qm
