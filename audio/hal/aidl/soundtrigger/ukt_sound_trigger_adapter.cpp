// Drives the hotword and ambient-music engines of the DSP through device nodes, turning calls into
// command buffers, model uploads and audio or event reads. Engine-specific actions choose an id
// with CommandFor, and every command leaves through SendCommand, which opens and closes the
// executor around it. GetNotificationFileDescriptor has to run before ReadDspNotification can
// deliver anything. A hotword event clears timestamp_fetched_, the next hotword ReadDspBuffer then
// fetches the trigger time once, and ReadDspTimestamp returns the stored result.
#define LOG_TAG "StHal::UktSoundTriggerAdapter"

#include "audio/hal/aidl/soundtrigger/ukt_sound_trigger_adapter.h"

#include <android-base/logging.h>
#include <errno.h>
#include <fcntl.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

using ::zorbel::audio_utils::File;
using ::zorbel::audio_utils::UktCommandExecutor;

namespace {

constexpr const char* kModelDataNode = "/dev/zuq-model_data";
constexpr const char* kNotificationNode = "/dev/zuq-hotword_notification";
constexpr const char* kHotwordPcmNode = "/dev/zuq-hotword_pcm";
constexpr const char* kAmbientPcmNode = "/dev/zuq-ambient_pcm";
constexpr const char* kClockFile =
    "/sys/devices/platform/17000000.ukt/ukt_clock_and_kernel_boottime";
constexpr int kOpenAttempts = 20;
constexpr int kOpenWaitUs = 50000;
constexpr int kPollTimeoutMs = 128;

constexpr size_t kHeaderSize = 8;
constexpr size_t kValueCommandSize = 12;
constexpr size_t kLongValueCommandSize = 16;
// Room for the 8-byte header, a 4-byte number and 64 bytes of text; the reply is read back from
// the same buffer as the request.
constexpr size_t kLibraryQuerySize = 76;
// Exclusive limit in output bytes. The largest accepted request is 2049, which halves to 1024
// mu-law bytes and so just fills ambient_buffer_. Raise it only together with kAmbientBufferSize.
constexpr size_t kMaxAmbientRequest = 2050;

constexpr uint16_t kGetLibraryArchitecture = 0x11a;
constexpr uint16_t kEraserOn = 0xce;
constexpr uint16_t kEraserOff = 0xcf;
constexpr uint16_t kMicSwapOn = 0x156;
constexpr uint16_t kMicSwapOff = 0x157;
constexpr uint16_t kNeuralAecOn = 0x15e;
constexpr uint16_t kNeuralAecOff = 0x15f;
constexpr uint16_t kReferenceSource = 0x145;
constexpr uint16_t kInternalHotwordRecognition = 0x10b;
constexpr uint16_t kHotwordTimestamp = 0x162;
constexpr int32_t kDockedReference = 2;

constexpr uint16_t kHotwordNotification = 0xf1;
constexpr uint16_t kAmbientNotification = 0x103;
constexpr uint16_t kAmbientBreakNotification = 0x11e;


// SendTuningToDsp uses a parameter id directly as the command id, so this list decides which
// commands a tuning file can issue. Every entry must fit in 16 bits, because the id is narrowed
// before sending.
constexpr uint32_t kAcceptedTuningIds[] = {0x113, 0x115, 0x117, 0x129,
                                           0x12b, 0x159, 0x15a, 0x15b};

// One counter for all adapters in the process. It is atomic because headers are built before
// SendCommand takes the command mutex.
std::atomic<uint32_t> g_sequence{0};

// Stores the low byte first whatever the host order is: 0x145 becomes 0x45, 0x01.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Copies with memcpy because p may be unaligned, as tuning parameters start wherever the previous
// one ended. The bytes are taken in host order.
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

}  // namespace

const char* toString(EngineType type) {
  switch (type) {
    case EngineType::Unknown:
      return "Unknown";
    case EngineType::Hotword:
      return "Hotword";
    case EngineType::AmbientMusic:
      return "AmbientMusic";
    case EngineType::AmbientMusicBreak:
      return "AmbientMusicBreak";
  }
  // Reached when the enum was cast from an int that matches no enumerator, as SendTuningToDsp can
  // do for its log line.
  return "Invalid";
}

