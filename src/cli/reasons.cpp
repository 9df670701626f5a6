/*
 * Puts failures into words, by two separate routes. MeaningOf looks a logged text up in a fixed
 * table, which Meanings also hands out whole. OpenReason and FolderReason instead try the path
 * again and turn the resulting system error into text, so they describe its state at the time of
 * the call.
 */
#include "cli/reasons.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "archive/messages.h"
#include "base/messages.h"
#include "base/platform.h"
#include "cli/messages.h"
#include "codec/messages.h"

namespace qm::cli {
namespace {

// Each row pairs the logged text with its meaning; the order is the one Meanings exposes.
constexpr Meaning kMeanings[] = {
    {kMsgDestinationFolder, kMeaningDestination},
    {kMsgSourceFile, kMeaningSource},
    {kMsgUnsupportedFile, kMeaningUnsupportedFile},
    {kMsgOutOfMemory, kMeaningOutOfMemory},
    {kMsgArchiveRead, kMeaningArchiveRead},
    {kMsgInternal, kMeaningInternal},
    {kMsgReadIndex, kMeaningIndex},
    {kMsgIndexTooLarge, kMeaningIndexTooLarge},
    {kMsgZlibInit, kMeaningZlibInit},
    {kMsgZlibInflate, kMeaningZlibInflate},
    {kMsgEntryTooLarge, kMeaningEntryTooLarge},
    {kMsgClipPastEnd, kMeaningClipPastEnd},
    {kMsgEntriesPastEnd, kMeaningEntriesPastEnd},
    {kMsgReadCF, kMeaningReadCF},
    {kMsgReadCX, kMeaningReadCX},
    {kMsgReadCB, kMeaningReadCB},
    {kMsgReadCBSize, kMeaningReadCBSize},
    {kMsgReadMC, kMeaningReadMC},
    {kMsgReadCP, kMeaningReadCP},
    {kMsgReadCFTooLarge, kMeaningCFTooLarge},
    {kMsgReadCXTooLarge, kMeaningCXTooLarge},
    {kMsgReadCPTooLarge, kMeaningCPTooLarge},
    {kMsgReadCBTooLarge, kMeaningCBTooLarge},
};

}  // namespace

const Meaning* Meanings(std::size_t& count) {
  count = std::size(kMeanings);
  return kMeanings;
}

std::string MeaningOf(const std::string& logged) {
  // Compares whole texts by content, so a logged text with anything added matches no row and comes
  // back unchanged.
  for (const Meaning& m : kMeanings) {
    if (logged == m.logged) return m.english;
  }
  return logged;
}

std::string OpenReason(const std::string& path) {
  int error = 0;
  // The opened result is dropped; the answer is the code left in error, where 0 gives an empty
  // string.
  platform::OpenForReading(path, error);
  return error ? platform::ErrorText(error) : std::string();
}

std::string FolderReason(const std::string& path) {
  int error = 0;
  platform::Folder::Open(path, error);
  return error ? platform::ErrorText(error) : std::string();
}

}  // namespace qm::cli
