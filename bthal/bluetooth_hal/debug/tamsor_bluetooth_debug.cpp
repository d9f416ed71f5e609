// Turns controller events and coredump notices into files under the ssrdump folder and into
// sections of the HAL dump. Enabling Bluetooth registers the packet monitors; matching events then
// reach OnMonitorPacketCallback, which keeps the firmware name, passes SoC dump events straight on
// to be written, and gathers co-processor chunks until an end marker arrives. A coredump notice
// takes another path: it is filtered, may request a co-processor dump, and ends in a
// crash-information file. Dump reads back the stored name and the co-processor files on disk. The
// name, the chunks and the crash count share one mutex, while the transport type is an atomic
// copy.
#define LOG_TAG "bluetooth_hal.brcm.debug"

#include "bthal/bluetooth_hal/debug/tamsor_bluetooth_debug.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "bluetooth_hal/bqr/bqr_event.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/transport/transport_interface.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bthal/hci/ykw_ap_transport_helper.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::tamsor::debug {
namespace {

using ::bluetooth_hal::debug::Coredump;
using ::bluetooth_hal::debug::CoredumpErrorCode;
using ::bluetooth_hal::debug::CoredumpPosition;
using ::bluetooth_hal::debug::DebugCentral;
using hci::HalPacket;
using hci::HciMonitor;
using hci::HciMonitorType;
using hci::PacketDirection;

constexpr char kSocDumpPrefix[] = "/data/vendor/ssrdump/coredump/coredump_bt_socdump_";
constexpr char kCoredumpFolder[] = "/data/vendor/ssrdump/coredump/";
constexpr char kChreDumpName[] = "coredump_bt_chredump_";
constexpr char kCrashInfoPrefix[] = "/data/vendor/ssrdump/crashinfo_bt_";
constexpr char kSnifferProperty[] = "vendor.wifi.sniffer.start";
constexpr char kBar[] = "*********************************************\n";
constexpr uint8_t kSocDumpReport = 0x13;
constexpr uint8_t kChreDumpReport = 0x14;
// Compared with packet bytes 5 and 6, low byte first, so the last chunk carries 5A 00 there.
constexpr uint16_t kChreDumpEnd = 0x005A;

// The map gives byte offsets in the packet and the values wanted there. Offsets count from the
// packet type byte, so 3 is the first byte after the type, event code and length.
HciMonitor VendorMonitor(std::map<int32_t, uint8_t> data) {
  return HciMonitor(HciMonitorType::kEvent, 0xFF, PacketDirection::kControllerToHost,
                    std::move(data));
}

// The file's bytes as hexadecimal, one line per 64-byte read.
void AppendFile(const std::string& path, std::string& out) {
  // Written before the file is opened, so a file that can't be read is still named in the dump.
  out += std::string(kBar) + "\n" + "BEGIN of LogFile: " + path + "\n\n" + kBar;
  // Only the open uses the resolved path; the dump and the log show the device path.
  const int fd = open(platform::ResolvePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    LOG(ERROR) << "Error opening file: " << path;
    return;
  }
  uint8_t buffer[64];
  ssize_t got;
  // An interrupted read is repeated; end of file and a read error both end the loop.
  while ((got = TEMP_FAILURE_RETRY(read(fd, buffer, sizeof(buffer)))) > 0) {
    for (ssize_t i = 0; i < got; ++i) out += android::base::StringPrintf("%02x", buffer[i]);
    out += "\n";
  }
  close(fd);
  out += std::string(kBar) + "\n" + "END of LogFile: " + path + "\n\n" + kBar;
}

}  // namespace

// The static is initialised once, even with concurrent callers, and later calls do nothing.
// Ownership is released for good, so the object stays valid for its callbacks until the process
// ends.
void TamsorBluetoothDebug::Start() {
  static TamsorBluetoothDebugImpl* const kDebug =
      hci::MakeRouterClient<TamsorBluetoothDebugImpl>().release();
  (void)kDebug;
}

// Offsets 4 and 5 of a command complete event hold the opcode low byte first, so 0x14, 0x0C
// selects the reply to 0x0C14, the local name request.
TamsorBluetoothDebugImpl::TamsorBluetoothDebugImpl()
    : transport_type_(static_cast<int>(transport::TransportInterface::GetTransportType())),
      firmware_version_monitor_(HciMonitorType::kEvent, 0x0E, PacketDirection::kControllerToHost,
                                {{4, 0x14}, {5, 0x0C}}),
      vendor_monitors_{VendorMonitor({{3, 0x58}, {4, kSocDumpReport}}),
                       VendorMonitor({{3, 0x58}, {4, kChreDumpReport}}), VendorMonitor({{3, 0x6A}}),
                       VendorMonitor({{3, 0x1B}})} {
  // Done last, when the members are built, because a notification writes transport_type_.
  transport::TransportInterface::Subscribe(*this);
}