const char* toString(TuningType type) {
  switch (type) {
    case TuningType::Unknown:
      return "Unknown";
    case TuningType::Default:
      return "Default";
    case TuningType::Docked:
      return "Docked";
  }
  return "Invalid";
}

UktSoundTriggerAdapter::UktSoundTriggerAdapter(std::unique_ptr<UktCommandExecutor> executor,
                                               std::unique_ptr<UktSoundTriggerTuningManager> tuning_manager)
    : executor_(std::move(executor)), tuning_manager_(std::move(tuning_manager)) {}

UktSoundTriggerAdapter::~UktSoundTriggerAdapter() = default;

// Clears the whole buffer, not just the header, so it must run before the payload is copied in.
// The size is the full command length: 12 for a command with one 4-byte value.
void UktSoundTriggerAdapter::BuildHeader(uint8_t* buffer, uint16_t size, uint16_t id) {
  memset(buffer, 0, size);
  // Only the low 8 bits of the counter are kept, so the sequence byte wraps from 255 to 0.
  buffer[1] = static_cast<uint8_t>(g_sequence.fetch_add(1));
  Put16(buffer + 2, size);
  Put16(buffer + 4, id);
}

// Holds the mutex across open, execute and close, so two threads can't interleave on the executor.
// The buffer is writable because some commands get their reply in it; GetLibraryArchitecture and
// ReadHotwordTimestamp read it after a zero result.
int UktSoundTriggerAdapter::SendCommand(uint8_t* buffer, size_t size) {
  std::lock_guard lock(command_mutex_);
  if (executor_ == nullptr) return -ENODEV;
  executor_->Open(kOpenAttempts, kOpenWaitUs);
  const int result = executor_->Execute(buffer, size);
  executor_->Close();
  return result;
}

int UktSoundTriggerAdapter::SendSimpleCommand(uint16_t id) {
  uint8_t buffer[kHeaderSize];
  BuildHeader(buffer, kHeaderSize, id);
  return SendCommand(buffer, sizeof(buffer));
}

int UktSoundTriggerAdapter::SendValueCommand(uint16_t id, int32_t value) {
  uint8_t buffer[kValueCommandSize];
  BuildHeader(buffer, kValueCommandSize, id);
  memcpy(buffer + 8, &value, 4);
  return SendCommand(buffer, sizeof(buffer));
}

std::optional<LibraryArchitecture> UktSoundTriggerAdapter::GetLibraryArchitecture() {
  uint8_t buffer[kLibraryQuerySize];
  BuildHeader(buffer, kLibraryQuerySize, kGetLibraryArchitecture);
  if (int r = SendCommand(buffer, sizeof(buffer)); r != 0) {
    LOG(ERROR) << __func__ << ": Error with: " << r;
    return std::nullopt;
  }
  const char* text = reinterpret_cast<const char*>(buffer + 12);
  // The number sits right after the header and the text follows at byte 12. strnlen stops at the
  // end of the buffer, so a reply without a terminator yields at most 64 characters.
  return LibraryArchitecture{Get32(buffer + 8),
                             std::string(text, strnlen(text, kLibraryQuerySize - 12))};
}

