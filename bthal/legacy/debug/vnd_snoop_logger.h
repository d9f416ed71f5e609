#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace android::hardware::bluetooth::V1_1::velkhost {

// Writes the legacy stack's HCI and Thread traffic into one btsnoop file
// (datalink 1002) at a path the caller sets, keeping one previous
// generation as path + ".last". Records are written synchronously on the
// caller's thread under one recursive mutex, whole packets only.
class VndSnoopLogger {
 public:
  enum Direction : uint8_t { kIncoming = 0, kOutgoing = 1 };
  enum PacketType : uint8_t {
    kCommand = 0x01,
    kAcl = 0x02,
    kSco = 0x03,
    kEvent = 0x04,
    kIso = 0x05,
    kThread = 0x70,
  };
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr char kLogPath[] = "/data/vendor/bluetooth/btsnoop_hci_vnd.log";
  static constexpr char kBtOffLogPath[] = "/data/vendor/bluetooth/btsnoop_hci_vnd_bt_off.log";
  static constexpr uint64_t kBtsnoopEpochDelta = 0x00DCDDB30F2F8000ULL;

  static VndSnoopLogger& GetInstance();

  explicit VndSnoopLogger(Clock now = [] { return std::chrono::system_clock::now(); });
  ~VndSnoopLogger();

  void SetLogPath(const std::string& path);
  bool IsRecording();
  void StartRecording();
  void StopRecording();
  void OpenNextSnoopLogFile();
  void Capture(const std::vector<uint8_t>& data, Direction direction, PacketType type,
               bool filtered = false);

 private:
  const Clock now_;
  std::recursive_mutex mutex_;
  std::ofstream stream_ GUARDED_BY(mutex_);
  bool recording_ GUARDED_BY(mutex_) = false;
  std::string log_path_ GUARDED_BY(mutex_) = kLogPath;
  size_t max_packets_ GUARDED_BY(mutex_) = 65535;
  size_t packet_count_ GUARDED_BY(mutex_) = 0;
};

}  // namespace android::hardware::bluetooth::V1_1::velkhost
