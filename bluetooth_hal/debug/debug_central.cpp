// Gathers the HAL's recent log lines, the sections supplied by registered clients and kernel log
// buffers, and writes them as framed text to a dump descriptor or to coredump files. AddLog fills
// a ring and a table with the last line per anchor, which both kinds of dump read. Error reports,
// controller events and a timer lead to GenerateCoredump, which does its work once per process and
// also starts the thread that kills the process after a delay. Files of one incident share
// coredump_timestamp_. lock_ guards this state and is recursive because methods call each other
// while holding it; the hooks have a mutex of their own.
#define LOG_TAG "bluetooth_hal.debug_central"

#include "bluetooth_hal/debug/debug_central.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <android-base/strings.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/log_helper.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/files.h"
#include "bluetooth_hal/util/logger.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::debug {
namespace {

constexpr char kCoredumpDirectory[] = "/data/vendor/ssrdump/coredump/";
constexpr char kCoredumpFamily[] = "coredump_bt_";
constexpr char kCoredumpPrefix[] = "/data/vendor/ssrdump/coredump/coredump_bt_";
// Starts with kCoredumpPrefix too; the length check in IsInFamily is what keeps the two families
// apart.
constexpr char kSocdumpPrefix[] = "/data/vendor/ssrdump/coredump/coredump_bt_socdump_";
constexpr char kBtLpmLogBuffer[] = "/dev/logbuffer_btlpm";
constexpr char kUartLogBufferPrefix[] = "/dev/logbuffer_tty";
// Coredumps and soc dumps are counted separately, so up to three of each remain.
constexpr size_t kFilesKeptPerFamily = 3;

// Box drawing (UTF-8): double vertical, double horizontal, corners and tee.
constexpr char kVertical[] = "\u2551";
constexpr char kHorizontal[] = "\u2550";
constexpr char kTopLeft[] = "\u2554";
constexpr char kTee[] = "\u2560";
constexpr char kBottomLeft[] = "\u255A";

// The box characters take several bytes in UTF-8, so the string constructor that repeats a single
// char cannot draw them.
std::string Repeat(const char* text, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines = android::base::Split(content, "\n");
  // Split turns "a\nb\n" into "a", "b" and an empty string; the last is dropped so that no blank
  // row closes the section. Blank lines in the middle stay, and empty content gives no rows.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A titled section of the HAL log text.
std::string GenerateHalLogString(const std::string& title, const std::string& content) {
  const std::string rule = std::string(kVertical) + "\t" + std::string(45, '=') + "\n";
  std::string out = rule + kVertical + "\t" + title + "\n" + rule;
  // Each line gets its own border, so text of several lines from a client stays inside the box.
  for (const std::string& line : Lines(content)) out += std::string(kVertical) + "\t\t" + line + "\n";
  return out + kVertical + "\n";
}

// A framed block of the dumpsys text.
std::string GenerateHalLogStringFrame(const std::string& title, const std::string& body) {
  const std::string bar = Repeat(kHorizontal, 58);
  std::string out = kTopLeft + bar + "\n";
  out += std::string(kVertical) + " BEGIN of " + title + "\n";
  out += kTee + bar + "\n" + kVertical + "\n";
  // The body is inserted unchanged. It has to bring its own borders and a final newline, which
  // GenerateHalLogString provides.
  out += body;
  out += std::string(kVertical) + "\n" + kTee + bar + "\n";
  out += std::string(kVertical) + " END of " + title + "\n";
  return out + kBottomLeft + bar + "\n\n";
}

std::string CoredumpToStringLog(const std::vector<Coredump>& sections, CoredumpPosition position) {
  std::string out;
  for (const Coredump& section : sections) {
    // Sections of one position keep the order in which they were collected.
    if (section.position == position) out += GenerateHalLogString(section.title, section.content);
  }
  return out;
}

std::string DumpDebugfs(const std::string& path) {
  std::ifstream file(platform::ResolvePath(path));
  std::string content;
  if (!file.is_open()) {
    // The failure becomes the section's content, so the dump shows which file could not be read
    // and carries on.
    content = "Fail to read debugfs: " + path;
  } else {
    for (std::string line; std::getline(file, line);) content += line + "\n";
  }
  return GenerateHalLogString("Debugfs: " + path, content);
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return isdigit(c) != 0; });
}