// Uploads the model in chunks and announces each one with a command carrying its byte offset. A
// 40000-byte model goes out as 16384, 16384 and 7232 bytes with offsets 0, 16384 and 32768. The
// first failed write or command ends the upload, leaving the earlier chunks already delivered.
int UktSoundTriggerAdapter::WriteSoundModelData(int engine_type, int size, const char* data) {
  // Checked before any byte reaches the model node.
  const uint16_t id = CommandFor({0x104, 0x107, 0x11f}, engine_type);
  if (id == kNoCommand) {
    LOG(ERROR) << "CreateWriteModelCommand: wrong model type: " << engine_type;
    LOG(ERROR) << __func__ << ": Create write command failure";
    return -EINVAL;
  }
  if (size <= 0 || data == nullptr) {
    LOG(ERROR) << __func__ << ": invalid model of " << size << " bytes";
    return -EINVAL;
  }
  // Keeps two uploads from mixing their chunks on the node. SendCommand takes the command mutex
  // inside this one, so code holding the command mutex must not start an upload.
  std::lock_guard lock(model_data_mutex_);
  File model(kModelDataNode, O_WRONLY);
  if (!model.Open(kOpenAttempts, kOpenWaitUs)) {
    LOG(ERROR) << __func__ << ": open " << kModelDataNode << " failure: " << strerror(errno);
    return -ENODEV;
  }
  for (size_t offset = 0; offset < static_cast<size_t>(size); offset += kModelChunkSize) {
    const size_t chunk = std::min(kModelChunkSize, static_cast<size_t>(size) - offset);
    const ssize_t written = model.Write(data + offset, chunk);
    // A short write counts as a failure, because the command that follows describes a complete
    // chunk at this offset.
    if (written != static_cast<ssize_t>(chunk)) {
      LOG(ERROR) << __func__ << ": write model data failure: " << written;
      return -EINVAL;
    }
    uint8_t command[kValueCommandSize];
    BuildHeader(command, kValueCommandSize, id);
    const uint32_t chunk_offset = static_cast<uint32_t>(offset);
    memcpy(command + 8, &chunk_offset, 4);
    if (int r = SendCommand(command, sizeof(command)); r != 0) return r;
  }
  return 0;
}

// The load command is sent only after every chunk has been written and announced. A failed upload
// returns its own error and no load is attempted.
int UktSoundTriggerAdapter::LoadSoundModelToDsp(int engine_type, int size, const char* data) {
  static constexpr CommandIds kLoad{0x105, 0x108, 0x120};
  if (int r = WriteSoundModelData(engine_type, size, data); r != 0) return r;
  return DoModelAction(kLoad, engine_type);
}

uint16_t UktSoundTriggerAdapter::CommandFor(const CommandIds& ids, int engine_type) {
  switch (static_cast<EngineType>(engine_type)) {
    case EngineType::Hotword:
      return ids.hotword;
    case EngineType::AmbientMusic:
      return ids.ambient;
    case EngineType::AmbientMusicBreak:
      return ids.ambient_break;
    default:
      return kNoCommand;
  }
}

// Common path for actions that need nothing but an id. An unknown engine, or one whose id in the
// table is kNoCommand, gives -EINVAL and sends nothing.
int UktSoundTriggerAdapter::DoModelAction(const CommandIds& ids, int engine_type) {
  const uint16_t id = CommandFor(ids, engine_type);
  if (id == kNoCommand) {
    LOG(ERROR) << "DoModelAction: Invalid command with model type : " << engine_type;
    return -EINVAL;
  }
  return SendSimpleCommand(id);
}

int UktSoundTriggerAdapter::StartDetectionInDsp(int engine_type) {
  return DoModelAction({0xe3, 0x100, 0x11b}, engine_type);
}

int UktSoundTriggerAdapter::StopDetectionInDsp(int engine_type) {
  return DoModelAction({0xe4, 0x101, 0x11c}, engine_type);
}

int UktSoundTriggerAdapter::UnloadSoundModelFromDsp(int engine_type) {
  return DoModelAction({0x106, 0x109, 0x121}, engine_type);
}

int UktSoundTriggerAdapter::TriggerForceRecognition(int engine_type) {
  // The ambient break engine has no forced recognition, so its slot is kNoCommand and the call
  // returns -EINVAL.
  return DoModelAction({0x10c, 0x10d, kNoCommand}, engine_type);
}

int UktSoundTriggerAdapter::SetupEraserInDsp(bool enable) {
  return SendSimpleCommand(enable ? kEraserOn : kEraserOff);
}

// Sends nothing and reports success. The docked flag reaches the DSP through SetupReferenceSource.
int UktSoundTriggerAdapter::NotifyDockStateToDsp(bool /*docked*/) { return 0; }

int UktSoundTriggerAdapter::SetupMicSwapInDsp(bool enable) {
  return SendSimpleCommand(enable ? kMicSwapOn : kMicSwapOff);
}

int UktSoundTriggerAdapter::SetupNeuralAecInDsp(bool enable) {
  return SendSimpleCommand(enable ? kNeuralAecOn : kNeuralAecOff);
}

