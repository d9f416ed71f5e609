// Turns start, stop and capture calls into tasks for one worker, which writes packets to btsnoop
// files and rotates them. StartNewRecording, StopRecording and Capture only post; TaskHandler
// passes the work to HandleStart and HandleCapture, which open, fill and close the current file.
// The file state belongs to the worker, and callers see just two atomics that tell Capture whether
// posting is worthwhile. Settings are read when a start is handled and hold until the next one.
#define LOG_TAG "bluetooth_hal.vndsnoop"

#include "bluetooth_hal/debug/vnd_snoop_logger.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/files.h"
#include "bluetooth_hal/util/logger.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::debug {
namespace {

constexpr size_t kWorkerQueueSize = 10;
constexpr uint64_t kDefaultMaxPackets = 65535;
constexpr size_t kRecordHeaderLength = 24;
constexpr uint8_t kFileHeader[16] = {'b', 't', 's', 'n', 'o', 'o', 'p', 0,
                                     0,   0,   0,   1,   0,   0,   0x03, 0xEA};  // v1, 1002
constexpr int kMaxNameAttempts = 100;

// Writes the high byte first, as btsnoop requires on any host: 300 (0x0000012C) becomes 00 00 01
// 2C.
void PutU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void PutU64(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
}

// Bit 0 marks a received packet and bit 1 a command or event. Commands and events have a fixed
// direction, so theirs comes from the indicator and the argument is ignored; for data packets it
// decides bit 0.
uint32_t RecordFlags(uint8_t indicator, VndSnoopLogger::Direction direction) {
  switch (indicator) {
    case 0x01:
      return 2;
    case 0x04:
      return 3;
    case 0x02:
    case 0x03:
    case 0x05:
    case 0x70:
      return direction == VndSnoopLogger::Direction::kIncoming ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace

VndSnoopLogger& VndSnoopLogger::GetLogger() {
  // Allocated once and not deleted, so the logger stays usable while other static objects are
  // destroyed at exit.
  static VndSnoopLoggerImpl* const kLogger = new VndSnoopLoggerImpl();
  return *kLogger;
}

VndSnoopLoggerImpl::VndSnoopLoggerImpl(Clock now)
    : now_(std::move(now)),
      worker_([this](LoggerTask task) { TaskHandler(std::move(task)); }, kWorkerQueueSize) {}

// The barrier lets queued tasks finish first; after it this thread may read fd_, which otherwise
// belongs to the worker.
VndSnoopLoggerImpl::~VndSnoopLoggerImpl() {
  WaitForIdle();
  if (fd_ >= 0) close(fd_);
}

void VndSnoopLoggerImpl::StartNewRecording() {
  // Counted before posting, so a Capture called right after this one returns is posted instead of
  // being skipped as not recording.
  ++pending_starts_;
  LoggerTask task;
  task.type = LoggerTask::kStart;
  worker_.Post(std::move(task));
}

void VndSnoopLoggerImpl::StopRecording() {
  LoggerTask task;
  task.type = LoggerTask::kStop;
  worker_.Post(std::move(task));
}

void VndSnoopLoggerImpl::Capture(const hci::HalPacket& packet, Direction direction) {
  // Not recording and no start on its way: the worker would drop the packet,
  // so neither copy nor post it (nor wake the worker).
  if (pending_starts_.load() == 0 && !recording_seen_.load()) return;
  // Taken on the caller's thread, so time spent waiting in the queue does not shift the record's
  // timestamp.
  const auto timestamp = std::chrono::duration_cast<std::chrono::microseconds>(
      now_().time_since_epoch());
  LoggerTask task;
  task.type = LoggerTask::kCapture;
  task.packet = packet;
  task.direction = direction;
  task.timestamp = timestamp;
  worker_.Post(std::move(task));
}

// Posts a task without a packet, which HandleCapture ignores, and waits until TaskHandler fulfils
// its promise. Calling this on the worker itself would block forever, since the barrier could not
// be reached.
void VndSnoopLoggerImpl::WaitForIdle() {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> handled = done->get_future();
  LoggerTask barrier;
  barrier.type = LoggerTask::kCapture;
  barrier.done = done;
  worker_.Post(std::move(barrier));
  handled.wait();
}

void VndSnoopLoggerImpl::TaskHandler(LoggerTask task) {
  switch (task.type) {
    case LoggerTask::kStart:
      HandleStart();
      // Must be set before the count drops. In the other order, Capture could see no pending start
      // and no recording in between and skip a packet that belongs in the new file.
      recording_seen_ = recording_;
      --pending_starts_;
      break;
    case LoggerTask::kStop:
      LOG(INFO) << "TaskHandler" << ": Stop recording vendor btsnoop log.";
      CloseCurrentFile();
      recording_ = false;
      recording_seen_ = false;
      break;
    case LoggerTask::kCapture:
      HandleCapture(task);
      break;
    default:
      LOG(ERROR) << "TaskHandler" << ": Unknown task type: " << task.type;
      break;
  }
  if (task.done) task.done->set_value();
}

void VndSnoopLoggerImpl::HandleStart() {
  auto& properties = util::AndroidBaseWrapper::GetWrapper();
  LOG(INFO) << "StartNewRecording" << ": Start recording vendor btsnoop log.";
  std::string mode = "disabled";
  if (properties.GetBoolProperty("persist.bluetooth.vendor.btsnoop", false)) {
    mode = properties.GetProperty("persist.bluetooth.btsnooplogmode", "disabled");
    // A debug build records even if the mode property says "disabled" or is unset, as long as the
    // enable property is true.
    if (mode == "disabled" && config::HalConfigLoader::GetLoader().IsUserDebugOrEngBuild()) {
      mode = "filtered";
    }
  }
  LOG(INFO) << "StartNewRecording" << ": Vendor btsnoop log mode: " << mode << ".";
  uint64_t max_packets = kDefaultMaxPackets;
  const std::string size_text = properties.GetProperty("persist.bluetooth.vendor.btsnoopsize", "");
  if (!size_text.empty() && !android::base::ParseUint(size_text, &max_packets)) {
    // Puts the default back when the text is not a number, so the limit doesn't depend on what the
    // failed parse left behind.
    max_packets = kDefaultMaxPackets;
  }
  max_packets_ = max_packets;
  LOG(INFO) << "StartNewRecording" << ": Vendor btsnoop max packets: " << max_packets_ << ".";

  if (mode == "disabled") {
    CloseCurrentFile();
    // Keeps zero files: turning the log off also removes earlier recordings with this prefix.
    os::DeleteOldestFiles(kDirectory, kFilePrefix, 0);
    recording_ = false;
    return;
  }
  // Every mode other than "full" and "disabled" truncates, including a value not known here.
  truncate_ = mode != "full";
  CloseCurrentFile();
  // Trims to nine before opening, so the new file makes ten.
  os::DeleteOldestFiles(kDirectory, kFilePrefix, kFilesKept);
  OpenNewFile();
  recording_ = true;
}

void VndSnoopLoggerImpl::OpenNewFile() {
  // Not world-readable: even a truncated record holds a whole link key
  // (Link Key Request Reply, Link Key Notification fit in 32 bytes).
  constexpr mode_t mode = 0640;
  const std::string stamp = util::Logger::GetLocalTimeText("%Y-%m-%d_%H-%M-%S");
  std::string path;
  int error = 0;
  // Never overwrite a log: a second file within the same second gets a suffix.
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    path = std::string(kDirectory) + "/" + kFilePrefix + "-" + stamp +
           (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".log";
    const std::string host_path = platform::ResolvePath(path);
    // O_EXCL makes the open fail with EEXIST if the name is taken. The loop then tries "-1", "-2"
    // and so on up to "-99"; another error ends it at once, as a new name would not help.
    fd_ = host_path.empty() ? -1
                            : open(host_path.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    error = host_path.empty() ? EINVAL : errno;
    if (fd_ >= 0 || error != EEXIST) break;
  }
  if (fd_ < 0) {
    LOG(ERROR) << "OpenNewFile" << ": Unable to open snoop log at \"" << path << "\", error: \""
               << strerror(error) << "\".";
    return;
  }
  // The mode given to open is reduced by the process umask; this sets exactly 0640.
  if (fchmod(fd_, mode) != 0) {
    LOG(ERROR) << "OpenNewFile" << ": Unable to change file permissions for " << path << ".";
  }
  if (!android::base::WriteFully(fd_, kFileHeader, sizeof(kFileHeader))) {
    LOG(ERROR) << "OpenNewFile" << ": Unable to write file header to \"" << path
               << "\", error: \"" << strerror(errno) << "\".";
  }
  LOG(INFO) << "OpenNewFile" << ": Open new btsnoop log file at " << path << ".";
}

// Also resets the packet count, so a new file starts at zero. It may be called with no file open.
void VndSnoopLoggerImpl::CloseCurrentFile() {
  LOG(INFO) << "CloseCurrentFile" << ": Close btsnoop log file.";
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  packet_count_ = 0;
}

void VndSnoopLoggerImpl::HandleCapture(const LoggerTask& task) {
  // Drops barrier tasks, which carry no packet, and packets queued behind a stop. The empty check
  // also protects the read of packet[0] below.
  if (!task.packet.has_value() || !recording_ || task.packet->empty()) return;
  const hci::HalPacket& packet = *task.packet;
  const uint8_t indicator = hci::IsValidPacketIndicator(packet[0]) ? packet[0] : 0;
  const auto full_length = static_cast<uint32_t>(packet.size());
  const uint32_t included_length =
      truncate_ ? std::min<uint32_t>(full_length, kTruncatedLength) : full_length;

  // One byte longer than the record header: the last byte holds the indicator, so an invalid one
  // is stored as 0 without changing the packet.
  uint8_t header[kRecordHeaderLength + 1] = {};
  PutU32(header, full_length);
  PutU32(header + 4, included_length);
  PutU32(header + 8, RecordFlags(indicator, task.direction));
  PutU32(header + 12, 0);
  PutU64(header + 16, static_cast<uint64_t>(task.timestamp.count()) + kBtsnoopEpochDelta);
  header[kRecordHeaderLength] = indicator;

  // With a maximum of 2, the third packet raises the count to 3 and rotates. Closing sets the
  // count to 0 and the packet goes into the new file uncounted, so two more fit before the next
  // rotation.
  if (++packet_count_ > max_packets_) {
    LOG(INFO) << "Capture" << ": Reach max packet per file, open new log file.";
    CloseCurrentFile();
    os::DeleteOldestFiles(kDirectory, kFilePrefix, kFilesKept);
    OpenNewFile();
  }
  // A packet is counted even with no file open, so after a failed open another attempt follows
  // once the count passes the maximum.
  if (fd_ < 0 || !android::base::WriteFully(fd_, header, sizeof(header))) {
    LOG(ERROR) << "Capture" << ": Failed to write packet header for btsnoop, error: \""
               << strerror(fd_ < 0 ? EBADF : errno) << "\".";
    return;
  }
  // Skips the indicator already written with the header; a packet of one byte has nothing left to
  // write here.
  if (!android::base::WriteFully(fd_, packet.data() + 1, included_length - 1)) {
    LOG(ERROR) << "Capture" << ": Failed to write packet payload for btsnoop, error: \""
               << strerror(errno) << "\".";
  }
}

}  // namespace bluetooth_hal::debug