// prefix + "YYYY-MM-DD_hh-mm-ss" + ".bin", nothing else.
bool IsInFamily(std::string_view name, std::string_view prefix) {
  constexpr std::string_view kSuffix = ".bin";
  constexpr size_t kStampLength = 19;
  // The exact length does two jobs. It keeps the indexing below in range, and it separates
  // families with a common start: a "coredump_bt_" name has 12 + 19 + 4 = 35 characters, a
  // "coredump_bt_socdump_" name has 43.
  if (name.size() != prefix.size() + kStampLength + kSuffix.size()) return false;
  if (!android::base::StartsWith(name, prefix) || !android::base::EndsWith(name, kSuffix)) {
    return false;
  }
  const std::string_view stamp = name.substr(prefix.size(), kStampLength);
  // Checks digits and separators at fixed offsets: '-' at 4, 7, 13 and 16, '_' at 10. Ranges are
  // not checked, so a month of 99 passes.
  return AllDigits(stamp.substr(0, 4)) && stamp[4] == '-' && AllDigits(stamp.substr(5, 2)) &&
         stamp[7] == '-' && AllDigits(stamp.substr(8, 2)) && stamp[10] == '_' &&
         AllDigits(stamp.substr(11, 2)) && stamp[13] == '-' && AllDigits(stamp.substr(14, 2)) &&
         stamp[16] == '-' && AllDigits(stamp.substr(17, 2));
}

void WriteText(int fd, const std::string& text, const char* caller) {
  // Retried when a signal interrupts the call. A short write is logged, and the rest is not sent.
  const ssize_t written = TEMP_FAILURE_RETRY(write(fd, text.data(), text.size()));
  if (written < 0) {
    LOG(ERROR) << caller << ": Failed to write to file descriptor " << fd
               << ". Error: " << strerror(errno);
  } else if (static_cast<size_t>(written) < text.size()) {
    LOG(WARNING) << caller << ": Incomplete write to file descriptor " << fd << ". Wrote "
                 << written << " of " << text.size() << " bytes.";
  }
}

}  // namespace

DebugCentral& DebugCentral::Get() {
  // Allocated once and never freed here, so threads that still log while the process exits find a
  // live object.
  static DebugCentralImpl* const kCentral = new DebugCentralImpl();
  return *kCentral;
}

// A null timer manager means the process-wide one, looked up when the first timer is made. hooks_
// starts with a default object, so it is never null.
DebugCentralImpl::DebugCentralImpl(util::TimerManager* timers,
                                   std::chrono::milliseconds restart_delay)
    : timers_(timers),
      restart_delay_(restart_delay),
      hooks_(std::make_shared<DebugCentralHooks>()) {}

DebugCentralImpl::~DebugCentralImpl() = default;

std::shared_ptr<DebugCentralHooks> DebugCentralImpl::Hooks() {
  std::lock_guard<std::mutex> lock(hooks_mutex_);
  // Returns a shared copy: the caller can use the hooks without the lock, and they stay alive even
  // if SetHooks replaces them meanwhile.
  return hooks_;
}

void DebugCentralImpl::SetHooks(std::shared_ptr<DebugCentralHooks> hooks) {
  // Null restores the default hooks. Callers of Hooks() dereference the result without a check and
  // rely on this.
  if (!hooks) hooks = std::make_shared<DebugCentralHooks>();
  std::shared_ptr<DebugCentralHooks> previous;
  {
    std::lock_guard<std::mutex> lock(hooks_mutex_);
    previous = std::exchange(hooks_, std::move(hooks));
  }
  // The previous hooks go here, outside the lock.
}