int UktSoundTriggerAdapter::SetupReferenceSource(bool docked) {
  return SendValueCommand(kReferenceSource, docked ? kDockedReference : 0);
}

int UktSoundTriggerAdapter::InternalHotwordRecognition(unsigned value) {
  uint8_t buffer[kLongValueCommandSize];
  BuildHeader(buffer, kLongValueCommandSize, kInternalHotwordRecognition);
  // The payload is 8 bytes, so the value is widened first; copying 8 bytes straight from the
  // unsigned argument would read past it.
  const uint64_t wide = value;
  memcpy(buffer + 8, &wide, 8);
  return SendCommand(buffer, sizeof(buffer));
}

// Opens the node on the first call and keeps the File in notification_file_. Later calls return
// the descriptor of that same File until ResetNotificationFileDescriptor drops it, so callers must
// not keep using the number after a reset.
int UktSoundTriggerAdapter::GetNotificationFileDescriptor() {
  if (notification_file_ == nullptr) {
    notification_file_ = std::make_unique<File>(kNotificationNode, O_RDWR | O_NONBLOCK);
    notification_file_->Open(kOpenAttempts, kOpenWaitUs);
  }
  return notification_file_->fd();
}

void UktSoundTriggerAdapter::ResetNotificationFileDescriptor() { notification_file_.reset(); }

// Reads one record without blocking. When no record is ready, or its length is not 40 bytes, it
// returns 0 and leaves both outputs untouched, so the caller should set *engine_type beforehand to
// tell these cases from a real event. The payload is filled for the two ambient events only.
int UktSoundTriggerAdapter::ReadDspNotification(int* engine_type, std::string* payload) {
  if (notification_file_ == nullptr) return -EINVAL;
  uint8_t record[kNotificationSize];
  const ssize_t n = notification_file_->Read(record, sizeof(record));
  if (n < 0) {
    // Saved at once, since logging may change errno before it is used in the return value.
    const int error = errno;
    if (error == EINTR || error == EAGAIN) return 0;
    LOG(ERROR) << __func__ << ": Read failed " << strerror(error);
    return -error;
  }
  if (n != static_cast<ssize_t>(kNotificationSize)) {
    LOG(WARNING) << __func__ << ": read unknown event.";
    return 0;
  }
  const uint16_t id = static_cast<uint16_t>(record[4] | record[5] << 8);
  const char* text = reinterpret_cast<const char*>(record + 8);
  switch (id) {
    case kHotwordNotification:
      *engine_type = static_cast<int>(EngineType::Hotword);
      // Makes the next hotword ReadDspBuffer fetch the time of this new trigger.
      timestamp_fetched_ = false;
      break;
    case kAmbientNotification:
    case kAmbientBreakNotification:
      *engine_type = static_cast<int>(id == kAmbientNotification ? EngineType::AmbientMusic
                                                                 : EngineType::AmbientMusicBreak);
      // The text may fill all 32 bytes without a terminator, hence the bounded length.
      payload->assign(text, strnlen(text, kNotificationPayloadSize));
      break;
    default:
      LOG(WARNING) << __func__ << ": Unknown cmd.id: " << id;
      *engine_type = static_cast<int>(EngineType::Unknown);
      break;
  }
  return 0;
}

// Mu-law bytes are stored inverted, so the bits are flipped first. The low four bits are the
// mantissa, the next three the shift, and the top bit the sign; the bias 0x84 is added before the
// shift and removed after it. For example 0xff flips to 0 and gives 0, while 0x00 flips to 0xff
// and gives -((252 << 7) - 132) = -32124. The result therefore always fits in 16 bits.
int16_t UktSoundTriggerAdapter::MuLawToLinear(uint8_t value) {
  const uint8_t u = static_cast<uint8_t>(~value);
  const int magnitude = ((((u & 0x0f) << 3) + 0x84) << ((u & 0x70) >> 4)) - 0x84;
  return static_cast<int16_t>((u & 0x80) != 0 ? -magnitude : magnitude);
}

