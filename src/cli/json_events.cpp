/*
 * Turns a file's report, a job's result or an archive's counts into one JSON object and hands it
 * to the console as a single line. Each public method starts from Event, adds its fields and ends
 * in Emit. The JSON type keeps insertion order, so the order of the assignments is the order of
 * the keys in the output. No state is kept between calls: events come out in the order the caller
 * makes them.
 */
#include "cli/json_events.h"

#include <nlohmann/json.hpp>

#include "base/utf8_path.h"
#include "cli/messages.h"

namespace qm::cli {
namespace {

using Json = nlohmann::ordered_json;

Json Event(const char* name, const std::string& archive) {
  Json event = {{"event", name}};
  PutNameWithBytes(event, "archive", archive);
  return event;
}

// Empty text becomes null, so the key stays present and a reader tests for null, not for "".
Json TextOrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

const char* OutcomeName(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::Written:
      return "written";
    case FileOutcome::Failed:
      return "failed";
    case FileOutcome::Skipped:
      return "skipped";
  }
  // Reached only by a value outside the three enumerators.
  return "failed";
}

// Indent -1 selects the compact form, and line breaks inside strings are escaped, so an event
// never spans two lines.
void Emit(Console& console, const Json& event) {
  // Names that are not UTF-8 have their bytes beside them; the text
  // itself takes U+FFFD where a byte is not.
  console.Out(event.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

void JsonEvents::File(const std::string& archive, const FileReport& report) {
  Json event = Event("file", archive);
  const FileFacts& facts = report.facts;
  event["entry"] = facts.origin.entry;
  event["offset"] = facts.origin.offset;
  event["kind"] = facts.origin.kind;
  PutNameWithBytes(event, "name", report.name);
  event["outcome"] = OutcomeName(report.outcome);
  event["format"] = facts.format;
  const std::string_view format = facts.format;
  const bool picture = format == "png" || format == "bmp";
  // Other formats keep both keys, as null: an "ogg" file has no width to give.
  event["width"] = picture ? Json(facts.width) : Json(nullptr);
  event["height"] = picture ? Json(facts.height) : Json(nullptr);
  // A count of 0 is written as 0; null means that the report has no count.
  event["bytes"] = report.bytes ? Json(*report.bytes) : Json(nullptr);
  if (report.outcome == FileOutcome::Failed) {
    event["reason"] = report.reason.empty() ? std::string(kMeaningNotWritten) : report.reason;
  } else if (report.outcome == FileOutcome::Skipped) {
    event["reason"] = kMeaningSkipped;
  } else {
    event["reason"] = nullptr;
  }
  Emit(console_, event);
}

void JsonEvents::JobEnd(const std::string& archive, std::uint32_t result,
                        const std::string& message, const std::string& reason) {
  Json event = Event("job", archive);
  // Any result other than these two constants counts as failed.
  event["status"] = result == JOB_DONE ? "done" : result == JOB_ABORTED ? "stopped" : "failed";
  event["message"] = TextOrNull(message);
  event["reason"] = TextOrNull(reason);
  Emit(console_, event);
}

void JsonEvents::Summary(const std::string& archive, const std::string& folder, std::size_t written,
                         std::size_t failed, std::size_t skipped) {
  Json event = Event("summary", archive);
  PutNameWithBytes(event, "folder", folder);
  event["written"] = written;
  event["failed"] = failed;
  event["skipped"] = skipped;
  Emit(console_, event);
}

}  // namespace qm::cli
