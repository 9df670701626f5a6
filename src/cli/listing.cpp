#include "cli/listing.h"

#include <cstdio>

#include "archive/archive_kind.h"
#include "archive/entry_loader.h"
#include "archive/image_archive.h"
#include "archive/image_index.h"
#include "archive/voice_archive.h"
#include "base/bytes.h"
#include "base/job_error.h"
#include "base/messages.h"
#include "codec/entry_kind.h"
#include "run/convert_thread.h"

namespace qm::cli {
namespace {

void DescribeShape(ListedEntry& row, EntryKind kind, std::span<const std::uint8_t> d) {
  auto u16 = [&](std::size_t at) -> std::optional<std::int64_t> {
    if (d.size() < at + 2) return std::nullopt;
    return LoadU16(d.data() + at);
  };
  auto i32 = [&](std::size_t at) -> std::optional<std::int64_t> {
    if (d.size() < at + 4) return std::nullopt;
    return static_cast<std::int32_t>(LoadU32(d.data() + at));
  };
  switch (kind) {
    case EntryKind::CF:
    case EntryKind::CX:
      row.width = u16(8);
      row.height = u16(10);
      break;
    case EntryKind::CP:
      row.width = i32(12);
      row.height = i32(16);
      row.count = i32(20);
      break;
    case EntryKind::MC:
      row.count = i32(4);
      break;
    case EntryKind::PixelBlock: {
      row.width = u16(0);
      row.height = u16(2);
      const std::int64_t frame = *row.width * *row.height;
      row.count = frame > 0 ? (static_cast<std::int64_t>(d.size()) - 4) / frame : 0;
      break;
    }
    case EntryKind::Palette:
    case EntryKind::Raw:
      break;
  }
}

}  // namespace

Listing ListArchive(const std::string& path) {
  auto archive = FileSource::Open(path);
  if (!archive) ThrowJobError(kMsgSourceFile);
  Listing listing;
  switch (ArchiveKindOf(path)) {
    case ArchiveKind::Unsupported:
      ThrowJobError(kMsgUnsupportedFile);
    case ArchiveKind::Voice: {
      listing.voice = true;
      for (const ArchiveEntry& clip : ReadClipTable(*archive)) {
        ListedEntry row;
        row.offset = clip.offset;
        row.size = clip.size;
        row.dataLength = clip.size;
        std::uint8_t head[4] = {};
        const std::span<std::uint8_t> headBytes(head, std::min<std::uint32_t>(clip.size, 4));
        archive->ReadAt(clip.offset, headBytes);
        const std::string ext = VoiceExtension(headBytes);
        row.kind = ext.empty() ? "none" : ext.substr(1);
        listing.entries.push_back(row);
      }
      return listing;
    }
    case ArchiveKind::Image:
      break;
  }
  std::vector<ArchiveEntry> entries;
  ReadIndex(*archive, entries, nullptr);
  for (const ArchiveEntry& entry : entries) {
    ListedEntry row;
    row.offset = entry.offset;
    row.size = entry.size;
    if (IsEmptyEntry(entry)) {
      row.empty = true;
      row.kind = "empty";
    } else {
      const EntryData data = LoadEntry(*archive, entry, Limits{});
      row.compressed = data.compressed;
      row.dataLength = data.bytes.size();
      const EntryKind kind = ClassifyEntry(data.bytes);
      row.kind = EntryKindName(kind);
      DescribeShape(row, kind, data.bytes);
    }
    listing.entries.push_back(std::move(row));
  }
  return listing;
}

void PrintListing(const Listing& listing, bool json) {
  auto opt = [](const std::optional<std::int64_t>& v) {
    return v ? std::to_string(*v) : std::string();
  };
  if (json) {
    auto num = [](const std::optional<std::int64_t>& v) {
      return v ? std::to_string(*v) : std::string("null");
    };
    std::printf("[");
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
      const ListedEntry& e = listing.entries[i];
      std::printf("%s\n  {\"offset\": \"%08x\", \"size\": \"%08x\", ", i ? "," : "",
                  static_cast<unsigned>(e.offset), static_cast<unsigned>(e.size));
      if (listing.voice) {
        std::printf("\"signature\": \"%s\"}", e.kind.c_str());
        continue;
      }
      std::printf(
          "\"stored\": \"%s\", \"dataLength\": %llu, \"kind\": \"%s\", \"width\": %s, "
          "\"height\": %s, \"count\": %s}",
          e.empty        ? "empty"
          : e.compressed ? "compressed"
                         : "stored",
          static_cast<unsigned long long>(e.dataLength), e.kind.c_str(), num(e.width).c_str(),
          num(e.height).c_str(), num(e.count).c_str());
    }
    std::printf("%s]\n", listing.entries.empty() ? "" : "\n");
    return;
  }
  if (listing.voice) {
    std::printf("%-10s %-10s %s\n", "offset", "size", "signature");
    for (const ListedEntry& e : listing.entries) {
      std::printf("%08x   %08x   %s\n", static_cast<unsigned>(e.offset),
                  static_cast<unsigned>(e.size), e.kind.c_str());
    }
    return;
  }
  std::printf("%-10s %-10s %-10s %10s  %-11s %7s %7s %7s\n", "offset", "size", "stored", "data",
              "kind", "width", "height", "count");
  for (const ListedEntry& e : listing.entries) {
    std::printf("%08x   %08x   %-10s %10llu  %-11s %7s %7s %7s\n", static_cast<unsigned>(e.offset),
                static_cast<unsigned>(e.size),
                e.empty        ? "empty"
                : e.compressed ? "compressed"
                               : "stored",
                static_cast<unsigned long long>(e.dataLength), e.kind.c_str(), opt(e.width).c_str(),
                opt(e.height).c_str(), opt(e.count).c_str());
  }
}

}  // namespace qm::cli