// Opens the node for this call and loops until the buffer is full, since one read may return less.
// The node is non-blocking, so each pass waits in PollIn first; the timeout applies to each wait,
// not to the whole read.
int UktSoundTriggerAdapter::ReadChannel(const char* node, uint8_t* buffer, size_t size) {
  File channel(node, O_RDONLY | O_NONBLOCK);
  if (!channel.Open(kOpenAttempts, kOpenWaitUs)) return -ENODEV;
  size_t total = 0;
  while (total < size) {
    if (int r = channel.PollIn(kPollTimeoutMs); r != 0) {
      LOG(WARNING) << "ReadDspBuffer: Poll buffer timedout.";
      return r;
    }
    const ssize_t n = channel.Read(buffer + total, size - total);
    if (n < 0) {
      // Goes back to the poll with total unchanged, so nothing already read is lost.
      if (errno == EINTR || errno == EAGAIN) continue;
      return -errno;
    }
    if (n == 0) return -EIO;  // the node hung up
    total += static_cast<size_t>(n);
  }
  return 0;
}

// Fills the buffer with 16-bit samples and returns the number of bytes written, or a negative
// value for a rejected request. size is the caller's buffer size in bytes, not in samples.
int UktSoundTriggerAdapter::ReadDspBuffer(int engine_type, char* buffer, unsigned size,
                                          int channel_count) {
  if (buffer == nullptr) return -EINVAL;
  switch (static_cast<EngineType>(engine_type)) {
    case EngineType::AmbientMusic:
    case EngineType::AmbientMusicBreak: {
      // One mu-law byte expands to one 2-byte sample, so half the requested bytes are read. A
      // request of 2048 reads 1024 bytes and returns 2048; an odd size is rounded down.
      const size_t n = size / 2;
      if (size >= kMaxAmbientRequest || n == 0) {
        LOG(ERROR) << __func__ << ": invalid requested size " << n << " for ambient music.";
        return -EINVAL;
      }
      // A partial read leaves stale bytes in the buffer: nothing is decoded.
      if (int r = ReadChannel(kAmbientPcmNode, ambient_buffer_, n); r != 0) return r;
      auto* samples = reinterpret_cast<int16_t*>(buffer);
      for (size_t i = 0; i < n; ++i) {
        const int16_t sample = MuLawToLinear(ambient_buffer_[i]);
        memcpy(samples + i, &sample, sizeof(sample));
      }
      return static_cast<int>(2 * n);
    }
    case EngineType::Hotword: {
      // Mono output needs twice as many input bytes, because half of each stereo frame is dropped.
      // A mono request of 1024 reads 2048 bytes, holding 512 frames, and returns 1024. The
      // widening comes before the doubling so that a large size can't wrap past the limit check.
      const size_t n = channel_count == 1 ? 2 * static_cast<size_t>(size) : size;
      if (n > kHotwordBufferSize || n == 0) {
        LOG(ERROR) << __func__ << ": invalid requested size " << n << " for hotword.";
        return -EINVAL;
      }
      const int r = ReadChannel(kHotwordPcmNode, hotword_buffer_, n);
      // exchange lets only the first read after a hotword event send the timestamp command. It
      // comes before the error check, so the fetch also happens when the audio read failed.
      if (!timestamp_fetched_.exchange(true)) ReadHotwordTimestamp();
      if (r != 0) return r;
      if (channel_count == 1) {
        // The DSP delivers two interleaved channels: keep the first.
        for (size_t i = 0; i < n / 4; ++i) memcpy(buffer + 2 * i, hotword_buffer_ + 4 * i, 2);
        return static_cast<int>(n / 2);
      }
      memcpy(buffer, hotword_buffer_, n);
      return static_cast<int>(n);
    }
    default:
      LOG(ERROR) << __func__ << ": wrong model type: " << engine_type;
      return -EINVAL;
  }
}

