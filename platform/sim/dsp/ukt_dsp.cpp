/*
 * Answers tuning commands from a parameter table and a queue of bulk replies, and logs what it
 * accepts for tests to inspect. Table, queue, log and online flag share one mutex, so each command
 * is handled as a unit.
 */
#include "platform/sim/dsp/ukt_dsp.h"

#include <memory>
#include <string>

#include "platform/paths/path_resolver.h"

namespace platform::sim {

// Nodes are never erased, so the reference stays valid; another path root gets its own node and
// table.
UktDsp& UktDsp::Get() {
  static std::mutex* mutex = new std::mutex;
  static auto* nodes = new std::map<std::string, std::unique_ptr<UktDsp>>;
  std::lock_guard lock(*mutex);
  auto& node = (*nodes)[PathRoot()];
  if (node == nullptr) node = std::make_unique<UktDsp>();
  return *node;
}

bool UktDsp::Execute(UktCommand& command) {
  std::lock_guard lock(mutex_);
  // Refused before logging, so offline commands leave no trace.
  if (!online_) return false;
  const auto key = std::make_pair(command.address, command.parameter_id);
  switch (command.kind) {
    case UktCommand::Kind::kSet:
      values_[key] = command.value;
      break;
    case UktCommand::Kind::kGet: {
      auto it = values_.find(key);
      // Logged before the lookup, so a get that finds nothing is still recorded, and the entry
      // keeps the caller's value, not the answer.
      commands_.push_back(command);
      if (it == values_.end()) return false;
      command.value = it->second;
      return true;
    }
    case UktCommand::Kind::kBulk:
    case UktCommand::Kind::kCommon:
      break;
    case UktCommand::Kind::kSetGetBulk:
      // Clearing first keeps a stale reply from passing as an answer. Replies go out in the order
      // queued, and the log entry made below includes the reply.
      command.reply.clear();
      if (!bulk_replies_.empty()) {
        command.reply = std::move(bulk_replies_.front());
        bulk_replies_.erase(bulk_replies_.begin());
      }
      break;
  }
  commands_.push_back(command);
  return true;
}

std::vector<UktCommand> UktDsp::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void UktDsp::ClearCommands() {
  std::lock_guard lock(mutex_);
  // Table values and queued replies stay.
  commands_.clear();
}

void UktDsp::SetParameterValue(UktAddress address, uint32_t parameter_id, int32_t value) {
  std::lock_guard lock(mutex_);
  values_[{address, parameter_id}] = value;
}

std::optional<int32_t> UktDsp::ParameterValue(UktAddress address, uint32_t parameter_id) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find({address, parameter_id});
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void UktDsp::QueueBulkReply(std::vector<uint8_t> reply) {
  std::lock_guard lock(mutex_);
  bulk_replies_.push_back(std::move(reply));
}

void UktDsp::SetOnline(bool online) {
  std::lock_guard lock(mutex_);
  // Unlike the log, the table is not touched by commands while offline, and its values are still
  // there once the node is back.
  online_ = online;
}

}  // namespace platform::sim