bool DebugCentralImpl::RegisterDebugClient(DebugClient* client) {
  if (client == nullptr) return false;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The set holds plain pointers and owns nothing. A client must unregister before it is
  // destroyed, because dumps call through the pointer.
  if (!clients_.insert(client).second) {
    LOG(WARNING) << __func__ << ": debug client already registered!";
    return false;
  }
  return true;
}

bool DebugCentralImpl::UnregisterDebugClient(DebugClient* client) {
  // Dumps hold this lock while they call clients, so unregistering from another thread waits until
  // a running dump has finished with them.
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (clients_.erase(client) == 0) {
    LOG(WARNING) << __func__ << ": debug client was not registered!";
    return false;
  }
  return true;
}

void DebugCentralImpl::SetBtUartDebugPort(const std::string& port) {
  if (port.empty()) {
    LOG(ERROR) << __func__ << ": UART port is empty!";
    return;
  }
  const size_t digit = port.find_first_of("0123456789");
  if (digit == std::string::npos) {
    LOG(ERROR) << __func__ << ": Cannot found uart port!";
    return;
  }
  // Keeps everything from the first digit on: "/dev/ttyS1" becomes "/dev/logbuffer_tty1".
  const std::string path = kUartLogBufferPrefix + port.substr(digit);
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    uart_debug_port_ = path;
  }
  LOG(INFO) << __func__ << ": Serial debug port: " << path << ".";
}

std::string DebugCentralImpl::GetBtUartDebugPort() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return uart_debug_port_;
}

LogEntry DebugCentralImpl::RawLogEntry::Formatted() const {
  // Time is turned into text when logs are read, which keeps that cost out of AddLog.
  return {text, util::Logger::FormatLogTimestamp(time)};
}

void DebugCentralImpl::AddLog(AnchorType anchor, std::string_view text) {
  // Taken before the lock, so waiting for it does not distort the time. Two threads may therefore
  // store lines slightly out of time order.
  const auto now = std::chrono::system_clock::now();
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The ring gets its full size with the first line. Later lines overwrite slots in place and can
  // reuse the memory of the old strings.
  if (hal_logs_.size() < kMaxHalLogLines) hal_logs_.resize(kMaxHalLogLines);
  RawLogEntry& slot = hal_logs_[hal_log_next_];
  slot.text.assign(text);
  slot.time = now;
  hal_log_next_ = (hal_log_next_ + 1) % kMaxHalLogLines;
  hal_log_count_ = std::min(hal_log_count_ + 1, kMaxHalLogLines);
  if (anchor != AnchorType::kNone) {
    // Kept apart from the ring, so an anchor's last line survives after newer lines have pushed it
    // out there.
    RawLogEntry& anchored = anchors_[anchor];
    anchored.text.assign(text);
    anchored.time = now;
  }
}

std::vector<LogEntry> DebugCentralImpl::GetHalLogs() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::vector<LogEntry> logs;
  logs.reserve(hal_log_count_);
  // Finds the oldest line. In a ring of 5, three lines leave next at 3 and give (3 + 5 - 3) % 5 =
  // 0; a full ring with next at 2 gives 2, the slot to be overwritten next. Adding the size first
  // keeps the unsigned subtraction from wrapping.
  const size_t first = (hal_log_next_ + kMaxHalLogLines - hal_log_count_) % kMaxHalLogLines;
  for (size_t i = 0; i < hal_log_count_; ++i) {
    logs.push_back(hal_logs_[(first + i) % kMaxHalLogLines].Formatted());
  }
  return logs;
}

std::optional<LogEntry> DebugCentralImpl::GetAnchorLog(AnchorType anchor) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const auto it = anchors_.find(anchor);
  // No line has been logged for this anchor yet.
  if (it == anchors_.end()) return std::nullopt;
  return it->second.Formatted();
}

