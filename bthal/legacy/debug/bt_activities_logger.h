/*
 * Keeps timed records of HCI traffic for a later dump. Packets as a whole, ACL data and LE
 * advertising each have one open record, an active flag, a steady-clock start and a timer of their
 * own. Packets enter through LogActivities with their type, while the timeout methods stand for a
 * link that has gone quiet. Finished records and connection events sit in lists, and the getters
 * return them by value, so a caller can read its copy without holding the mutex.
 */
#pragma once

#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace android::hardware::bluetooth::V1_1::velkhost {

struct ble_adv_activities_t {
  std::string start_timestamp;
  std::string end_timestamp;
  // A 32-bit count of milliseconds wraps after 2^32 ms, about 49.7 days, so one unbroken period
  // would have to outlast that to overflow.
  uint32_t duration_ms = 0;
  uint32_t adv_count = 0;
  uint64_t total_adv_count = 0;
};

struct bthal_wakelock_stat_t {
  std::string start_timestamp;
  std::string end_timestamp;
  uint32_t duration_ms = 0;
  uint32_t tx_packet_count = 0;
  uint64_t total_tx_packet_count = 0;
};

struct acl_data_activities_t {
  std::string start_timestamp;
  std::string end_timestamp;
  uint16_t conn_handle = 0;
  uint32_t duration_ms = 0;
  uint32_t acl_count = 0;
  uint32_t acl_tx_count = 0;
  uint32_t total_acl_tx_count = 0;
  uint32_t acl_rx_count = 0;
  uint32_t total_acl_rx_count = 0;
  uint64_t total_acl_count = 0;
};

// The ACL and advertising periods are vectors inside the packet period, so one record can carry
// several of each, or none.
struct pkt_activities_t {
  std::string start_timestamp;
  std::string end_timestamp;
  uint32_t duration_ms = 0;
  uint32_t packet_count = 0;
  uint64_t total_packet_count = 0;
  std::vector<acl_data_activities_t> acl;
  std::vector<ble_adv_activities_t> adv;
  uint32_t cmd_count = 0;
  uint32_t evt_count = 0;
  uint32_t num_compl_pkt_count = 0;
  uint32_t idle_ms = 0;
};

struct tCONN_DEVICE {
  uint16_t conn_handle = 0;
  std::string bda;
  std::string timestamp;
  std::string event_status;
  std::string rcvd_event;
};

enum BtActivityPacketType : uint8_t {
  kCommandSent = 1,
  kEventReceived = 2,
  kAclSent = 3,
  kAclReceived = 4,
};

// How busy the host interface is, for power analysis: packet, ACL and LE
// advertising periods that each end one second after their last packet,
// one line per packet period in "bt_activity_pkt.txt", bounded histories of
// long periods, wake-lock periods and connection events, and the set of
// connected handles. Every method takes the recursive activity mutex; the
// packet-line writer runs on its own thread without it.
class BtActivitiesLogger {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr char kPacketLogPath[] = "/data/vendor/bluetooth/bt_activity_pkt.txt";
  static constexpr size_t kHistoryLimit = 512;
  static constexpr size_t kConnectionHistoryLimit = 1024;

  static BtActivitiesLogger& Get();

  // The clock is a parameter so that a test can move time by hand. The default is the steady
  // clock, which does not jump when the wall clock is set, so durations cannot turn negative.
  explicit BtActivitiesLogger(Clock now = [] { return std::chrono::steady_clock::now(); });
  ~BtActivitiesLogger();

  void LogActivities(BtActivityPacketType type, const std::vector<uint8_t>& packet);
  void OnBluetoothEnabled();
  void OnBluetoothDisabled();
  void open_new_hci_packet_log_file();
  void ForceUpdating();
  void StopLogging();
  void LeAdvTimeout();
  void AclDataTimeout();
  void HciPacketTimeout();
  void UpdateHciPacketStat(const pkt_activities_t& record);
  void UpdateBthalWakelockStat(const bthal_wakelock_stat_t& stat);
  void DumpBtActivitiesStatistics(int fd);
  bool HasConnectedDevices();
  bool IsValidConnectedHandle(uint16_t handle);

  // For tests and the dump.
  std::vector<tCONN_DEVICE> ConnectionHistory();
  std::vector<acl_data_activities_t> AclHistory();
  std::vector<ble_adv_activities_t> AdvHistory();
  std::map<uint16_t, std::string> ConnectedDevices();

 private:
  // POSIX gives timer_t no invalid value, so the flag, not the id, has to tell whether there is a
  // timer to arm or delete.
  struct Timer {
    timer_t id{};
    bool created = false;
  };

  void HandleEvent(const std::vector<uint8_t>& packet);
  void HandleCommand(const std::vector<uint8_t>& packet);
  void handle_ble_meta_event(const std::vector<uint8_t>& packet);
  void AddConnectionEvent(tCONN_DEVICE device);
  // The callback is a plain function pointer of the kind POSIX thread notification takes, so it
  // cannot capture the logger.
  void CreateTimer(Timer& timer, void (*callback)(union sigval), const char* name);
  void ArmTimer(Timer& timer, const char* name, const char* function);
  void DisarmTimer(Timer& timer);
  void DeleteTimer(Timer& timer);
  uint32_t MillisSince(std::chrono::steady_clock::time_point start);

  const Clock now_;
  // Recursive, so a method that already holds it can call another locking method on the same
  // thread without deadlock.
  std::recursive_mutex mutex_;
  std::list<ble_adv_activities_t> adv_history_;
  std::list<acl_data_activities_t> acl_history_;
  std::list<bthal_wakelock_stat_t> wakelock_history_;
  std::list<tCONN_DEVICE> connection_history_;
  std::map<uint16_t, std::string> connected_devices_;
  std::string packet_log_path_;

  pkt_activities_t pkt_;
  bool pkt_active_ = false;
  std::chrono::steady_clock::time_point pkt_start_;
  std::chrono::steady_clock::time_point pkt_previous_end_;
  // A default time point is an ordinary value, so this flag is needed to tell "no period has ended
  // yet" from a real end time.
  bool has_previous_end_ = false;

  acl_data_activities_t acl_;
  bool acl_active_ = false;
  std::chrono::steady_clock::time_point acl_start_;

  ble_adv_activities_t adv_;
  bool adv_active_ = false;
  std::chrono::steady_clock::time_point adv_start_;

  Timer le_adv_timer_;
  Timer acl_data_timer_;
  Timer pkt_timer_;
  bool enabled_ = false;
  std::ofstream stream_;
};

}  // namespace android::hardware::bluetooth::V1_1::velkhost
