#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "bluetooth_hal/hal_packet/hal_packet.h"
#include "bluetooth_hal/util/worker.h"

namespace bluetooth_hal::debug {

// Writes every packet the HCI router exchanges with the controller into a
// btsnoop file (datalink 1002, H4) under "/data/vendor/bluetooth/", so a
// capture exists even when the stack's own snoop log is off. The calls only
// post; every file operation runs on the logger's worker in posting order.
class VndSnoopLogger {
 public:
  enum class Direction : uint8_t {
    kIncoming = 0,  // from the controller
    kOutgoing = 1,  // to the controller
  };

  static VndSnoopLogger& GetLogger();

  virtual ~VndSnoopLogger() = default;
  virtual void StartNewRecording() = 0;
  virtual void StopRecording() = 0;
  virtual void Capture(const hci::HalPacket& packet, Direction direction) = 0;
};

class VndSnoopLoggerImpl : public VndSnoopLogger {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr char kDirectory[] = "/data/vendor/bluetooth";
  static constexpr char kFilePrefix[] = "btsnoop_hci_vnd";
  static constexpr size_t kFilesKept = 9;
  static constexpr size_t kTruncatedLength = 32;
  // Microseconds from 0000-01-01 to 1970-01-01, the btsnoop epoch offset.
  static constexpr uint64_t kBtsnoopEpochDelta = 0x00DCDDB30F2F8000ULL;

  explicit VndSnoopLoggerImpl(Clock now = [] { return std::chrono::system_clock::now(); });
  ~VndSnoopLoggerImpl() override;

  void StartNewRecording() override;
  void StopRecording() override;
  void Capture(const hci::HalPacket& packet, Direction direction) override;

  // Returns once every task posted before it has been handled.
  void WaitForIdle();

 private:
  struct LoggerTask {
    enum Type : uint32_t { kStart = 1, kStop = 2, kCapture = 3 };
    uint32_t type = 0;
    std::optional<hci::HalPacket> packet;
    Direction direction = Direction::kIncoming;
    std::chrono::microseconds timestamp{0};
    std::shared_ptr<std::promise<void>> done;  // a barrier when set
  };

  void TaskHandler(LoggerTask task);
  void HandleStart();
  void HandleCapture(const LoggerTask& task);
  void OpenNewFile();
  void CloseCurrentFile();

  const Clock now_;
  // What Capture needs to know to skip packets the worker would drop: starts
  // posted and not yet handled, and whether the last handled start or stop
  // left the logger recording.
  std::atomic<int> pending_starts_{0};
  std::atomic<bool> recording_seen_{false};
  // Worker thread only.
  int fd_ = -1;
  bool recording_ = false;
  uint64_t max_packets_ = 0;
  uint64_t packet_count_ = 0;
  bool truncate_ = true;
  // Declared last: stopped first, while the state above still exists.
  util::Worker<LoggerTask> worker_;
};

}  // namespace bluetooth_hal::debug