// Must be called with lock_ held, as it walks clients_. A client may log from its Dump, since the
// mutex is recursive, but must not unregister itself there, which would invalidate the iteration.
std::vector<Coredump> DebugCentralImpl::CollectClientSections(const char* caller) {
  std::vector<Coredump> sections;
  for (DebugClient* client : clients_) {
    if (client == nullptr) {
      LOG(WARNING) << caller << ": null router client in the registration list!";
      continue;
    }
    for (Coredump& section : client->Dump()) sections.push_back(std::move(section));
  }
  return sections;
}

// Sets the order of the report: beginning sections, anchors, ring, end sections, then the kernel
// buffers. Customized sections are left out; Dump appends them itself.
std::string DebugCentralImpl::DumpBluetoothHalLog(const std::vector<Coredump>& sections) {
  std::string anchor_log;
  std::string hal_log;
  std::string uart_port;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (const auto& [anchor, raw] : anchors_) {
      const LogEntry entry = raw.Formatted();
      anchor_log += entry.timestamp + ": " + entry.text + "\n";
    }
    uart_port = uart_debug_port_;
  }
  for (const LogEntry& entry : GetHalLogs()) hal_log += entry.timestamp + ": " + entry.text + "\n";
  std::string out = CoredumpToStringLog(sections, CoredumpPosition::kBeginning);
  out += GenerateHalLogString("Anchor Log", anchor_log);
  out += GenerateHalLogString("Bluetooth HAL Log", hal_log);
  out += CoredumpToStringLog(sections, CoredumpPosition::kEnd);
  // The UART buffer is skipped until SetBtUartDebugPort has accepted a port.
  if (!uart_port.empty()) out += DumpDebugfs(uart_port);
  out += DumpDebugfs(kBtLpmLogBuffer);
  return out;
}

void DebugCentralImpl::Dump(int fd) {
  LOG(INFO) << __func__ << ": Write bt coredump files to `IBluetoothHci_default.txt`.";
  std::string text;
  {
    // The text is built under the lock and written after its release, so a slow reader of the
    // descriptor does not hold up threads that log.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const std::vector<Coredump> sections = CollectClientSections(__func__);
    text = GenerateHalLogStringFrame("Bluetooth HAL DUMP", DumpBluetoothHalLog(sections));
    for (const Coredump& section : sections) {
      if (section.position == CoredumpPosition::kCustomized) {
        // Added behind the frame exactly as the client supplied it, without borders.
        text += section.title + section.content;
      }
    }
  }
  WriteText(fd, text, __func__);
  FlushCoredumpToFd(fd);
}

