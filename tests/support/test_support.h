// Fixtures shared by the tests: a scratch folder, a log that records its
// lines, and a job wired to both.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/convert_job.h"
#include "base/folder_output.h"
#include "codec/decoder_state.h"
#include "support/archive_builder.h"

namespace qm::test {

// A fresh folder, removed again with everything in it.
class TempDir {
 public:
  TempDir();
  // In `parent` instead of the system's folder for temporary files.
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The names of the files in the folder, sorted; without the lock file
  // of an output still open on it.
  std::vector<std::string> Files() const;

 private:
  std::filesystem::path path_;
};

class CapturedLog final : public LogTarget {
 public:
  void Append(std::string line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A job that writes into a scratch folder, logs into a CapturedLog, keeps
// its own decoder state (a fresh canvas and no pending block) and writes no
// index trace.
struct TestJob {
  TempDir dir;     // the destination folder
  TempDir inputs;  // where Run() puts the archive
  CapturedLog log;
  DecoderState state;
  ConvertJob job;

  explicit TestJob(std::int32_t format = OutputPng, std::int32_t level = 6);
  std::vector<std::string> Lines() const { return log.Lines(); }
  // Writes the archive under `fileName` in the scratch folder, points
  // srcPath at it and runs ConvertThread.
  std::uint32_t Run(const SparseBytes& archive, const std::string& fileName);
};

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
// Whether the two files hold the same bytes, read a few MiB at a time and
// not at all where both have a hole: an image archive's gap before its
// index is hundreds of MiB that would otherwise be read (and zeroed by the
// system) twice. Says where they first differ.
::testing::AssertionResult SameFileBytes(const std::filesystem::path& a,
                                         const std::filesystem::path& b);
// The pixel storage of a 32-bit BMP file, rows put back top row first; the
// header's sizes are checked against the file's length.
std::vector<std::uint8_t> BmpStorage(const std::vector<std::uint8_t>& file);

// Writes files into `folder` as the job's own folder output does, and calls
// `onCreate` with the name just before each file is created: a test acts
// there (sets abort, holds the pause, takes the folder away) while file k is
// being written.
class HookSink final : public FileOutput {
 public:
  explicit HookSink(const std::filesystem::path& folder);
  std::function<void(const std::string&)> onCreate;
  WriteResult Write(const std::string& name, const FileContent& content) override;
  bool Exists(const std::string& name) override { return folder_->Exists(name); }

 private:
  std::unique_ptr<FolderOutput> folder_;
};

// The names in `dir` that are left over temporary files of the output.
std::vector<std::string> TempFilesIn(const std::filesystem::path& dir);
// Whether `name` is the lock file that a folder output holds while it is
// open (the test's own outputs outlive their runs).
bool IsRunLock(const std::string& name);
std::vector<std::uint8_t> Bytes(const std::string& text);
// Columns on a terminal of text that is ASCII or of three-byte East Asian
// characters (two columns each), as the tests' own texts are: counted apart
// from the program's table of wide ranges, to check it against.
std::size_t ColumnsOf(const std::string& text);

}  // namespace qm::test