TamsorBluetoothDebugImpl::~TamsorBluetoothDebugImpl() {
  // The registry was given a reference to this object, so it must let go before the object
  // disappears.
  transport::TransportInterface::Unsubscribe(*this);
}

// The new state is ignored; a change is just the occasion to read the transport type again.
void TamsorBluetoothDebugImpl::NotifyHalStateChange(HalState) {
  // Called under the registry's (recursive) lock.
  transport_type_ = static_cast<int>(transport::TransportInterface::GetTransportType());
}

void TamsorBluetoothDebugImpl::OnBluetoothEnabled() {
  // Needed at every enabling, because the callback removes this monitor after the first good
  // reply.
  RegisterMonitor(firmware_version_monitor_, hci::MonitorMode::kMonitor);
  for (const HciMonitor& monitor : vendor_monitors_) {
    RegisterMonitor(monitor, hci::MonitorMode::kIntercept);
  }
}

void TamsorBluetoothDebugImpl::OnBluetoothDisabled() {
  UnregisterMonitor(firmware_version_monitor_);
  for (const HciMonitor& monitor : vendor_monitors_) UnregisterMonitor(monitor);
  std::lock_guard<std::mutex> lock(mutex_);
  // Drops a half-received dump, so its chunks can't be joined to those of the next session. The
  // firmware version and crash count are kept.
  chre_dump_.clear();
}

void TamsorBluetoothDebugImpl::OnMonitorPacketCallback(hci::MonitorMode, const HalPacket& packet) {
  if (packet.GetEventCode() == hci::kCommandCompleteEventCode ||
      packet.GetEventCode() == hci::kCommandStatusEventCode) {
    // A failed reply returns with the monitor still registered, so a later good one can supply the
    // version.
    if (packet.GetCommandOpcodeFromGeneratedEvent() != 0x0C14 ||
        packet.GetCommandCompleteEventResult() != 0) {
      return;
    }
    std::string version;
    // Bytes 0 to 6 are type, event code, length, packet count, two opcode bytes and status, so the
    // name starts at 7. It ends at the first zero or at the end of the packet, whichever comes
    // first.
    for (size_t i = 7; i < packet.size() && packet[i] != 0; ++i) {
      version.push_back(static_cast<char>(packet[i]));
    }
    LOG(INFO) << "Firmware version: " << version;
    {
      // Held just for the assignment, and released before the router is called below.
      std::lock_guard<std::mutex> lock(mutex_);
      firmware_version_ = version;
    }
    UnregisterMonitor(firmware_version_monitor_);
    return;
  }
  const bqr::BqrEvent event(packet);
  if (!event.IsValid()) return;
  if (event.GetReportId() == kSocDumpReport) {
    // Each event is handed on whole, type byte included, with no gathering as for the co-processor
    // dump.
    DebugCentral::Get().GenerateVendorDumpFile(kSocDumpPrefix, packet.bytes(), 0);
    return;
  }
  if (event.GetReportId() != kChreDumpReport) return;
  std::vector<uint8_t> dump;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested before the buffer grows. With 4194300 bytes held, a 6-byte packet would add 5 and
    // make 4194305, one above the limit, so the held chunks and this one are dropped. The next
    // chunk starts from an empty buffer.
    if (chre_dump_.size() + packet.size() - 1 > kMaxChreDumpBytes) {
      LOG(ERROR) << "HandleChreDebugInfo" << ": CHRE dump exceeds " << kMaxChreDumpBytes
                 << " bytes, dropped.";
      chre_dump_.clear();
      return;
    }
    // Leaves out the packet type byte but keeps the event header, so the file holds every chunk
    // with its own header.
    chre_dump_.insert(chre_dump_.end(), packet.begin() + 1, packet.end());
    // The size test guards the reads of bytes 5 and 6. A shorter packet is still stored but can't
    // end the dump.
    if (packet.size() <= 6 || (packet[5] | (packet[6] << 8)) != kChreDumpEnd) return;
    // Takes the finished dump and empties the member in one step, so the file is written without
    // the lock.
    dump.swap(chre_dump_);
  }
  // Device paths: the centre resolves them.
  DebugCentral::Get().GenerateVendorDumpFile(std::string(kCoredumpFolder) + "*" + kChreDumpName,
                                             dump, 0);
  LOG(INFO) << "HandleChreDebugInfo" << ": CHRE dump completed! size=" << dump.size();
}