void DebugCentralImpl::FlushCoredumpToFd(int fd) {
  DIR* dir = opendir(platform::ResolvePath(kCoredumpDirectory).c_str());
  if (dir == nullptr) {
    LOG(WARNING) << __func__ << ": Failed to open directory: " << kCoredumpDirectory;
    return;
  }
  std::string text;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Takes in earlier coredumps but not soc dumps, whose longer names fail the family check.
    // readdir returns names in no fixed order.
    if (name == "." || name == ".." || !IsInFamily(name, kCoredumpFamily)) continue;
    const std::string path = kCoredumpDirectory + name;
    const std::string host_path = platform::ResolvePath(path);
    struct stat info{};
    // Skips directories and other non-regular files, as well as a file deleted since it was
    // listed.
    if (stat(host_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    LOG(INFO) << __func__ << ": Dumping " << path;
    std::ifstream file(host_path, std::ios::binary);
    std::string content;
    if (!file.is_open()) {
      content = "ERROR: Failed to open file: " + path + "\n";
      LOG(ERROR) << __func__ << ": Failed to open file: " << path;
    } else {
      std::ostringstream bytes;
      bytes << file.rdbuf();
      content = bytes.str();
    }
    text += GenerateHalLogStringFrame("LogFile: " + name, content);
  }
  closedir(dir);
  if (text.empty()) {
    LOG(INFO) << __func__ << ": No coredump files found to dump.";
    return;
  }
  WriteText(fd, text, __func__);
}

int DebugCentralImpl::OpenOrCreateCoredumpBin(const std::string& prefix) {
  std::string path;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (coredump_timestamp_.empty()) {
      // The first file of an incident fixes the stamp, and later ones reuse it until
      // ResetCoredumpGenerator clears it. Calls with the same prefix thus open the same file
      // again.
      coredump_timestamp_ = util::Logger::GetLocalTimeText("%Y-%m-%d_%H-%M-%S");
    }
    path = prefix + coredump_timestamp_ + ".bin";
  }
  const std::string host_path = platform::ResolvePath(path);
  struct stat info{};
  // Looked up just to log the creation; open() below creates the file if needed.
  if (stat(host_path.c_str(), &info) != 0) {
    HAL_LOG(WARNING) << __func__ << ": Creating coredump file: " << path;
  }
  // O_APPEND lets soc dump fragments pile up in one file. O_SYNC makes each write reach storage
  // before it returns, which matters because the process is about to be killed.
  const int fd = host_path.empty()
                     ? -1
                     : open(host_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_CLOEXEC,
                            0640);
  if (fd < 0) {
    LOG(ERROR) << __func__ << ": Failed to open or create coredump file: " << path
               << ", error: " << strerror(errno) << " (" << errno << ")";
    return -1;
  }
  // The umask can remove bits from the mode given to open(), so the final mode is set explicitly.
  // A failure is logged and the file is still used.
  if (fchmod(fd, 0644) != 0) {
    LOG(ERROR) << __func__ << ": Unable to change file permissions for " << path
               << ", error: " << strerror(errno) << " (" << errno << ")";
  }
  // Only the newest three files of the family remain.
  const size_t slash = prefix.rfind('/');
  // Splits the prefix into directory and family. Without a slash, npos + 1 wraps to 0 and the
  // whole prefix is the family.
  const std::string family = prefix.substr(slash + 1);
  // Runs after the open, so the new file is among those counted.
  os::DeleteOldestFiles(
      prefix.substr(0, slash + 1),
      [&family](std::string_view name) { return IsInFamily(name, family); }, kFilesKeptPerFamily);
  return fd;
}

// SIGKILL runs no handlers or destructors; whatever has to be kept must be written before this
// call.
void DebugCentralImpl::KillSelf() { util::SystemCallWrapper::GetWrapper().Kill(getpid(), SIGKILL); }

void DebugCentralImpl::GenerateCoredump(CoredumpErrorCode code, uint8_t vendor_error) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Flag and test share one lock scope, so of several threads one goes on and the others return
    // at once. The first reason is the one recorded.
    if (coredump_generated_) return;
    coredump_generated_ = true;
  }
  // Outside the lock: the watchdog logs through the centre under its own.
  Hooks()->PauseWatchdog();

  std::lock_guard<std::recursive_mutex> lock(lock_);
  const std::string reason = CoredumpErrorCodeToString(static_cast<uint8_t>(code), vendor_error);
  HAL_LOG(ERROR) << __func__ << ": Reason: " << reason;

  // Started before the clients and the file are touched, so the restart comes even if one of them
  // hangs. The delay is also the time available for writing the dump. The thread copies the delay
  // and does not use the object.
  std::thread([delay = restart_delay_.load()] {
    std::this_thread::sleep_for(delay);
    LOG(ERROR) << "GenerateCoredump" << ": Restarting Bluetooth HAL!";
    util::SystemCallWrapper::GetWrapper().Kill(getpid(), SIGKILL);
  }).detach();

  for (DebugClient* client : clients_) {
    if (client == nullptr) {
      LOG(WARNING) << __func__ << ": null router client in the registration list!";
      continue;
    }
    // Clients are notified before any sections are collected, so what they gather in this call can
    // still go into the file.
    client->OnGenerateCoredump(code, vendor_error);
  }

  const int fd = OpenOrCreateCoredumpBin(kCoredumpPrefix);
  if (fd < 0) {
    LOG(ERROR) << __func__ << ": Failed to open coredump file!";
    // The restart thread is already running, so the process still restarts without a file.
    return;
  }
  std::vector<Coredump> sections = CollectClientSections(__func__);
  // Customized sections go to the descriptor in Dump, not into the file.
  std::erase_if(sections, [](const Coredump& section) {
    return section.position == CoredumpPosition::kCustomized;
  });
  // Reads coredump_timestamp_, which OpenOrCreateCoredumpBin has set above; built earlier, the
  // header could show an empty time.
  const std::string text = std::string(kVertical) + "\tDUMP REASON: " + reason +
                           " - occurred at " + coredump_timestamp_ + "\n" + kVertical + "\n" +
                           DumpBluetoothHalLog(sections);
  if (!android::base::WriteFully(fd, text.data(), text.size())) {
    LOG(ERROR) << __func__ << ": Failed to write coredump file: " << strerror(errno);
  }
  close(fd);
}