// Converts the trigger time from the DSP clock to kernel boot time. The clock file gives both
// clocks together, and their difference is the offset to subtract: with a DSP clock at 900 ns,
// boot time at 600 ns and a trigger at 800 ns, the offset is 300 and the result 500. Any failed
// step leaves -1 in place.
void UktSoundTriggerAdapter::ReadHotwordTimestamp() {
  // Without a fresh trigger time the stream reports none (-1), never the
  // previous trigger's.
  hotword_timestamp_ = -1;
  uint8_t command[kLongValueCommandSize];
  BuildHeader(command, kLongValueCommandSize, kHotwordTimestamp);
  if (int r = SendCommand(command, sizeof(command)); r != 0) {
    LOG(ERROR) << "ReadHotwordTimestampFromDsp: Error with: " << r;
    return;
  }
  uint64_t ticks;
  memcpy(&ticks, command + 8, 8);
  const int64_t trigger_ns = ::zorbel::audio_utils::ukt_ticks_to_nanoseconds(ticks);

  std::string text;
  if (!platform::ReadPathToString(kClockFile, &text)) {
    LOG(ERROR) << "ReadTimestampOffset: Open failure for " << kClockFile;
    return;
  }
  unsigned long long dsp_clock = 0;
  unsigned long long boottime_ns = 0;
  if (sscanf(text.c_str(), "%llu %llu", &dsp_clock, &boottime_ns) != 2) {
    LOG(ERROR) << "ReadTimestampOffset: Failed to read ukt clock and kernel boot time from sysfs.";
    return;
  }
  const int64_t offset =
      ::zorbel::audio_utils::ukt_ticks_to_nanoseconds(dsp_clock) - static_cast<int64_t>(boottime_ns);
  // Stored only when both the offset and the converted time are positive; otherwise the stream
  // reports no time.
  if (offset > 0 && trigger_ns - offset > 0) hotword_timestamp_ = trigger_ns - offset;
}

// A hotword stream gets -1 while no trigger time is known; other engine types get 0.
int64_t UktSoundTriggerAdapter::ReadDspTimestamp(int engine_type) {
  return engine_type == static_cast<int>(EngineType::Hotword) ? hotword_timestamp_.load() : 0;
}

// Walks the parameters of each tuning entry and sends each as a value command. No tuning manager
// or no entries counts as success. Parameters sent before a bad one stay applied, since checking
// and sending happen in the same pass.
int UktSoundTriggerAdapter::SendTuningToDsp(int tuning_type) {
  const auto entries = tuning_manager_ != nullptr
                           ? tuning_manager_->GetTuningData(tuning_type)
                           : std::vector<UktSoundTriggerTuningManager::TuningData>{};
  if (entries.empty()) {
    LOG(WARNING) << __func__ << ": Can't get tuning data for type "
                 << toString(static_cast<TuningType>(tuning_type));
    return 0;
  }
  constexpr size_t kParameterHeader = 8;  // id, length
  for (const auto& entry : entries) {
    size_t pos = 0;
    while (pos < entry.size) {
      // Each parameter {id, length, value, ...} must lie inside the entry.
      const size_t left = entry.size - pos;
      // Guarantees that the id, the length and the 4-byte value can be read before any of them is
      // touched.
      if (left < kParameterHeader + 4) {
        LOG(ERROR) << __func__ << ": truncated param at " << pos << " of " << entry.size;
        return -EINVAL;
      }
      const uint8_t* param = entry.data + pos;
      const uint32_t id = Get32(param);
      const uint32_t length = Get32(param + 4);
      int32_t value;
      memcpy(&value, param + 8, 4);
      // Comparing against the bytes left, rather than adding length to pos, avoids overflow with a
      // huge length. The minimum of 4 covers the value read above.
      if (length < 4 || length > left - kParameterHeader) {
        LOG(ERROR) << __func__ << ": param id: " << id << " length " << length
                   << " leaves the tuning entry";
        return -EINVAL;
      }
      LOG(INFO) << __func__ << ":param id: " << id << ", param value: " << value;
      bool accepted = false;
      for (uint32_t accepted_id : kAcceptedTuningIds) accepted |= id == accepted_id;
      if (!accepted) {
        LOG(WARNING) << __func__ << ": Unsupported param id: " << id;
        return -EINVAL;
      }
      if (int r = SendValueCommand(static_cast<uint16_t>(id), value); r != 0) return r;
      // Moves past the whole parameter, although only its first 4 bytes were sent: a length of 4
      // advances 12 bytes, a length of 12 advances 20.
      pos += kParameterHeader + length;
    }
  }
  return 0;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
