// Turns HCI and Thread packets into btsnoop records, appended to a file that rotates by packet
// count. StartRecording reads the system properties and either opens a fresh file or deletes the
// existing logs. While recording is on, Capture builds a record header, rotates through
// OpenNextSnoopLogFile once the limit is passed, then writes and flushes. The stream, path,
// counters and recording flag share one mutex. It must be recursive because StartRecording and
// Capture already hold it when they call OpenNextSnoopLogFile.
#define LOG_TAG "bthal.vndsnoop"

#include "bthal/legacy/debug/vnd_snoop_logger.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/log_file.h"
#include "platform/paths/path_resolver.h"

namespace android::hardware::bluetooth::V1_1::velkhost {
namespace {

// Stores the most significant byte first, as btsnoop requires on any host: 1002 (0x3EA) becomes 00
// 00 03 EA.
void PutBe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Builds the btsnoop flags word: bit 0 means received, bit 1 means command or event. Commands are
// therefore 2 and events 3 whatever direction is passed, while data packets give 1 incoming and 0
// outgoing.
uint32_t FlagsFor(VndSnoopLogger::PacketType type, VndSnoopLogger::Direction direction) {
  switch (type) {
    case VndSnoopLogger::kCommand:
      return 2;
    case VndSnoopLogger::kEvent:
      return 3;
    case VndSnoopLogger::kAcl:
    case VndSnoopLogger::kSco:
    case VndSnoopLogger::kIso:
    case VndSnoopLogger::kThread:
      return direction == VndSnoopLogger::kIncoming ? 1 : 0;
    default:
      return 0;
  }
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// The instance is deliberately not destroyed, so it stays usable while other static objects are
// torn down at exit.
VndSnoopLogger& VndSnoopLogger::GetInstance() {
  static auto* logger = new VndSnoopLogger();
  return *logger;
}

VndSnoopLogger::VndSnoopLogger(Clock now) : now_(std::move(now)) {}

VndSnoopLogger::~VndSnoopLogger() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  bluetooth_hal::os::CloseLogFileStream(stream_);
}

// Only stores the path. A stream that is already open keeps writing to its old file until
// OpenNextSnoopLogFile runs.
void VndSnoopLogger::SetLogPath(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  log_path_ = path;
}

bool VndSnoopLogger::IsRecording() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return recording_;
}

void VndSnoopLogger::StartRecording() {
  size_t max_packets =
      android::base::GetUintProperty<size_t>("persist.bluetooth.vendor.btsnoopsize", 0);
  if (max_packets == 0) max_packets = 65535;
  LOG(INFO) << "Vendor btsnoop max packets: " << max_packets;
  // With the mode property unset, user builds fall back to "disabled", so there the vendor
  // property alone does not turn logging on.
  const std::string mode = android::base::GetProperty(
      "persist.bluetooth.btsnooplogmode",
      conf::Config::Get().is_user_debug_or_eng_build ? "filtered" : "disabled");
  const bool enabled =
      android::base::GetBoolProperty("persist.bluetooth.vendor.btsnoop", false) &&
      mode != "disabled";
  LOG(INFO) << "Vendor snoop log enabled: " << enabled;

  std::lock_guard<std::recursive_mutex> lock(mutex_);
  max_packets_ = max_packets;
  if (enabled) {
    OpenNextSnoopLogFile();
    recording_ = true;
    return;
  }
  LOG(INFO) << "Deleting logs if they exist";
  const std::string last = log_path_ + ".last";
  if (!os::FileExists(log_path_)) {
    LOG(INFO) << "Main log file does not exist at " << Quoted(log_path_);
  } else if (!os::RemoveFile(log_path_)) {
    LOG(ERROR) << "Failed to remove main log file at " << Quoted(log_path_);
  }
  if (!os::FileExists(last)) {
    LOG(INFO) << "Last log file does not exist at " << Quoted(last);
  } else if (!os::RemoveFile(last)) {
    LOG(ERROR) << "Failed to remove last log file at " << Quoted(last);
  }
  recording_ = false;
}

void VndSnoopLogger::StopRecording() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  LOG(DEBUG) << "Closing btsnoop log data at " << log_path_;
  bluetooth_hal::os::CloseLogFileStream(stream_);
  packet_count_ = 0;
  recording_ = false;
}

