// The ordered output stage of a conversion: every file the job writes and
// every line it logs pass through it, so that files can be written on a pool
// of threads while the log still reads exactly as a one-thread run gives it.
//
// A file's road, the same for one thread or many: the stage writes it under
// a temporary name in the destination folder (FileOutput::Write), and when
// its line comes up in order it is released: committed under its own name
// (or left out for a job that skips existing files) and its line logged. A
// file whose line is dropped, because an earlier write ended the job, is
// removed instead. So the folder never holds a part-written file under an
// output name, and a failed write leaves the earlier file of that name as it
// was.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/convert_job.h"

namespace qm {

class OutputStage {
 public:
  virtual ~OutputStage() = default;
  // A log line, released after the lines of every file handed over before it.
  virtual void Line(std::string line) = 0;
  // A file named `name` holding `content`, which is borrowed for the call:
  // a stage that writes later keeps a copy (Keep()). Running out of memory
  // is a file that could not be written; a job error raised by the write
  // (an archive that cannot be read) ends the job.
  virtual void File(const std::string& name, FileContent& content) = 0;
  // A file whose content is kept already (a picture decoded ahead of the
  // decoder), owned by the stage from the call on. `counted` bytes of it are
  // held ahead in the run's memory budget: the stage passes them to its
  // write, or gives them back, whatever becomes of the file.
  virtual void KeptFile(const std::string& name, std::unique_ptr<FileContent> content,
                        std::size_t counted) = 0;
  // Returns once every file handed over is released and every line logged.
  virtual void Drain() = 0;
};

// One file from its hand-over to its release.
struct FileTicket {
  std::string name;
  bool showHead = false;  // a raw dump: the written line shows the head
  char head[5] = {};
  bool skipped = false;  // skip existing: the name stood already
  WriteResult result;
  std::string reason;  // a job error that stopped the write
  FileFacts facts;
  bool hashed = false;  // sha256 holds the digest of the bytes written
  Sha256Digest sha256{};
  std::optional<std::uint64_t> bytes;  // counted as they were written

  FileTicket() = default;
  // Takes the job's current origin with it.
  FileTicket(const std::string& fileName, const FileContent& content, const ConvertJob& job);
};

// Writes the file of `ticket` to the job's output, unless the job skips
// existing files and its name stands already. Out of memory is a failed
// file; a job error is recorded in the ticket and passed on.
void WriteTicket(ConvertJob& job, FileTicket& ticket, const FileContent& content);

// Releases a written (or failed) file: commits it under its name, counts
// and reports it, and returns its line. With `drop`, the file is removed and
// nothing is logged or reported.
std::optional<std::string> ReleaseTicket(ConvertJob& job, FileTicket& ticket, bool drop);

// Whether the job passes over the file `name` (ConvertJob::wants): asked
// once per file, before it reaches the stage.
bool PassesOver(const ConvertJob& job, const std::string& name);

// EmitFile for a kept file (OutputStage::KeptFile): the pause gate before
// and after, and the job's stage, or a direct write outside a run. A file
// the job passes over is let go at once, and what it held given back.
void EmitKeptFile(ConvertJob& job, const std::string& name, std::unique_ptr<FileContent> content,
                  std::size_t counted);

// Writes each file at once on the calling thread and releases it straight
// after: the strictly sequential path, with no extra thread and no copy.
class DirectStage final : public OutputStage {
 public:
  explicit DirectStage(ConvertJob& job) : job_(job) {}
  void Line(std::string line) override;
  void File(const std::string& name, FileContent& content) override;
  void KeptFile(const std::string& name, std::unique_ptr<FileContent> content,
                std::size_t counted) override;
  void Drain() override {}

 private:
  ConvertJob& job_;
};

}  // namespace qm
