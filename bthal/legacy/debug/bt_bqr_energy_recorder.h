#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace android::hardware::bluetooth::V1_1::velkhost {

inline constexpr char kBqrEnergyLogPath[] = "/data/vendor/bluetooth/bt_activity_bqr_energy.txt";

// Turns energy-monitoring quality reports into a log line and, with
// BqrEnergyReportLogging, a record in bt_activity_bqr_energy.txt (header on
// every new file, one ".last" generation). Event bytes begin at the event
// code; times and counts are 32-bit little-endian, and a field past the
// end of the event reads as 0. No lock: the HCI service's enable and close
// paths and the receive thread do not overlap.
class BtBqrEnergyRecoder {
 public:
  static constexpr uint16_t kMaxPacketsPerFile_ = 7200;

  static BtBqrEnergyRecoder& Get();
  // The BQR version learnt from the controller's vendor capability.
  static void SetBqrVersion(uint16_t version);
  static uint16_t BqrVersion();

  void StartLogging();
  void StopLogging();
  void ParseBqrEnergyMonitorEvt(const std::vector<uint8_t>& event);

 private:
  void open_new_energy_log_file();
  void FlushOrReport(const char* function);

  uint16_t packet_counter_ = 0;
  std::string battery_;
  std::string log_path_;
  std::ofstream stream_;
};

}  // namespace android::hardware::bluetooth::V1_1::velkhost