void VndSnoopLogger::OpenNextSnoopLogFile() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  bluetooth_hal::os::CloseLogFileStream(stream_);
  // Closing does not reset error bits, so a failed write to the previous file would otherwise
  // still mark the stream as bad.
  stream_.clear();
  packet_count_ = 0;
  const std::string last = log_path_ + ".last";
  if (os::FileExists(log_path_)) {
    // A missing ".last" is normal before the first rotation, hence the ENOENT exception. The
    // rename then replaces any older generation.
    if (chmod(platform::ResolvePath(last).c_str(), 0644) != 0 && errno != ENOENT) {
      LOG(ERROR) << "OpenNextSnoopLogFile: unable to change file permissions " << last;
    }
    if (!os::RenameFile(log_path_, last)) {
      LOG(ERROR) << "Unabled to rename existing snoop log from " << Quoted(log_path_) << " to "
                 << Quoted(last);
    }
  } else {
    LOG(INFO) << "Previous log file " << Quoted(log_path_) << " does not exist, skip renaming";
  }
  const std::string host = platform::ResolvePath(log_path_);
  // The umask belongs to the whole process, so the old value is kept and put back once the file
  // has been opened and set to 0644.
  const mode_t previous_umask = umask(0);
  stream_.open(host, std::ios::binary | std::ios::out | std::ios::trunc);
  if (chmod(host.c_str(), 0644) != 0) {
    LOG(ERROR) << "OpenNextSnoopLogFile: unable to change file permissions " << log_path_;
  }
  if (!stream_.is_open()) {
    LOG(ERROR) << "Unable to open snoop log at " << Quoted(log_path_) << ", error: "
               << Quoted(strerror(errno));
  }
  umask(previous_umask);
  // "btsnoop\0", version 1, datalink 1002 (H4).
  static const char kHeader[16] = {'b', 't', 's', 'n', 'o', 'o', 'p', 0,
                                   0,   0,   0,   1,   0,   0,   0x03, static_cast<char>(0xEA)};
  if (!stream_.write(kHeader, sizeof(kHeader))) {
    LOG(ERROR) << "Unable to write file header to " << Quoted(log_path_) << ", error: "
               << Quoted(strerror(errno));
  }
  if (!stream_.flush()) LOG(ERROR) << "Failed to flush, error: " << Quoted(strerror(errno));
}

void VndSnoopLogger::Capture(const std::vector<uint8_t>& data, Direction direction,
                             PacketType type, bool /*filtered*/) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!recording_) return;
  const uint64_t micros = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(now_().time_since_epoch()).count());
  const uint64_t timestamp = micros + kBtsnoopEpochDelta;
  uint8_t header[25] = {};
  // The H4 type byte counts as packet data, hence the extra one. A 3-byte command gives length 4
  // in both length fields, and 28 bytes reach the file: 24 of record header, 1 type byte and 3 of
  // payload. Bytes 12 to 15, the drop counter, stay zero.
  const uint32_t length = static_cast<uint32_t>(data.size() + 1);
  PutBe32(header, length);
  PutBe32(header + 4, length);
  PutBe32(header + 8, FlagsFor(type, direction));
  PutBe32(header + 16, static_cast<uint32_t>(timestamp >> 32));
  PutBe32(header + 20, static_cast<uint32_t>(timestamp));
  header[24] = type;
  // Rotation happens before the write, so this packet opens the new file and the count restarts at
  // 1. With a limit of 2, the third packet raises the count to 3 and becomes the first record of
  // the next file.
  if (++packet_count_ > max_packets_) {
    OpenNextSnoopLogFile();
    packet_count_ = 1;
  }
  if (!stream_.write(reinterpret_cast<const char*>(header), sizeof(header))) {
    LOG(ERROR) << "Failed to write packet header for btsnoop, error: " << Quoted(strerror(errno));
  }
  if (!stream_.write(reinterpret_cast<const char*>(data.data()),
                     static_cast<std::streamsize>(data.size()))) {
    LOG(ERROR) << "Failed to write packet payload for btsnoop, error: " << Quoted(strerror(errno));
  }
  // Flushing after each record hands it to the kernel at once, so a later crash of this process
  // does not lose it.
  if (!stream_.flush()) LOG(ERROR) << "Failed to flush, error: " << Quoted(strerror(errno));
}

}  // namespace android::hardware::bluetooth::V1_1::velkhost
