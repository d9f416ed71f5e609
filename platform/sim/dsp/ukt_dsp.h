#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

// The simulated UKT DSP's tuning node: it records every command it is sent
// and answers get-parameter requests from a table that tests fill (set
// commands also update the table). One node per path root; thread-safe.
namespace platform::sim {

struct UktAddress {
  uint8_t block = 0;
  uint8_t component = 0;
  uint8_t direction = 0;  // 0 output, 1 input
  auto operator<=>(const UktAddress&) const = default;
};

struct UktCommand {
  // kSetGetBulk sends `bytes` and takes the reply in `reply`; kCommon sends
  // the code in `value` to the address's direction (block and component 0).
  enum class Kind { kSet, kGet, kBulk, kSetGetBulk, kCommon };
  Kind kind = Kind::kSet;
  UktAddress address;
  uint32_t parameter_id = 0;
  int32_t value = 0;
  std::vector<uint8_t> bytes;  // kBulk, kSetGetBulk
  std::vector<uint8_t> reply;  // kSetGetBulk
  bool operator==(const UktCommand&) const = default;
};

class UktDsp {
 public:
  // The node of the current path root, made on first use.
  static UktDsp& Get();

  // --- Driver side ---
  // Runs one command: kGet fills `value` from the table. False when the
  // node is offline or a get finds no value.
  bool Execute(UktCommand& command);

  // --- Test side ---
  std::vector<UktCommand> Commands() const;
  void ClearCommands();
  void SetParameterValue(UktAddress address, uint32_t parameter_id, int32_t value);
  std::optional<int32_t> ParameterValue(UktAddress address, uint32_t parameter_id) const;
  // The reply of the next set-get bulk command (empty when none is queued).
  void QueueBulkReply(std::vector<uint8_t> reply);
  // An offline node (DSP restarting) refuses every command.
  void SetOnline(bool online);

 private:
  mutable std::mutex mutex_;
  bool online_ GUARDED_BY(mutex_) = true;
  std::vector<UktCommand> commands_ GUARDED_BY(mutex_);
  std::map<std::pair<UktAddress, uint32_t>, int32_t> values_ GUARDED_BY(mutex_);
  std::vector<std::vector<uint8_t>> bulk_replies_ GUARDED_BY(mutex_);
};

}  // namespace platform::sim
