// Decodes the controller's energy reports into a readable log line and, when logging is
// configured, a comma-separated record in a file. StartLogging sets the path and opens the file
// with its header, ParseBqrEnergyMonitorEvt adds a record for an accepted event and moves to a new
// file once the count passes the limit, and StopLogging flushes and closes it. The process-wide
// BQR version, which SetBqrVersion stores, decides how long an event must be and which fields are
// read.
#define LOG_TAG "bthal.bqr"

#include "bthal/legacy/debug/bt_bqr_energy_recorder.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/log_file.h"
#include "bthal/legacy/hci/bt_hw_control.h"

namespace android::hardware::bluetooth::V1_1::velkhost {
namespace {

using android::base::StringPrintf;

// Stays 0 until SetBqrVersion runs, and 0 selects the shortest layout in the parser.
std::atomic<uint16_t> g_bqr_version{0};

bool LoggingConfigured() { return conf::Config::Get().BqrEnergyReportLogging; }

// Little-endian field of `size` bytes at `offset`; 0 when it lies past the end.
uint32_t Field(const std::vector<uint8_t>& event, size_t offset, size_t size) {
  // A field that is only partly present also gives 0: in a 10-byte event, four bytes at offset 8
  // would need 12.
  if (offset + size > event.size()) return 0;
  uint32_t value = 0;
  // Starts at the highest byte and shifts down to the lowest: bytes 10 27 (hex) give 0x27 first,
  // then 0x2710, which is 10000.
  for (size_t i = size; i > 0; --i) value = (value << 8) | event[offset + i - 1];
  return value;
}

// The power level is a signed byte in dBm, so the cast matters: 0xF6 must read as -10, not 246.
int Power(const std::vector<uint8_t>& event, size_t offset) {
  return offset < event.size() ? static_cast<int8_t>(event[offset]) : 0;
}

// The column order must stay in step with the record built at the end of ParseBqrEnergyMonitorEvt,
// whose first sixteen values match these names.
constexpr char kHeader[] =
    "TimeStamp, Batt_Per, Avg_Cur_Pwr, BEr_Tx_Plv, Le_Tx_Plv, Idle_Tm, Act_Tm, Act_Cnt, "
    "BEr_Tx_Tm, BEr_Tx_Cnt, BEr_Rx_Tm, BEr_Rx_Cnt, Le_Tx_Tm, Le_Tx_Cnt, Le_Rx_Tm, Le_Rx_Cnt\n";

}  // namespace

BtBqrEnergyRecoder& BtBqrEnergyRecoder::Get() {
  // Allocated once and not deleted, so no destructor closes the stream at exit; StopLogging does
  // that.
  static auto* recorder = new BtBqrEnergyRecoder();
  return *recorder;
}

void BtBqrEnergyRecoder::SetBqrVersion(uint16_t version) { g_bqr_version = version; }
uint16_t BtBqrEnergyRecoder::BqrVersion() { return g_bqr_version.load(); }

void BtBqrEnergyRecoder::StartLogging() {
  LOG(INFO) << StringPrintf("%s", "StartLogging");
  if (!LoggingConfigured()) return;
  // Must be set before the call below, which reads the path from the member.
  log_path_ = kBqrEnergyLogPath;
  open_new_energy_log_file();
}

void BtBqrEnergyRecoder::FlushOrReport(const char* function) {
  stream_.flush();
  // The fail state is sticky, so this also reports an earlier failed open or write on the stream,
  // not just the flush.
  if (stream_.fail()) {
    LOG(ERROR) << StringPrintf("%s: Failed to flush, error: ", function) << "\""
               << strerror(errno) << "\"";
  }
}

void BtBqrEnergyRecoder::open_new_energy_log_file() {
  LOG(INFO) << StringPrintf("%s", "open_new_energy_log_file");
  // Closed first because opening an ofstream that is still open fails.
  bluetooth_hal::os::CloseLogFileStream(stream_);
  os::CreateLogFile(log_path_, stream_);
  stream_ << kHeader;
  FlushOrReport("open_new_energy_log_file");
}

void BtBqrEnergyRecoder::StopLogging() {
  LOG(INFO) << StringPrintf("%s", "StopLogging");
  if (!LoggingConfigured()) return;
  LOG(DEBUG) << StringPrintf("Closing bqr energy log data at %s", log_path_.c_str());
  if (stream_.is_open()) {
    stream_.flush();
    stream_.close();
  }
}

void BtBqrEnergyRecoder::ParseBqrEnergyMonitorEvt(const std::vector<uint8_t>& event) {
  const uint16_t version = BqrVersion();
  // The tests are cumulative: version 0x0105 sets both flags, so a v7 event also gets the v6
  // fields, while 0x0104 sets v6 alone.
  const bool v6 = version >= 0x0104;
  const bool v7 = version >= 0x0105;
  const char* label = v7 ? "update_bqr_energy_reportv7"
                         : (v6 ? "update_bqr_energy_reportv6" : "update_bqr_energy_report");
  const size_t minimum = v7 ? 88 : (v6 ? 80 : 52);
  // A short event is dropped before the battery value, the packet counter or the file is touched.
  if (event.size() < minimum) {
    LOG(WARNING) << "ParseBqrEnergyMonitorEvt"
                 << (v7 ? ": event size is mismatch v7: " : ": event size is mismatch: ")
                 << event.size() << "expect: " << minimum;
    return;
  }
  // Cleared on failure so that the previous event's percentage is not logged again as if it were
  // current.
  if (!hwcontrol::BtHwControl::Get().GetBatteryPercentage(battery_)) battery_.clear();
  const std::string now = log_message_timestamp();

  const uint32_t current = Field(event, 4, 2);
  // Each power byte sits between a count and a time, which shifts the later offsets by one: the
  // BR/EDR TX count fills 26 to 29, the power is 30 and the RX time starts at 31.
  const int br_power = Power(event, 30), le_power = Power(event, 47);
  // Idle, active time and count, BR/EDR TX/RX time and count, LE TX/RX time and count.
  const uint32_t idle = Field(event, 6, 4), active = Field(event, 14, 4),
                 active_count = Field(event, 18, 4);
  const uint32_t br_tx = Field(event, 22, 4), br_tx_count = Field(event, 26, 4);
  const uint32_t br_rx = Field(event, 31, 4), br_rx_count = Field(event, 35, 4);
  const uint32_t le_tx = Field(event, 39, 4), le_tx_count = Field(event, 43, 4);
  const uint32_t le_rx = Field(event, 48, 4), le_rx_count = Field(event, 52, 4);
  std::vector<uint32_t> v6_times;
  if (v6) {
    // Offsets 56, 60 and so on up to 80 give seven values, the number that the v6 text indexes
    // below. Field returns 0 past the end, so the vector has seven entries whatever the event
    // size.
    for (size_t offset = 56; offset <= 80; offset += 4) v6_times.push_back(Field(event, offset, 4));
  }

  std::string line = StringPrintf(
      "Batt_Per: %s, Avg_Cur_Pwr: %u mA, BEr_Tx_Plv: %d dBm, Le_Tx_Plv: %d dBm, Idle_Tm: %u ms, "
      "Act_Tm: %u ms, BEr_Tx_Tm: %u ms, BEr_Rx_Tm: %u ms, Le_Tx_Tm: %u ms, Le_Rx_Tm: %u ms",
      battery_.c_str(), current, br_power, le_power, idle, active, br_tx, br_rx, le_tx, le_rx);
  if (v6) {
    line += StringPrintf(
        ", total_Tm %u ms, Rx_1Ch_Tm %u ms, Rx_2Ch_Tm %u ms, Tx_iPA_1Ch_Tm %u ms, Tx_iPA_2Ch_Tm "
        "%u ms, Tx_ePA_1Ch_Tm %u ms, Tx_ePA_2Ch_Tm %u ms",
        v6_times[0], v6_times[1], v6_times[2], v6_times[3], v6_times[4], v6_times[5], v6_times[6]);
  }
  if (v7) {
    line += StringPrintf(", BEr_Rx_Scan_total_Tm %u, Le_Rx_Scan_total_Tm %u", Field(event, 84, 4),
                         Field(event, 88, 4));
  }
  LOG(INFO) << line;
  if (!LoggingConfigured()) return;

  LOG(INFO) << StringPrintf("%s: Avg_Cur_Pwr: %u, BEr_Tx_Plv: %d dBm, Le_Tx_Plv: %d", label,
                            current, br_power, le_power);
  // Checked before the write, so the record that exceeds the limit becomes the first one in the
  // new file, after its header.
  if (++packet_counter_ > kMaxPacketsPerFile_) {
    LOG(INFO) << StringPrintf("%s: exceed kMaxPacketsPerFile_, open another new log file", label);
    open_new_energy_log_file();
    packet_counter_ = 0;
  }
  std::string record = StringPrintf(
      "%s, %s, %u, %d, %d, %u, %u, %u, %u, %u, %u, %u, %u, %u, %u, %u", now.c_str(),
      battery_.c_str(), current, br_power, le_power, idle, active, active_count, br_tx,
      br_tx_count, br_rx, br_rx_count, le_tx, le_tx_count, le_rx, le_rx_count);
  // Empty below v6, so the record then ends with the LE RX count.
  for (uint32_t value : v6_times) record += StringPrintf(", %u", value);
  stream_ << record << "\n";
  FlushOrReport(label);
}

}  // namespace android::hardware::bluetooth::V1_1::velkhost
