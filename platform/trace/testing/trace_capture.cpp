#include "platform/trace/testing/trace_capture.h"

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include "platform/trace/trace_control.h"

namespace platform::testing {

TraceCapture::TraceCapture(uint64_t tags) : path_(std::string(dir_.path) + "/trace.json") {
  EXPECT_TRUE(trace::StartTracing(path_, tags));
}

TraceCapture::~TraceCapture() {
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
  google::protobuf::Struct root;
  const auto status = google::protobuf::util::JsonStringToMessage(text, &root);
  EXPECT_TRUE(status.ok()) << status.message() << "\n" << text;
  std::vector<TraceEvent> events;
  if (!status.ok() || !root.fields().contains("traceEvents")) return events;
  for (const google::protobuf::Value& item : root.fields().at("traceEvents").list_value().values()) {
    const auto& fields = item.struct_value().fields();
    auto text_of = [&](const char* key) {
      return fields.contains(key) ? fields.at(key).string_value() : std::string();
    };
    TraceEvent event;
    event.phase = text_of("ph");
    event.name = text_of("name");
    event.category = text_of("cat");
    if (fields.contains("tid")) event.tid = static_cast<int64_t>(fields.at("tid").number_value());
    if (fields.contains("ts")) event.ts = fields.at("ts").number_value();
    if (fields.contains("args")) {
      const auto& args = fields.at("args").struct_value().fields();
      if (args.contains("value")) event.value = static_cast<int64_t>(args.at("value").number_value());
      if (event.phase == "M" && args.contains("name")) event.name = args.at("name").string_value();
    }
    events.push_back(event);
  }
  return events;
}

}  // namespace platform::testing