void DebugCentralImpl::GenerateVendorDumpFile(const std::string& file_prefix,
                                              const std::vector<uint8_t>& data,
                                              uint8_t vendor_error_code) {
  if (file_prefix.empty()) {
    LOG(ERROR) << __func__ << ": File name is empty!";
    return;
  }
  // Writes the regular coredump first, or returns at once if there is one already; the vendor data
  // is written in both cases. Both files carry the same stamp while it is not reset.
  GenerateCoredump(CoredumpErrorCode::kVendor, vendor_error_code);
  const int fd = OpenOrCreateCoredumpBin(file_prefix);
  if (fd < 0) {
    LOG(ERROR) << __func__ << ": Failed to open vendor dump file: " << file_prefix;
    return;
  }
  if (!android::base::WriteFully(fd, data.data(), data.size())) {
    LOG(ERROR) << __func__ << ": Error writing to dest file: " << strerror(errno);
  }
  close(fd);
}

void DebugCentralImpl::ResetCoredumpGenerator() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The next file then starts with a new stamp. The generated flag is not cleared: if it is set,
  // the process is killed and a new one starts without it.
  coredump_timestamp_.clear();
  if (coredump_generated_) {
    HAL_LOG(ERROR) << __func__ << ": Reset Bluetooth HAL after generating coredump!";
    KillSelf();
  }
}

bool DebugCentralImpl::IsCoredumpGenerated() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return coredump_generated_;
}

std::string DebugCentralImpl::GetCoredumpTimestampString() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Empty until the first dump file is requested, and again after a reset.
  return coredump_timestamp_;
}

bool DebugCentralImpl::IsHardwareStageSupported() {
  const std::string stage =
      util::AndroidBaseWrapper::GetWrapper().GetProperty("ro.boot.hardware.revision", "default");
  // An unset property reads as "default", which counts as supported unless the configuration lists
  // it.
  const auto& unsupported = config::HalConfigLoader::GetLoader().GetUnsupportedHwStages();
  return std::find(unsupported.begin(), unsupported.end(), stage) == unsupported.end();
}

void DebugCentralImpl::ReportBqrError(BqrErrorCode code, std::string error_info) {
  const uint8_t value = static_cast<uint8_t>(code);
  HAL_LOG(ERROR) << __func__ << ": " << error_info;
  LOG(ERROR) << __func__ << ": Root inflamed event with error_code: (" << static_cast<int>(value)
             << "), error_info: " << error_info << ".";
  const std::shared_ptr<DebugCentralHooks> hooks = Hooks();
  // An HCI vendor event (0x04, 0xFF) whose third byte gives the four parameter bytes that follow;
  // the last is the error code, 0x81 for kHostHciCommandTimeout. It is sent first because both
  // paths below end the process.
  hooks->SendPacketToStack(hci::HalPacket({0x04, 0xFF, 0x04, 0x58, 0x05, 0x00, value}));

  // A major fault, an unsupported hardware stage, or neither Bluetooth nor the Thread daemon in
  // use leads to a restart without a coredump. One of the three is enough.
  if (code == BqrErrorCode::kFirmwareMiscellaneousMajorFault || !IsHardwareStageSupported() ||
      !(hooks->IsThreadDaemonRunning() || hooks->IsBluetoothEnabled())) {
    LOG(ERROR) << __func__ << ": Silent recover!";
    hooks->CleanupThreadHandler();
    KillSelf();
    return;
  }
  // Returns after the file is written, or at once if a dump was already started. LogFatal then
  // aborts without waiting for the restart delay.
  GenerateCoredump(CoredumpErrorCode::kControllerRootInflammed, value);
  LogFatal(code, error_info);
}

