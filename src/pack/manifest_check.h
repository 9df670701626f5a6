// What `pack` makes of the conversion manifest in the replacements folder:
// a folder converted from another archive is refused, the archives
// converted before it are found and replayed, and files whose digest is the
// manifest's are known untouched.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/limits.h"
#include "base/sha256.h"
#include "pack/manifest.h"

namespace qm {

struct DecoderState;
struct PackOptions;
struct PackReport;
struct Replacement;

// The manifest of a replacements folder, checked against the original.
struct FolderManifest {
  Manifest manifest;
  // The digest of every file the conversion wrote, by name.
  std::map<std::string, Sha256Digest> written;
  // The image archives to replay before the original, in order, as found
  // on disk and checked against their recorded size and digest.
  std::vector<std::string> replay;
  // The conversion's limits: an entry it refused stops the replay where it
  // stopped the conversion.
  Limits limits;
};

// Reads the replacements folder's manifest, when it holds one, and checks
// it: the original must be the archive the folder was converted from (the
// sizes compared first, the digests only when they agree), and every
// earlier image archive must be found as it was. Throws PackFailure with a
// message that names the archive and says what to do; nothing is decoded
// before it. Without a manifest, adds a warning to the report and returns
// null.
std::shared_ptr<const FolderManifest> CheckReplacementsFolder(const PackOptions& options,
                                                              PackReport& report);

// Decodes the archives converted before the original, writing nothing, so
// that `state` is what the conversion of the original started from.
void ReplayEarlierArchives(const PackOptions& options, DecoderState& state);

// Whether the file is the one the conversion wrote under its name, byte for
// byte (by its SHA-256): then it needs no decoding to be known unchanged.
// Hashed once, when first asked; the answer is kept in `replacement`.
bool KnownUntouched(const PackOptions& options, Replacement& replacement);

}  // namespace qm