void TamsorBluetoothDebugImpl::OnGenerateCoredump(CoredumpErrorCode code, uint8_t vendor_error) {
  // Vendor error 0xA3 is always left out under this code, 0x7F only while the sniffer property is
  // true. An unset property counts as false, so 0x7F is then reported. The return also skips the
  // co-processor request.
  if (code == CoredumpErrorCode::kControllerRootInflammed &&
      (vendor_error == 0xA3 ||
       (vendor_error == 0x7F &&
        util::AndroidBaseWrapper::GetWrapper().GetBoolProperty(kSnifferProperty, false)))) {
    return;
  }
  // 100 is the type that Dump names "UkT YKW"; on other transports no co-processor dump is
  // requested.
  if (transport_type_.load() == 100) {
    LOG(WARNING) << "OnGenerateCoredump" << ": Coredump detected, request for CHRE dump!";
    android::hardware::bluetooth::hci::YkwApTransportHelper::Get().GetChreDebugDump();
  }
  GenerateTamsorCrashInfo(code, vendor_error);
}

void TamsorBluetoothDebugImpl::GenerateTamsorCrashInfo(CoredumpErrorCode code,
                                                       uint8_t vendor_error) {
  const std::string reason =
      DebugCentral::CoredumpErrorCodeToString(static_cast<uint8_t>(code), vendor_error);
  // One timestamp serves both the file name and the text, so the two agree.
  const std::string timestamp = DebugCentral::Get().GetCoredumpTimestampString();
  const std::string path = std::string(kCrashInfoPrefix) + timestamp + ".txt";
  LOG(ERROR) << "GenerateTamsorCrashInfo" << ": Reason: " << reason
             << ", sub_error_code: " << static_cast<int>(vendor_error);
  // O_SYNC makes the write return only once the data has been passed to storage, which matters for
  // a file written during a crash.
  const int fd = open(platform::ResolvePath(path).c_str(), O_RDWR | O_CREAT | O_SYNC | O_CLOEXEC,
                      0644);
  if (fd < 0) {
    LOG(ERROR) << "GenerateTamsorCrashInfo" << ": Failed to open crashinfo file: " << path
               << ", failed: " << strerror(errno) << "(" << errno << ")";
    return;
  }
  // Makes the file read-only for later opens. This descriptor was opened for writing and keeps
  // that right, so the write below still works.
  fchmod(fd, 0444);
  LOG(WARNING) << "GenerateTamsorCrashInfo" << ": Starting to generate crash info: " << path;
  uint32_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted only after the file has opened, so a failed open uses up no number. The first file
    // says 1.
    count = ++crash_count_;
  }
  const std::string text = "crash_reason: " + reason + "\n" +
                           "crash_count: " + std::to_string(count) + "\n" +
                           "timestamp: " + timestamp + "\n";
  // A short write counts as a failure and is logged, not continued.
  if (TEMP_FAILURE_RETRY(write(fd, text.data(), text.size())) !=
      static_cast<ssize_t>(text.size())) {
    LOG(ERROR) << "GenerateTamsorCrashInfo" << ": Failed to write crashinfo file: " << path;
  }
  close(fd);
}

// Returns three sections in a fixed order: transport, firmware, co-processor files. A section
// without data is still added with empty text, so positions stay the same.
std::vector<Coredump> TamsorBluetoothDebugImpl::Dump() {
  std::vector<Coredump> sections;
  const int type = transport_type_.load();
  // The fallback for types other than 100 and 101; type 150 gives "Unknown( 150)".
  std::string transport = "Transport Type: Unknown( " + std::to_string(type) + ")";
  if (type == 101) transport = "Transport Type: SoC UART H4 BRCM";
  if (type == 100) transport = "Transport Type: UkT YKW";
  sections.push_back({"Tamsor Transport Information", transport, CoredumpPosition::kBeginning});
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sections.push_back({"Bluetooth Firmware Version", firmware_version_,
                        CoredumpPosition::kBeginning});
  }
  std::string chre;
  DIR* dir = opendir(platform::ResolvePath(kCoredumpFolder).c_str());
  if (dir == nullptr) {
    LOG(ERROR) << "Error opening directory: " << kCoredumpFolder;
  } else {
    std::vector<std::string> names;
    while (const struct dirent* entry = readdir(dir)) {
      // Matches anywhere in the name, so text before or after this part does no harm. The name is
      // copied because the entry belongs to the directory stream.
      if (strstr(entry->d_name, kChreDumpName) != nullptr) names.push_back(entry->d_name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes repeated dumps list the files alike.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) AppendFile(std::string(kCoredumpFolder) + name, chre);
  }
  sections.push_back({"", chre, CoredumpPosition::kCustomized});
  return sections;
}

}  // namespace bluetooth_hal::tamsor::debug
