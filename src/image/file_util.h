// An output file opened with mode "wb" that is removed again unless every
// write and the close succeeded.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

namespace qm {

class WrittenFile {
 public:
  explicit WrittenFile(std::string name) : name_(std::move(name)) {
    file_ = std::fopen(name_.c_str(), "wb");
  }
  WrittenFile(const WrittenFile&) = delete;
  WrittenFile& operator=(const WrittenFile&) = delete;
  ~WrittenFile() { Finish(false); }

  bool open() const { return file_ != nullptr; }
  std::FILE* get() const { return file_; }

  // Closes the file; keeps it when `ok` and the close succeeded, removes it
  // otherwise. Returns whether the file was kept.
  bool Finish(bool ok) {
    if (!file_) return false;
    ok = (std::fflush(file_) == 0) && ok;
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    if (!ok) std::remove(name_.c_str());
    return ok;
  }

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
};

}  // namespace qm
