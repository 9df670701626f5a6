/*
 * Turns a Manifest into JSON text and back. ManifestJson splits the single file list by outcome
 * into "files" and "notWritten", while ParseManifest reads only "files", so entries that were not
 * written do not survive a round trip. Both directions share the digest and archive helpers, used
 * for the main archive and for those before it. Errors thrown while reading end in ParseManifest,
 * which turns them into its error text.
 */
#include "pack/manifest.h"

#include <nlohmann/json.hpp>

namespace qm {
namespace {

using nlohmann::json;
// Written in the order of the schema, for a reader.
using ordered = nlohmann::ordered_json;

// An unset digest becomes null rather than a missing key, because reading looks the key up with
// at(), which throws when it is absent.
ordered DigestJson(const std::optional<Sha256Digest>& digest) {
  return digest ? ordered(DigestHex(*digest)) : ordered(nullptr);
}

// Accepts lowercase hex only; "a3" becomes 10 * 16 + 3 = 163. Anything malformed throws, which
// ParseManifest reports as its error.
std::optional<Sha256Digest> DigestOf(const json& value) {
  if (value.is_null()) return std::nullopt;
  const std::string hex = value.get<std::string>();
  Sha256Digest digest{};
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  // Checked before the loop, which indexes two characters for each digest byte.
  if (hex.size() != 2 * digest.size()) throw std::invalid_argument("a SHA-256 of 64 hex digits");
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) throw std::invalid_argument("a SHA-256 of 64 hex digits");
    digest[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return digest;
}

ordered ArchiveJson(const ManifestArchive& a) {
  return {{"name", a.name},
          {"path", a.path},
          {"size", a.size},
          {"sha256", DigestJson(a.sha256)},
          {"result", a.result}};
}

ManifestArchive ArchiveOf(const json& j) {
  ManifestArchive a;
  a.name = j.at("name").get<std::string>();
  a.path = j.at("path").get<std::string>();
  a.size = j.at("size").get<std::uint64_t>();
  a.sha256 = DigestOf(j.at("sha256"));
  a.result = j.at("result").get<std::string>();
  return a;
}

}  // namespace

std::string ManifestJson(const Manifest& m) {
  ordered before = ordered::array();
  for (const ManifestArchive& a : m.before) before.push_back(ArchiveJson(a));
  ordered files = ordered::array();
  ordered notWritten = ordered::array();
  for (const ManifestFile& f : m.files) {
    ordered file = {{"name", f.name}, {"entry", f.entry}, {"offset", f.offset}, {"kind", f.kind}};
    // Both keys are left out when neither dimension is positive, and ParseManifest then falls back
    // to 0 for each.
    if (f.width > 0 || f.height > 0) {
      file["width"] = f.width;
      file["height"] = f.height;
    }
    if (f.outcome == "written") {
      file["sha256"] = DigestJson(f.sha256);
      files.push_back(std::move(file));
    } else {
      file["outcome"] = f.outcome;
      if (!f.reason.empty()) file["reason"] = f.reason;
      notWritten.push_back(std::move(file));
    }
  }
  const ordered doc = {{"format", kManifestFormat},
                       {"version", m.version},
                       {"complete", m.complete},
                       {"result", m.result},
                       {"error", m.error.empty() ? ordered(nullptr) : ordered(m.error)},
                       {"archive", ArchiveJson(m.archive)},
                       {"before", std::move(before)},
                       {"options",
                        {{"format", m.options.format},
                         {"pngLevel", m.options.pngLevel},
                         {"maxMemoryMiB", m.options.maxMemoryMiB},
                         {"skipExisting", m.options.skipExisting}}},
                       {"files", std::move(files)},
                       {"notWritten", std::move(notWritten)}};
  // With the replace handler, a name that is not valid UTF-8 cannot make dump() throw and lose the
  // whole document.
  return doc.dump(1, ' ', false, ordered::error_handler_t::replace) + "\n";
}

// Fills the manifest as it goes, so after a false return it may hold a mix of old and new fields
// and should not be used.
bool ParseManifest(std::string_view text, Manifest& m, std::string& error) {
  try {
    const json doc = json::parse(text);
    // The object test comes first because value() throws on any other JSON type.
    if (!doc.is_object() || doc.value("format", std::string()) != kManifestFormat) {
      error = "not a conversion manifest";
      return false;
    }
    m.version = doc.at("version").get<int>();
    // Tested before the remaining fields are read, so a document of another version is reported as
    // such and not as a missing key.
    if (m.version != kManifestVersion) {
      error = "version " + std::to_string(m.version) + ", which this program does not read";
      return false;
    }
    m.complete = doc.at("complete").get<bool>();
    m.result = doc.at("result").get<std::string>();
    m.error = doc.at("error").is_null() ? std::string() : doc.at("error").get<std::string>();
    m.archive = ArchiveOf(doc.at("archive"));
    // Emptied first, as is the file list below, so that a reused manifest does not keep earlier
    // items.
    m.before.clear();
    for (const json& a : doc.at("before")) m.before.push_back(ArchiveOf(a));
    const json& o = doc.at("options");
    m.options.format = o.at("format").get<std::string>();
    m.options.pngLevel = o.at("pngLevel").get<int>();
    m.options.maxMemoryMiB = o.at("maxMemoryMiB").get<std::size_t>();
    m.options.skipExisting = o.at("skipExisting").get<bool>();
    m.files.clear();
    // The outcome is not read: each file keeps the default "written", which is what this list
    // holds.
    for (const json& f : doc.at("files")) {
      ManifestFile file;
      file.name = f.at("name").get<std::string>();
      file.entry = f.at("entry").get<std::size_t>();
      file.offset = f.at("offset").get<std::uint32_t>();
      file.kind = f.at("kind").get<std::string>();
      file.width = f.value("width", 0);
      file.height = f.value("height", 0);
      file.sha256 = DigestOf(f.at("sha256"));
      m.files.push_back(std::move(file));
    }
    return true;
  } catch (const std::exception& e) {
    // Reached for bad JSON, a missing key, a value of the wrong type or a malformed digest alike.
    error = e.what();
    return false;
  }
}

}  // namespace qm
