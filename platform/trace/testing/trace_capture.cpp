/*
 * Runs a trace into a temporary file and turns the finished file back into events for a test to
 * inspect. The constructor starts the trace, and Stop() completes and parses it; Sections() goes
 * through Stop(), so it ends the capture too.
 */
#include "platform/trace/testing/trace_capture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>

#include "platform/trace/trace_control.h"

namespace platform::testing {

TraceCapture::TraceCapture(uint64_t tags) : path_(std::string(dir_.path) + "/trace.json") {
  EXPECT_TRUE(trace::StartTracing(path_, tags));
}

TraceCapture::~TraceCapture() {
  // After Stop() another trace may be running, and a second stop would cut that one off.
  if (!stopped_) trace::StopTracing();
}

std::vector<TraceEvent> TraceCapture::Stop() {
  trace::StopTracing();
  stopped_ = true;
  return ReadTraceFile(path_);
}

std::vector<std::string> TraceCapture::Sections() {
  std::vector<std::string> names;
  for (const TraceEvent& event : Stop()) {
    if (event.phase == "B") names.push_back(event.name);
  }
  return names;
}

std::vector<TraceEvent> ReadTraceFile(const std::string& path) {
  std::string text;
  EXPECT_TRUE(android::base::ReadFileToString(path, &text)) << path;
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string error;
  const bool parsed = reader->parse(text.data(), text.data() + text.size(), &root, &error);
  EXPECT_TRUE(parsed) << error << "\n" << text;
  std::vector<TraceEvent> events;
  // The type check precedes the lookup because Json::Value refuses a key lookup on, say, an array.
  if (!parsed || !root.isObject() || !root["traceEvents"].isArray()) return events;
  for (const Json::Value& item : root["traceEvents"]) {
    TraceEvent event;
    event.phase = item.get("ph", "").asString();
    event.name = item.get("name", "").asString();
    event.category = item.get("cat", "").asString();
    event.tid = item.get("tid", 0).asInt64();
    event.ts = item.get("ts", 0.0).asDouble();
    const Json::Value& args = item["args"];
    if (args.isMember("value")) event.value = args["value"].asInt64();
    // Metadata events are all called "thread_name"; the thread's own name is in the arguments.
    if (event.phase == "M" && args.isMember("name")) event.name = args["name"].asString();
    events.push_back(event);
  }
  return events;
}

}  // namespace platform::testing
