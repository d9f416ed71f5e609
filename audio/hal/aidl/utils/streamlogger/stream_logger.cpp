// Keeps a bounded record of stream events and binder operations and turns it into dated text
// lines. Each logging call stamps its entry with the wall clock before taking the mutex, then
// draws a number from one counter shared by both stores while holding it. ToString uses these
// numbers, not the times, to interleave the stores. LogOperation also hands its number back as the
// id, so that a caller who later learns of a failure can attach the code through SetExceptionCode.
#define LOG_TAG "AUtl::StreamLogger"

#include "audio/hal/aidl/utils/streamlogger/stream_logger.h"

#include <android-base/logging.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger {
namespace {

int64_t WallTimeNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// "MM-DD HH:MM:SS.mmm" in local time, as the Android log prints time.
std::string TimeText(int64_t wallTimeNs) {
  // Whole seconds go to localtime_r and the rest becomes the milliseconds: 1234567890 ns gives
  // second 1 and 1234 % 1000 = 234 ms.
  const time_t seconds = static_cast<time_t>(wallTimeNs / 1000000000);
  tm local{};
  localtime_r(&seconds, &local);
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%02d-%02d %02d:%02d:%02d.%03d", local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>((wallTimeNs / 1000000) % 1000));
  return buf;
}

}  // namespace

// Both capacities are at least 1: a ring of size 0 would make the modulo in Append divide by zero,
// and an operation capacity of 0 would call pop_front on an empty deque.
StreamLogger::StreamLogger(size_t eventCapacity, size_t operationCapacity)
    : events_(std::max<size_t>(eventCapacity, 1)),
      operationCapacity_(std::max<size_t>(operationCapacity, 1)) {}

void StreamLogger::Append(Event event) {
  std::lock_guard lock(mutex_);
  // Numbering and storing under one lock keeps slots in number order, even when two threads took
  // their times in the opposite order.
  event.sequence = nextSequence_++;
  events_[eventHead_] = event;
  eventHead_ = (eventHead_ + 1) % events_.size();
  // The count stops at the ring size; from then on each write replaces the oldest event.
  eventCount_ = std::min(eventCount_ + 1, events_.size());
}

void StreamLogger::LogCommand(const Command& command) {
  Event event;
  event.wallTimeNs = WallTimeNs();
  event.kind = Kind::kCommand;
  event.command = command;
  Append(event);
}

void StreamLogger::LogReply(const Reply& reply) {
  Event event;
  event.wallTimeNs = WallTimeNs();
  event.kind = Kind::kReply;
  event.reply = reply;
  Append(event);
}

void StreamLogger::LogInternalError(Error error) {
  Event event;
  event.wallTimeNs = WallTimeNs();
  event.kind = Kind::kInternalError;
  event.error = error;
  Append(event);
}

uint64_t StreamLogger::LogOperation(std::string_view name, std::vector<Argument> arguments) {
  Operation operation;
  operation.wallTimeNs = WallTimeNs();
  operation.name = std::string(name);
  operation.arguments = std::move(arguments);
  std::lock_guard lock(mutex_);
  operation.sequence = nextSequence_++;
  const uint64_t id = operation.sequence;
  // One entry is added per call, so the size can reach the capacity but not pass it, and testing
  // for equality is enough.
  if (operations_.size() == operationCapacity_) operations_.pop_front();
  operations_.push_back(std::move(operation));
  return id;
}

void StreamLogger::SetExceptionCode(uint64_t id, int32_t exceptionCode) {
  std::lock_guard lock(mutex_);
  for (auto& operation : operations_) {
    if (operation.sequence == id) {
      operation.exceptionCode = exceptionCode;
      return;
    }
  }
  LOG(VERBOSE) << __func__ << ": entry " << id << " is no longer held";
}

std::string StreamLogger::EventText(const Event& event) {
  std::string text = TimeText(event.wallTimeNs);
  switch (event.kind) {
    case Kind::kCommand:
      return text + " command " + event.command.toString();
    case Kind::kReply:
      return text + " reply " + event.reply.toString();
    case Kind::kInternalError:
      return text + " internal error " + std::to_string(event.error);
  }
  return text;
}

std::string StreamLogger::OperationText(const Operation& operation) {
  std::string text = TimeText(operation.wallTimeNs) + " " + operation.name + "(";
  for (size_t i = 0; i < operation.arguments.size(); ++i) {
    if (i > 0) text += ", ";
    text += operation.arguments[i].name + ": " + operation.arguments[i].value;
  }
  text += ")";
  if (operation.exceptionCode != 0) {
    text += " exception " + std::to_string(operation.exceptionCode);
  }
  return text;
}

std::string StreamLogger::ToString() const {
  std::vector<std::pair<uint64_t, std::string>> lines;
  {
    std::lock_guard lock(mutex_);
    lines.reserve(eventCount_ + operations_.size());
    // The size is added before subtracting so that the unsigned value can't wrap. With 3 slots and
    // 5 events logged, the head is 2 and the count 3: (2 + 3 - 3) % 3 = 2, the slot of event 3.
    const size_t oldest = (eventHead_ + events_.size() - eventCount_) % events_.size();
    for (size_t i = 0; i < eventCount_; ++i) {
      const Event& event = events_[(oldest + i) % events_.size()];
      lines.emplace_back(event.sequence, EventText(event));
    }
    for (const auto& operation : operations_) {
      lines.emplace_back(operation.sequence, OperationText(operation));
    }
  }
  // Works on copied text, so the lock is already free here. Numbers are unique, so the order of
  // the lines is fully determined.
  std::sort(lines.begin(), lines.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  for (const auto& [sequence, line] : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger
