#include "cli/reasons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "archive/messages.h"
#include "base/messages.h"
#include "cli/messages.h"
#include "codec/messages.h"

namespace qm::cli {
namespace {

constexpr Meaning kMeanings[] = {
    {kMsgDestinationFolder, kReasonDestination},
    {kMsgSourceFile, kReasonSource},
    {kMsgUnsupportedFile, kReasonUnsupportedFile},
    {kMsgOutOfMemory, kReasonOutOfMemory},
    {kMsgArchiveRead, kReasonArchiveRead},
    {kMsgInternal, kReasonInternal},
    {kMsgReadIndex, kReasonIndex},
    {kMsgZlibInit, kReasonZlibInit},
    {kMsgZlibInflate, kReasonZlibInflate},
    {kMsgEntryTooLarge, kReasonEntryTooLarge},
    {kMsgClipPastEnd, kReasonClipPastEnd},
    {kMsgReadCF, kReasonReadCF},
    {kMsgReadCX, kReasonReadCX},
    {kMsgReadCB, kReasonReadCB},
    {kMsgReadCBSize, kReasonReadCBSize},
    {kMsgReadMC, kReasonReadMC},
    {kMsgReadCP, kReasonReadCP},
    {kMsgReadCFTooLarge, kReasonCFTooLarge},
    {kMsgReadCXTooLarge, kReasonCXTooLarge},
    {kMsgReadCPTooLarge, kReasonCPTooLarge},
    {kMsgReadCBTooLarge, kReasonCBTooLarge},
};

}  // namespace

const Meaning* Meanings(std::size_t& count) {
  count = std::size(kMeanings);
  return kMeanings;
}

std::string MeaningOf(const std::string& logged) {
  for (const Meaning& m : kMeanings) {
    if (logged == m.logged) return m.english;
  }
  return logged;
}

std::string OpenReason(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  }
  ::close(fd);
  return error ? std::strerror(error) : std::string();
}

std::string FolderReason(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  if (::access(path.c_str(), X_OK) != 0) return std::strerror(errno);
  return {};
}

}  // namespace qm::cli
