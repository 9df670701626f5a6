#include "cli/listing.h"

#include <cstdio>
#include <new>
#include <nlohmann/json.hpp>

#include "archive/archive_kind.h"
#include "archive/entry_loader.h"
#include "archive/image_archive.h"
#include "archive/image_index.h"
#include "archive/voice_archive.h"
#include "base/convert_job.h"
#include "base/job_error.h"
#include "base/messages.h"
#include "cli/exit_status.h"
#include "cli/messages.h"
#include "cli/reasons.h"
#include "cli/standard_output.h"
#include "codec/cb_format.h"
#include "codec/cf_cx_format.h"
#include "codec/cp_format.h"
#include "codec/decoder_state.h"
#include "codec/entry_kind.h"

namespace qm::cli {
namespace {

// The width, height and count that the entry's decoder works with, from the
// format's header step. A header the decoder would refuse leaves the fields
// empty: conversion stops at that entry with the decoder's message.
void DescribeShape(ListedEntry& row, EntryKind kind, std::span<const std::uint8_t> d) {
  PictureLayout layout;
  try {
    switch (kind) {
      case EntryKind::CF:
        layout = ReadCFHeader(d);
        break;
      case EntryKind::CX:
        layout = ReadCXHeader(d);
        break;
      case EntryKind::CP:
        layout = ReadCPHeader(d);
        break;
      case EntryKind::MC:
        layout = ReadMCHeader(d);
        break;
      case EntryKind::PixelBlock:
        layout = ReadPixelBlockHeader(d);
        break;
      case EntryKind::Palette:
      case EntryKind::Raw:
        return;
    }
  } catch (const JobError&) {
    return;
  }
  if (kind != EntryKind::MC) {
    row.width = layout.width;
    row.height = layout.height;
  }
  if (kind == EntryKind::CP || kind == EntryKind::MC || kind == EntryKind::PixelBlock) {
    row.count = layout.count;
  }
}

// Takes the names of the files a conversion writes, and writes nothing.
class NameRecorder final : public OutputSink {
 public:
  std::vector<std::string>* into = nullptr;

  bool SaveImage(const Image32&, const std::string& name, ImageFileKind, int) override {
    into->push_back(name);
    return true;
  }
  std::unique_ptr<OutputFile> CreateFile(const std::string& name) override {
    into->push_back(name);
    return std::make_unique<NoFile>();
  }

