// The manifest of a conversion's folder (`convert --manifest`, the
// window's unpack for editing), gathered as the job releases its files and
// written when the job has ended.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/convert_job.h"
#include "pack/manifest.h"

namespace qm {

// How a manifest names the output format (as `convert --format` does).
const char* ManifestFormatName(std::int32_t format);

// The manifest of one archive of the run.
class ArchiveManifest {
 public:
  // `given`: the archive as the user named it, `absolute` where it is;
  // `earlier`: the archives converted before it in this run. Starts
  // hashing the archive on a thread of its own, beside the conversion.
  ArchiveManifest(const ManifestOptions& options, const std::string& given,
                  const std::string& absolute, std::vector<ManifestArchive> earlier);
  ~ArchiveManifest();
  ArchiveManifest(const ArchiveManifest&) = delete;
  ArchiveManifest& operator=(const ArchiveManifest&) = delete;

  // The job's onFile: called one at a time, in release order.
  void Add(const FileReport& report);
  // Ends the manifest with the job's result; `message` is the job error
  // that ended a failed job (its source text), `meaning` what the manifest
  // says of it. Returns the archive as a later one lists it.
  const ManifestArchive& Finish(std::uint32_t result, const std::string& message,
                                const std::string& meaning);
  // Writes it into `folder` under a temporary name, renamed at the end;
  // the system's reason when it cannot be written, empty on success.
  std::string WriteInto(const std::string& folder) const;

 private:
  void Hash();

  Manifest manifest_;
  std::string absolute_;
  std::thread hasher_;
  Sha256Digest digest_{};
  bool hashed_ = false;
  bool tried_ = false;
  std::uint64_t size_ = 0;
};

}  // namespace qm
