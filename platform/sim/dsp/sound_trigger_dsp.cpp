/*
 * Plays the DSP end of the sound-trigger nodes: commands arrive as byte buffers, while model data,
 * notifications and audio pass through FIFOs. Each object joins a process-wide registry, where
 * ExecuteAt() finds it by host path and forwards the command to Execute(). Install() must succeed
 * before commands or FIFO writes can work. Locks are taken in the order registry, then mutex_, and
 * mutex_ guards the descriptors, the command log and the engine state.
 */
#include "platform/sim/dsp/sound_trigger_dsp.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/paths/path_resolver.h"

namespace platform::sim {
namespace {

constexpr size_t kNotificationSize = 40;
// Room for the DSP's whole look-back buffer (8 s of 16 kHz stereo).
constexpr int kLookbackPipeSize = 1 << 20;

// The mutex and the set below are never freed, so objects destroyed during static destruction can
// still unregister.
std::mutex& RegistryMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::set<SoundTriggerDsp*>& Registry() {
  static auto* registry = new std::set<SoundTriggerDsp*>;
  return *registry;
}

// Little-endian: bytes 04 01 give 0x0104.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Engine type of a per-type command, or 0.
int TypeOf(uint16_t id, uint16_t hotword, uint16_t ambient, uint16_t ambient_break) {
  // These numbers are also the keys of loaded_ and detecting_. For example, id 0x107 tested
  // against 0x104, 0x107, 0x11f gives 2.
  if (id == hotword) return 1;
  if (id == ambient) return 2;
  if (id == ambient_break) return 3;
  return 0;
}

// `capacity` 0 keeps the kernel's default (64 KiB).
int MakeFifo(const std::string& path, int capacity = 0) {
  ::unlink(path.c_str());
  // mkfifo fails with EEXIST on a leftover node, which is why the path is unlinked first.
  if (::mkfifo(path.c_str(), 0660) != 0) return -1;
  // Read-write: the FIFO always has a reader and a writer, so neither side's
  // open blocks and queued bytes outlive the service's opens.
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // The result is not checked: if the kernel refuses the size, the FIFO works on with its previous
  // capacity.
  if (fd >= 0 && capacity > 0) fcntl(fd, F_SETPIPE_SZ, capacity);
  return fd;
}

}  // namespace

// HostPath() appends paths that begin with a slash, so trailing ones are cut here: "/tmp/r/"
// becomes "/tmp/r". A root of "/" becomes empty, which leaves device paths unchanged.
SoundTriggerDsp::SoundTriggerDsp() : root_(ResolvePath("/")) {
  while (!root_.empty() && root_.back() == '/') root_.pop_back();
  std::lock_guard lock(RegistryMutex());
  Registry().insert(this);
}

// Unregistering waits for an ExecuteAt() in progress, since that holds the registry lock
// throughout. After it, no command can reach the object by path, and the nodes can go.
SoundTriggerDsp::~SoundTriggerDsp() {
  {
    std::lock_guard lock(RegistryMutex());
    Registry().erase(this);
  }
  Remove();
}

int SoundTriggerDsp::ExecuteAt(std::string_view host_path, uint8_t* buffer, size_t size) {
  std::lock_guard lock(RegistryMutex());
  for (SoundTriggerDsp* dsp : Registry()) {
    // installed() and Execute() each take mutex_ themselves, so it must not be held here.
    if (dsp->installed() && dsp->HostPath(kCommandNode) == host_path) {
      return dsp->Execute(buffer, size);
    }
  }
  return -ENODEV;
}

bool SoundTriggerDsp::Install() {
  std::lock_guard lock(mutex_);
  if (installed_) return true;
  std::error_code ec;
  // Directory errors are not examined here; if "/dev" is missing under the root, making the FIFOs
  // fails below and Install() returns false.
  std::filesystem::create_directories(HostPath("/dev"), ec);
  std::filesystem::create_directories(
      std::filesystem::path(HostPath(kClockFile)).parent_path(), ec);
  { std::ofstream(HostPath(kCommandNode)); }
  model_fd_ = MakeFifo(HostPath(kModelNode));
  notification_fd_ = MakeFifo(HostPath(kNotificationNode));
  // Eight seconds at 16 kHz in two channels are 256,000 samples, more than the default 64 KiB
  // holds even at one byte each.
  hotword_fd_ = MakeFifo(HostPath(kHotwordPcmNode), kLookbackPipeSize);
  ambient_fd_ = MakeFifo(HostPath(kAmbientPcmNode));
  if (model_fd_ < 0 || notification_fd_ < 0 || hotword_fd_ < 0 || ambient_fd_ < 0) {
    CloseFdsLocked();
    return false;
  }
  installed_ = true;
  return true;
}

// Resetting to -1 makes a repeated call harmless and lets WriteAll() refuse writes once the nodes
// are gone.
void SoundTriggerDsp::CloseFdsLocked() {
  for (int* fd : {&model_fd_, &notification_fd_, &hotword_fd_, &ambient_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void SoundTriggerDsp::Remove() {
  std::lock_guard lock(mutex_);
  if (!installed_) return;
  CloseFdsLocked();
  for (const char* node :
       {kCommandNode, kModelNode, kNotificationNode, kHotwordPcmNode, kAmbientPcmNode}) {
    ::unlink(HostPath(node).c_str());
  }
  installed_ = false;
}

bool SoundTriggerDsp::installed() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

int SoundTriggerDsp::Execute(uint8_t* buffer, size_t size) {
  std::lock_guard lock(mutex_);
  if (!installed_ || !online_) return -ENODEV;
  // Eight bytes are the header: the length is read from bytes 2-3 and the id from bytes 4-5.
  if (buffer == nullptr || size < 8) return -EINVAL;
  // Logged before the checks below, so refused commands show up too, and before a reply overwrites
  // the buffer. Offline and too-short commands have already returned and are not logged.
  commands_.emplace_back(buffer, buffer + size);
  const uint16_t id = Get16(buffer + 4);
  std::vector<uint8_t> chunk_bytes;
  if (TypeOf(id, 0x104, 0x107, 0x11f) != 0) {
    // The DSP takes what the model node holds, even when it refuses the
    // command, so that a failed load leaves nothing for the next one.
    uint8_t block[4096];
    ssize_t n;
    // The descriptor is non-blocking, so read returns -1 once the FIFO is empty. End of file
    // cannot occur while this object holds the write end itself.
    while ((n = ::read(model_fd_, block, sizeof(block))) > 0) {
      chunk_bytes.insert(chunk_bytes.end(), block, block + n);
    }
  }
  // An injected failure comes before the length and payload checks, so it wins over -EINVAL. The
  // stored error is positive and is negated here: EIO comes back as -EIO.
  if (auto it = fail_next_.find(id); it != fail_next_.end()) {
    const int error = it->second;
    fail_next_.erase(it);
    return -error;
  }
  // The header's length counts the whole command, header included: a 12-byte command carries 0c
  // 00.
  if (Get16(buffer + 2) != size) return -EINVAL;
  if (int type = TypeOf(id, 0x104, 0x107, 0x11f); type != 0) {
    if (size < 12) return -EINVAL;
    ModelChunk chunk{id, 0, std::move(chunk_bytes)};
    // The offset sits in bytes 8-11, hence the minimum of 12.
    memcpy(&chunk.offset, buffer + 8, 4);
    chunks_.push_back(std::move(chunk));
  } else if (int type = TypeOf(id, 0x105, 0x108, 0x120); type != 0) {
    loaded_[type] = true;
  } else if (int type = TypeOf(id, 0x106, 0x109, 0x121); type != 0) {
    loaded_[type] = false;
    // Unloading also ends detection for that type.
    detecting_[type] = false;
  } else if (int type = TypeOf(id, 0xe3, 0x100, 0x11b); type != 0) {
    detecting_[type] = true;
  } else if (int type = TypeOf(id, 0xe4, 0x101, 0x11c); type != 0) {
    detecting_[type] = false;
  } else if (id == 0x11a) {
    // The reply is the 8-byte header, a 4-byte version and text from byte 12 on. Copying at most
    // size - 13 bytes keeps the last byte zero as terminator, so a 76-byte buffer takes up to 63
    // characters.
    if (size < 76) return -EINVAL;
    memset(buffer + 8, 0, size - 8);
    memcpy(buffer + 8, &library_version_, 4);
    memcpy(buffer + 12, architecture_.data(), std::min(architecture_.size(), size - 13));
  } else if (id == 0x162) {
    if (size < 16) return -EINVAL;
    memcpy(buffer + 8, &timestamp_ticks_, 8);
  }
  // An id that matches no branch also succeeds; its only trace is the log entry.
  return 0;
}

std::vector<std::vector<uint8_t>> SoundTriggerDsp::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<uint16_t> SoundTriggerDsp::CommandIds() const {
  std::lock_guard lock(mutex_);
  std::vector<uint16_t> ids;
  // Logged commands have at least 8 bytes, so reading the id at 4 stays in range.
  for (const auto& command : commands_) ids.push_back(Get16(command.data() + 4));
  return ids;
}

void SoundTriggerDsp::ClearCommands() {
  std::lock_guard lock(mutex_);
  commands_.clear();
  // Model chunks go with the log; engine state and pending failures stay.
  chunks_.clear();
}

std::vector<SoundTriggerDsp::ModelChunk> SoundTriggerDsp::ModelChunks() const {
  std::lock_guard lock(mutex_);
  return chunks_;
}

void SoundTriggerDsp::SetOnline(bool online) {
  std::lock_guard lock(mutex_);
  online_ = online;
  // The command log, model chunks and pending failures survive going offline.
  if (!online) {
    // A restarted DSP has forgotten its models.
    loaded_.clear();
    detecting_.clear();
  }
}

void SoundTriggerDsp::FailNext(uint16_t id, int error) {
  std::lock_guard lock(mutex_);
  fail_next_[id] = error;
}

void SoundTriggerDsp::SetLibrary(uint32_t version, std::string architecture) {
  std::lock_guard lock(mutex_);
  library_version_ = version;
  architecture_ = std::move(architecture);
}

void SoundTriggerDsp::SetTimestampTicks(uint64_t ticks) {
  std::lock_guard lock(mutex_);
  timestamp_ticks_ = ticks;
}

bool SoundTriggerDsp::SetClock(uint64_t dsp_ticks, uint64_t boottime_ns) {
  return SetClockText(std::to_string(dsp_ticks) + " " + std::to_string(boottime_ns) + "\n");
}

// Replaces the file's content. It fails if the file cannot be opened, for instance when the
// directory made by Install() does not exist.
bool SoundTriggerDsp::SetClockText(const std::string& text) {
  std::ofstream out(HostPath(kClockFile), std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

bool SoundTriggerDsp::WriteAll(int fd, const uint8_t* bytes, size_t size) {
  // The descriptor is -1 before Install() and after Remove().
  if (fd < 0) return false;
  // Pipes take writes up to PIPE_BUF whole; larger ones may be cut when full.
  ssize_t n = ::write(fd, bytes, size);
  // A full FIFO gives an error instead of blocking with mutex_ held. After a partial write the
  // result is false, yet the bytes taken stay queued.
  return n == static_cast<ssize_t>(size);
}

bool SoundTriggerDsp::Notify(uint16_t id, std::string_view text) {
  std::vector<uint8_t> record(kNotificationSize, 0);
  record[4] = static_cast<uint8_t>(id);
  record[5] = static_cast<uint8_t>(id >> 8);
  // Text is cut at 32 bytes and shorter text is padded with zeros, so a full 32-byte text has no
  // terminator.
  memcpy(record.data() + 8, text.data(), std::min(text.size(), kNotificationSize - 8));
  return NotifyRaw(record);
}

bool SoundTriggerDsp::NotifyRaw(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  // Notifications need the DSP online; the audio queues below do not check that.
  return online_ && WriteAll(notification_fd_, bytes.data(), bytes.size());
}

bool SoundTriggerDsp::QueueHotwordAudio(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  return WriteAll(hotword_fd_, bytes.data(), bytes.size());
}

bool SoundTriggerDsp::QueueAmbientAudio(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  return WriteAll(ambient_fd_, bytes.data(), bytes.size());
}

bool SoundTriggerDsp::ModelLoaded(int engine_type) const {
  std::lock_guard lock(mutex_);
  // A type without an entry counts as not loaded, and find() avoids creating one.
  auto it = loaded_.find(engine_type);
  return it != loaded_.end() && it->second;
}

bool SoundTriggerDsp::Detecting(int engine_type) const {
  std::lock_guard lock(mutex_);
  auto it = detecting_.find(engine_type);
  return it != detecting_.end() && it->second;
}

}  // namespace platform::sim