 private:
  class NoFile final : public OutputFile {
   public:
    bool Write(std::span<const std::uint8_t>) override { return true; }
    bool Close() override { return true; }
  };
};

ListError ErrorOf(const std::string& message) { return {message, MeaningOf(message), {}}; }

void ListVoice(ArchiveSource& archive, Listing& listing) {
  for (const ArchiveEntry& clip : ReadClipTable(archive)) {
    ListedEntry row;
    row.offset = clip.offset;
    row.size = clip.size;
    row.dataLength = clip.size;
    std::uint8_t head[4] = {};
    const std::span<std::uint8_t> headBytes(head, std::min<std::uint32_t>(clip.size, 4));
    archive.ReadAt(clip.offset, headBytes);
    const std::string ext = VoiceExtension(headBytes);
    row.format = ext.empty() ? "raw" : ext.substr(1);
    row.files.push_back(FormatLine("%08x", static_cast<unsigned>(clip.offset)) + ext);
    listing.entries.push_back(std::move(row));
  }
}

void ListImages(ArchiveSource& archive, Listing& listing) {
  std::vector<ArchiveEntry> entries;
  ReadIndex(archive, entries, nullptr);

  // A conversion with the default options, from a fresh decoder state, that
  // only records the names of its files.
  DecoderState state;
  NameRecorder recorder;
  ConvertJob job;
  job.format = OutputPng;
  job.pngLevel = 6;
  job.jobs = 1;
  job.trace = nullptr;
  job.decoderState = &state;
  job.output = &recorder;

  std::uint64_t zerosMade = 0;  // as in the conversion: see EntryView
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& entry = entries[i];
    ListedEntry row;
    row.offset = entry.offset;
    row.size = entry.size;
    if (IsEmptyEntry(entry)) {
      row.storage = "empty";
      row.format = "empty";
    } else {
      EntryData data = LoadEntry(archive, entry, job.limits);
      row.storage = data.compressed ? "compressed" : "stored";
      row.dataLength = data.length();
      const EntryKind kind = KindOf(data);
      row.format = EntryKindName(kind);
      try {
        const auto view = EntryView(data, zerosMade, job.limits.maxEntryBytes);
        DescribeShape(row, kind, view);
        if (!listing.error) {
          recorder.into = &row.files;
          HandleEntry(view, entry, job);
        }
      } catch (const JobError& error) {
        if (!listing.error) {
          listing.error = ErrorOf(error.message());
          listing.error->entry = i;
        }
      }
    }
    listing.entries.push_back(std::move(row));
  }
}

nlohmann::ordered_json Optional(const std::optional<std::int64_t>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

std::string Files(const std::vector<std::string>& files) {
  if (files.empty()) return "-";
  if (files.size() == 1) return files.front();
  return files.front() + " +" + std::to_string(files.size() - 1);
}

}  // namespace

Listing ListArchive(const std::string& path) {
  Listing listing;
  listing.path = path;
  const ArchiveKind kind = ArchiveKindOf(path);
  listing.kind = kind == ArchiveKind::Image   ? "image"
                 : kind == ArchiveKind::Voice ? "voice"
                                              : "unsupported";
  try {
    auto archive = FileSource::Open(path);
    if (!archive) {
      listing.error = ErrorOf(kMsgSourceFile);
      listing.error->reason = OpenReason(path);
      if (listing.error->reason.empty()) listing.error->reason = kMeaningSource;
      return listing;
    }
    switch (kind) {
      case ArchiveKind::Unsupported:
        listing.error = ErrorOf(kMsgUnsupportedFile);
        break;
      case ArchiveKind::Voice:
        ListVoice(*archive, listing);
        break;
      case ArchiveKind::Image:
        ListImages(*archive, listing);
        break;
    }
  } catch (const JobError& error) {
    listing.entries.clear();
    listing.error = ErrorOf(error.message());
  } catch (const std::bad_alloc&) {
    listing.entries.clear();
    listing.error = ErrorOf(kMsgOutOfMemory);
  }
  return listing;
}

std::string ListingJson(const std::vector<Listing>& listings) {
  nlohmann::ordered_json archives = nlohmann::ordered_json::array();
  for (const Listing& listing : listings) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const ListedEntry& e : listing.entries) {
      entries.push_back({{"offset", e.offset},
                         {"size", e.size},
                         {"storage", e.storage},
                         {"dataLength", e.dataLength},
                         {"format", e.format},
                         {"width", Optional(e.width)},
                         {"height", Optional(e.height)},
                         {"count", Optional(e.count)},
                         {"files", e.files}});
    }
    nlohmann::ordered_json error = nullptr;
    if (listing.error) {
      error = {{"message", listing.error->message},
               {"reason", listing.error->reason},
               {"entry", listing.error->entry ? nlohmann::ordered_json(*listing.error->entry)
                                              : nlohmann::ordered_json(nullptr)}};
    }
    archives.push_back({{"path", listing.path},
                        {"kind", listing.kind},
                        {"entries", std::move(entries)},
                        {"error", std::move(error)}});
  }
  // Invalid UTF-8 in a path is replaced rather than refused.
  return nlohmann::ordered_json{{"archives", std::move(archives)}}.dump(
             2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
         "\n";
}

std::string ListingText(const Listing& listing) {
  auto opt = [](const std::optional<std::int64_t>& v) {
    return v ? std::to_string(*v) : std::string("-");
  };
  std::string text = FormatLine("%-10s %-10s %-10s %10s  %-11s %7s %7s %7s  %s\n", "offset", "size",
                                "storage", "data", "format", "width", "height", "count", "files");
  for (const ListedEntry& e : listing.entries) {
    text += FormatLine("%08x   %08x   %-10s %10llu  %-11s %7s %7s %7s  %s\n",
                       static_cast<unsigned>(e.offset), static_cast<unsigned>(e.size),
                       e.storage.c_str(), static_cast<unsigned long long>(e.dataLength),
                       e.format.c_str(), opt(e.width).c_str(), opt(e.height).c_str(),
                       opt(e.count).c_str(), Files(e.files).c_str());
  }
  return text;
}

int RunList(const ListOptions& options, Console& console) {
  std::vector<Listing> listings;
  int status = kExitOk;
  for (const std::string& path : options.archives) {
    Listing listing = ListArchive(path);
    if (listing.error && listing.error->entry) {
      const std::size_t at = *listing.error->entry;
      console.Err(FormatLine(kDiagListStops, path.c_str(), at,
                             static_cast<unsigned>(listing.entries[at].offset),
                             listing.error->reason.c_str()));
    } else if (listing.error) {
      status = kExitFailed;
      console.Err(FormatLine(kDiagList, path.c_str(), listing.error->reason.c_str()));
    }
    if (!options.json) {
      if (options.archives.size() > 1) WriteOut(path + ":\n");
      if (!listing.entries.empty() || !listing.error) WriteOut(ListingText(listing));
    }
    listings.push_back(std::move(listing));
    // Nobody reads the rest once standard output has failed.
    if (OutputFailed()) return status;
  }
  if (options.json) WriteOut(ListingJson(listings));
  return status;
}

}  // namespace qm::cli