// Uses the same three conditions as ReportBqrError, but where that one kills the process, this one
// just returns. After a coredump, the restart is left to the thread started in GenerateCoredump.
void DebugCentralImpl::HandleRootInflammationEvent(const bqr::BqrRootInflammationEvent& event) {
  if (!event.IsValid()) {
    LOG(ERROR) << __func__ << ": Invalid root inflammation event! " << event.ToString();
    return;
  }
  LOG(ERROR) << __func__
             << android::base::StringPrintf(": Received Root Inflammation event! (0x%02x%02x).",
                                            event.GetErrorCode(), event.GetVendorErrorCode());
  if (event.GetVendorErrorCode() ==
      static_cast<uint8_t>(BqrErrorCode::kFirmwareMiscellaneousMajorFault)) {
    return;
  }
  if (!IsHardwareStageSupported()) return;
  const std::shared_ptr<DebugCentralHooks> hooks = Hooks();
  if (hooks->IsThreadDaemonRunning() || hooks->IsBluetoothEnabled()) {
    GenerateCoredump(CoredumpErrorCode::kControllerRootInflammed, event.GetVendorErrorCode());
  }
}

void DebugCentralImpl::HandleDebugInfoCommand() {
  util::Timer* timer = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!debug_info_timer_) {
      // Created with the first command. The lock covers creation and fetching the pointer, not the
      // calls on the timer.
      debug_info_timer_ = std::make_unique<util::Timer>(
          timers_ != nullptr ? *timers_ : util::TimerManager::GetManager());
    }
    timer = debug_info_timer_.get();
  }
  // The timer lives as long as the centre; its manager calls back without
  // the centre's lock held.
  if (timer->IsScheduled()) timer->Cancel();
  // Each command starts the countdown anew. If a debug info event produces the coredump in time,
  // the callback still runs but GenerateCoredump returns at its flag check.
  timer->Schedule(
      [this] {
        LOG(ERROR) << "HandleDebugInfoCommand"
                   << ": Force a coredump to be generated if it has not been generated for 1 "
                      "second.";
        GenerateCoredump(CoredumpErrorCode::kForceCollectCoredump, 0);
      },
      kDebugInfoTimeout);
}

void DebugCentralImpl::HandleDebugInfoEvent(const hci::HalPacket& packet) {
  // Also guarantees that packet[5] below exists.
  if (packet.size() < 9) {
    LOG(INFO) << __func__ << ": Invalid length of debug info event!";
    return;
  }
  // Takes effect for the first fragment; for later ones it returns at once and they are just
  // appended to the soc dump.
  GenerateCoredump(CoredumpErrorCode::kControllerDebugInfo, 0);
  const bool last_fragment = packet[5] != 0;
  if (last_fragment) LOG(INFO) << __func__ << ": Last soc dump fragment has been received.";
  const int fd = OpenOrCreateCoredumpBin(kSocdumpPrefix);
  if (fd < 0) return;
  // Stores the whole packet, header included, behind the fragments already in the file.
  if (!android::base::WriteFully(fd, packet.data(), packet.size())) {
    LOG(ERROR) << __func__ << ": Failed to write the soc dump fragment: " << strerror(errno);
  }
  close(fd);
  if (last_fragment) {
    LOG(ERROR) << __func__ << ": Restart Bluetooth HAL service for recovery!";
    // Cleans up the Thread side after the last fragment. The process itself is ended by the
    // delayed thread from GenerateCoredump.
    Hooks()->CleanupThreadHandler();
  }
}

}  // namespace bluetooth_hal::debug
