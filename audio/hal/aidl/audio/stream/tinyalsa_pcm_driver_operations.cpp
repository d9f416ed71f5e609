// Drives one ALSA PCM through tinyalsa and runs the audio through an optional processor chain on
// its way to or from the device. The constructor and AddPcmProcessor derive the device
// configuration, the read staging buffer and the power log; Start then opens the PCM with that
// configuration, and Stop or the destructor closes it. Write processes the caller's buffer in
// place and hands it to the device, while Read fills the staging buffer, processes it there and
// copies it out. Both advance one frame counter, which GetPosition combines with the device's fill
// level and timestamp. A negative size marks a drop, which needs no open device and sleeps instead
// of doing device I/O. Methods ending in Locked expect the mutex to be held already.
#define LOG_TAG "AHal::TinyalsaDriverOperations"
#define ATRACE_TAG (ATRACE_TAG_AUDIO | ATRACE_TAG_HAL)

#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"

#include <android-base/logging.h>
#include <cutils/trace.h>
#include <errno.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <sstream>
#include <thread>

#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioProfile;

// FIXED_Q_8_24 and INT_24_BIT must stay apart: S24_LE keeps each sample in a 4-byte container,
// while S24_3LE packs it into 3 bytes, so frame sizes differ. Types without a case fall back to
// signed 8 bit.
pcm_format ToPcmFormat(PcmType type) {
  switch (type) {
    case PcmType::INT_16_BIT:
      return PCM_FORMAT_S16_LE;
    case PcmType::INT_32_BIT:
      return PCM_FORMAT_S32_LE;
    case PcmType::FIXED_Q_8_24:
      return PCM_FORMAT_S24_LE;
    case PcmType::FLOAT_32_BIT:
      return PCM_FORMAT_FLOAT_LE;
    case PcmType::INT_24_BIT:
      return PCM_FORMAT_S24_3LE;
    default:
      return PCM_FORMAT_S8;
  }
}

// Gives the power log the same sample layout that ToPcmFormat gives the device, so the two
// switches have to be changed together.
android::audio_format_t ToAudioFormat(PcmType type) {
  switch (type) {
    case PcmType::INT_16_BIT:
      return android::AUDIO_FORMAT_PCM_16_BIT;
    case PcmType::INT_32_BIT:
      return android::AUDIO_FORMAT_PCM_32_BIT;
    case PcmType::FIXED_Q_8_24:
      return android::AUDIO_FORMAT_PCM_8_24_BIT;
    case PcmType::FLOAT_32_BIT:
      return android::AUDIO_FORMAT_PCM_FLOAT;
    case PcmType::INT_24_BIT:
      return android::AUDIO_FORMAT_PCM_24_BIT_PACKED;
    default:
      return android::AUDIO_FORMAT_PCM_8_BIT;
  }
}

// The index is a bit position in the PCM_PARAM_FORMAT mask read by GetSupportedProfiles. An index
// without a case gives nullopt, and the caller then leaves that format out.
std::optional<PcmType> ConvertAlsaFormatToPcmType(int index) {
  switch (index) {
    case 0:
      return PcmType::DEFAULT;
    case 2:
      return PcmType::INT_16_BIT;
    case 6:
      return PcmType::FIXED_Q_8_24;
    case 10:
      return PcmType::INT_32_BIT;
    case 14:
      return PcmType::FLOAT_32_BIT;
    case 32:
      return PcmType::INT_24_BIT;
    default:
      LOG(WARNING) << __func__ << ": unsupported format_index " << index;
      return std::nullopt;
  }
}

// Uses the monotonic clock, the same one PCM_MONOTONIC selects for the device timestamps, so power
// log times and positions share a time base.
int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

// Nothing is opened here, but the configuration is derived at once, so GetPcmConfig, GetBulkSize
// and GetFrameSize give answers before Start.
TinyalsaPcmDriverOperations::TinyalsaPcmDriverOperations(int card,
                                                         const AlsaPcmDeviceConfig& config,
                                                         bool keep_default_stop_threshold)
    : card_(card), device_config_(config), keep_default_stop_threshold_(keep_default_stop_threshold) {
  std::lock_guard lock(mutex_);
  SetUpPcmConfigLocked();
}

// Closes a PCM that is still running, so an owner may destroy the object without calling Stop.
TinyalsaPcmDriverOperations::~TinyalsaPcmDriverOperations() {
  std::lock_guard lock(mutex_);
  ClosePcmLocked();
}

// The returned pointer stays owned by the chain. The whole configuration is derived again because
// a processor can change what the device side needs. A PCM that is already open keeps the settings
// it was opened with, which is why this has to come before Start.
PcmProcessor* TinyalsaPcmDriverOperations::AddPcmProcessor(std::unique_ptr<PcmProcessor> processor) {
  std::lock_guard lock(mutex_);
  PcmProcessor* added = processor_chain_.Add(std::move(processor));
  SetUpPcmConfigLocked();
  return added;
}

// Rebuilds everything that depends on the chain: the staging buffer, pcm_config_ and the power
// log, whose earlier history is discarded.
void TinyalsaPcmDriverOperations::SetUpPcmConfigLocked() {
  // device_config_ describes the stream's side of the chain and pcm_side the device's side. They
  // are equal unless the chain's setup returns another configuration; if setup fails, the error is
  // logged and the stream's own configuration is used.
  AlsaPcmDeviceConfig pcm_side = device_config_;
  if (processor_chain_.HasProcessor()) {
    if (auto config = processor_chain_.SetUp(device_config_)) {
      pcm_side = *config;
    } else {
      LOG(ERROR) << "SetUpPcmConfig: set up pcm processor failed";
    }
  }
  size_t read_bytes = 0;
  if (processor_chain_.is_set_up()) {
    read_bytes = static_cast<size_t>(std::max(processor_chain_.GetMaxBufferSize(), 0));
  } else {
    // Without a chain the buffer holds exactly one period: 16-bit stereo with 480 frames needs 2 *
    // 480 * 2 = 1920 bytes. A negative product becomes 0, which leaves an empty buffer.
    read_bytes = static_cast<size_t>(std::max(
        BytesPerSample(device_config_.pcm_type) * device_config_.period_size * device_config_.channels,
        0));
  }
  read_buffer_.assign(read_bytes, 0);

  pcm_config_ = {};
  pcm_config_.channels = static_cast<unsigned>(pcm_side.channels);
  pcm_config_.rate = static_cast<unsigned>(pcm_side.rate);
  pcm_config_.period_size = static_cast<unsigned>(pcm_side.period_size);
  pcm_config_.period_count = static_cast<unsigned>(pcm_side.period_count);
  pcm_config_.format = ToPcmFormat(pcm_side.pcm_type);

  const uint32_t rate = static_cast<uint32_t>(std::max(device_config_.rate, 0));
  // A twentieth of a second per entry: 2400 frames at 48000 Hz, and 48000 frames, one second, for
  // the coarser level below. The lower bound of 1 keeps the entry length from becoming zero for
  // rates under 20.
  const size_t entry_frames = std::max<size_t>(rate / 20, 1);
  power_log_ = std::make_unique<android::PowerLog>(
      rate, static_cast<uint32_t>(std::max(device_config_.channels, 0)),
      ToAudioFormat(device_config_.pcm_type),
      std::vector<android::PowerLog::Level>{{600, entry_frames}, {600, entry_frames * 20}});

  // Zero leaves the choice of the threshold to tinyalsa.
  pcm_config_.start_threshold = 0;
  if (keep_default_stop_threshold_) {
    pcm_config_.stop_threshold = 0;
  } else if (device_config_.direction) {
    // Playback gets a threshold the free space does not reach, so an underrun does not stop the
    // device and a late burst can simply continue.
    pcm_config_.stop_threshold = std::numeric_limits<unsigned int>::max();
  } else {
    // Capture stops once half a second of audio is waiting unread, 24000 frames at 48000 Hz.
    pcm_config_.stop_threshold = rate / 2;
  }
  pcm_config_.silence_threshold = 0;
  pcm_config_.silence_size = 0;
  pcm_config_.avail_min = 0;
}

int TinyalsaPcmDriverOperations::PcmFrameSizeLocked() const { return GetFrameSize(pcm_config_); }

// The frame size callers must use for buffer sizes. With a chain set up it can differ from the
// device's frame size, so the two are kept apart in Write and Read.
int TinyalsaPcmDriverOperations::StreamFrameSizeLocked() const {
  return processor_chain_.is_set_up() ? processor_chain_.GetFrameSize() : PcmFrameSizeLocked();
}

// Succeeds only from the closed state. A second Start therefore returns false and leaves the
// running PCM untouched, while a failure in here ends with pcm_ null again so that Start can be
// retried.
bool TinyalsaPcmDriverOperations::OpenAndPrepareLocked() {
  const char* kOperation = "OpenAndPrepareLocked";
  if (pcm_ != nullptr) {
    LOG(WARNING) << kOperation << ": pcm device has been opened";
    return false;
  }
  LOG(DEBUG) << kOperation << ": open pcmC" << card_ << "D" << device_config_.pcm_device
             << (device_config_.direction ? "p" : "c") << " with "
             << PcmConfigToString(pcm_config_);
  const unsigned flags = (device_config_.direction ? PCM_OUT : PCM_IN) | PCM_MONOTONIC;
  pcm_ = pcm_open(static_cast<unsigned>(card_), static_cast<unsigned>(device_config_.pcm_device),
                  flags, &pcm_config_);
  // tinyalsa reports a failed open through the returned handle, so readiness is tested instead of
  // null. The error text belongs to that handle and has to be read before it is closed.
  if (!pcm_is_ready(pcm_)) {
    LOG(ERROR) << kOperation << ": pcm_open failed, error msg: " << pcm_get_error(pcm_);
    ClosePcmLocked();
    return false;
  }
  if (pcm_prepare(pcm_) != 0) {
    LOG(ERROR) << kOperation << ": pcm_prepare failed, error msg: " << pcm_get_error(pcm_);
    ClosePcmLocked();
    return false;
  }
  return true;
}

// Can be called repeatedly; resetting the pointer is what prevents a second close and lets the
// other methods recognise the closed state.
void TinyalsaPcmDriverOperations::ClosePcmLocked() {
  if (pcm_ != nullptr) pcm_close(pcm_);
  pcm_ = nullptr;
}

// Either leaves the PCM open and running or closes it again, so a failed start does not block the
// next attempt.
bool TinyalsaPcmDriverOperations::Start() {
  std::lock_guard lock(mutex_);
  if (!OpenAndPrepareLocked()) return false;
  if (pcm_start(pcm_) != 0) {
    LOG(ERROR) << __func__ << ": pcm_start failed, error msg: " << pcm_get_error(pcm_);
    ClosePcmLocked();
    return false;
  }
  return true;
}

// Returns false if nothing is open. The frame counter is not reset, so it keeps counting across a
// later Start.
bool TinyalsaPcmDriverOperations::Stop() {
  std::lock_guard lock(mutex_);
  if (pcm_ == nullptr) {
    LOG(WARNING) << __func__ << ": pcm device hasn't been opened yet";
    return false;
  }
  LOG(INFO) << __func__ << ": pcm_close card_index " << card_ << " device "
            << device_config_.pcm_device;
  ClosePcmLocked();
  return true;
}

// 480 frames at 48000 Hz last 10000 us and give a 6000 us pause; 48000 frames would give 600000 us
// and are cut to kMaxDropSleep. A zero rate or no frames gives no pause, which also avoids
// dividing by zero.
std::chrono::microseconds TinyalsaPcmDriverOperations::DropSleepLocked(int64_t frames) const {
  if (pcm_config_.rate == 0 || frames <= 0) return std::chrono::microseconds(0);
  const int64_t duration_us = frames * 1000000 / pcm_config_.rate;
  return std::min(std::chrono::microseconds(duration_us * 6 / 10), kMaxDropSleep);
}

// Must run without the mutex, since the pause can last up to kMaxDropSleep. sleeper_ is read
// unlocked here, so it must not be replaced while the driver is in use.
void TinyalsaPcmDriverOperations::SleepForDrop(std::chrono::microseconds duration) {
  if (duration.count() <= 0) return;
  if (sleeper_) {
    sleeper_(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}

// Returns the bytes consumed or a negative error. The buffer is modified when a chain is set up,
// so the caller cannot rely on its contents afterwards. A drop still goes through the chain, the
// counter and the power log, and needs a valid buffer too.
int TinyalsaPcmDriverOperations::Write(uint8_t* buffer, int size) {
  std::unique_lock lock(mutex_);
  const bool drop = size < 0;
  // Widened before negating, because the smallest int has no positive counterpart in 32 bits.
  const int64_t bytes = drop ? -static_cast<int64_t>(size) : size;
  if (!drop && pcm_ == nullptr) {
    LOG(ERROR) << __func__ << ": pcm_ is not open";
    return -ENODEV;
  }
  if (buffer == nullptr) {
    LOG(ERROR) << __func__ << ": buffer = nullptr";
    return -EINVAL;
  }
  const bool chain = processor_chain_.is_set_up();
  const int stream_frame_size = StreamFrameSizeLocked();
  const int pcm_frame_size = PcmFrameSizeLocked();
  if (stream_frame_size <= 0 || pcm_frame_size <= 0) {
    LOG(ERROR) << __func__ << ": frame size is 0";
    return -EINVAL;
  }
  // A trailing partial frame is ignored: 1922 bytes with 4-byte frames are 480 frames.
  int frames = static_cast<int>(bytes / stream_frame_size);
  // The chain may return a different number of frames than it was given. From here on the count is
  // the one for the device, which is what GetPosition compares with the device's queue.
  if (chain) frames = processor_chain_.Process(buffer, frames);
  total_transmitted_frames_ += frames;
  LOG(VERBOSE) << __func__ << ": total_transmit_frames: " << total_transmitted_frames_;
  if (power_log_ != nullptr) power_log_->log(buffer, static_cast<size_t>(frames), NowNs());

  if (drop) {
    const std::chrono::microseconds pause = DropSleepLocked(bytes / pcm_frame_size);
    // Dump, position queries and Stop must not wait for the pacing.
    lock.unlock();
    SleepForDrop(pause);
    return static_cast<int>(bytes);
  }
  ATRACE_BEGIN("TinyalsaPcmDriverOperations::Write");
  // May block until the device has room, and the mutex stays held meanwhile, so position queries
  // wait for it.
  const int result = pcm_writei(pcm_, buffer, static_cast<unsigned>(frames));
  ATRACE_END();
  if (result < 0) {
    LOG(WARNING) << __func__ << ": result = " << result << ", " << pcm_get_error(pcm_);
    return result;
  }
  // tinyalsa counts in frames, whereas callers expect bytes in their own frame size.
  return result * (chain ? stream_frame_size : pcm_frame_size);
}

// Returns the bytes placed in the buffer or a negative error. A drop delivers silence run through
// the chain, and works on a closed device.
int TinyalsaPcmDriverOperations::Read(uint8_t* buffer, int size) {
  const bool drop = size < 0;
  const int64_t bytes = drop ? -static_cast<int64_t>(size) : size;
  if (drop && buffer != nullptr) {
    // The pacing of a drop comes first, without the mutex.
    std::chrono::microseconds pause{0};
    {
      // The lock covers only the calculation of the pause. It is taken again after the sleep, and
      // all checks and sizes below are evaluated afresh, since the state may have changed in
      // between.
      std::lock_guard lock(mutex_);
      const int frame_size = StreamFrameSizeLocked();
      if (frame_size > 0) pause = DropSleepLocked(bytes / frame_size);
    }
    SleepForDrop(pause);
  }
  std::lock_guard lock(mutex_);
  if (!drop && pcm_ == nullptr) return -ENODEV;
  if (buffer == nullptr) return -EINVAL;
  const bool chain = processor_chain_.is_set_up();
  const int stream_frame_size = StreamFrameSizeLocked();
  const int pcm_frame_size = PcmFrameSizeLocked();
  if (stream_frame_size <= 0 || pcm_frame_size <= 0) return -EINVAL;
  // The staging buffer holds one period of either side: never read more.
  const int64_t capacity =
      static_cast<int64_t>(read_buffer_.size()) / std::max(stream_frame_size, pcm_frame_size);
  // With a 1920-byte staging buffer and 4-byte frames the capacity is 480, so a request for 3840
  // bytes is cut from 960 to 480 frames and the caller gets a short read.
  int frames = static_cast<int>(std::min<int64_t>(bytes / stream_frame_size, capacity));
  total_transmitted_frames_ += frames;
  LOG(VERBOSE) << __func__ << ": total_transmit_frames: " << total_transmitted_frames_;

  // With a chain the whole staging buffer is cleared, not just the requested frames, so no old
  // samples remain anywhere the processors can reach.
  const size_t silence_bytes =
      chain ? read_buffer_.size()
            : std::min(read_buffer_.size(), static_cast<size_t>(frames) * pcm_frame_size);
  int error = 0;
  if (!drop) {
    ATRACE_BEGIN("TinyalsaPcmDriverOperations::Read");
    const int result = pcm_readi(pcm_, read_buffer_.data(), static_cast<unsigned>(frames));
    ATRACE_END();
    if (result < 0) {
      LOG(WARNING) << __func__ << ": result = " << result << ", " << pcm_get_error(pcm_);
      // After a failed read the buffer may hold stale data, so it becomes silence and still passes
      // through the chain. The caller's buffer is thus filled even though the error code is
      // returned at the end.
      memset(read_buffer_.data(), 0, silence_bytes);
      error = result;
    }
  } else {
    memset(read_buffer_.data(), 0, silence_bytes);
  }
  int out_bytes = 0;
  if (chain) {
    out_bytes = processor_chain_.Process(read_buffer_.data(), frames) * stream_frame_size;
  } else {
    out_bytes = frames * pcm_frame_size;
  }
  // The chain decides how many frames come out, so the result is limited to both the caller's
  // space and the staging buffer before the copy; otherwise memcpy could run past either one.
  out_bytes = std::clamp(out_bytes, 0, static_cast<int>(std::min<int64_t>(bytes, read_buffer_.size())));
  memcpy(buffer, read_buffer_.data(), static_cast<size_t>(out_bytes));
  if (power_log_ != nullptr && stream_frame_size > 0) {
    power_log_->log(buffer, static_cast<size_t>(out_bytes / stream_frame_size), NowNs());
  }
  return error != 0 ? error : out_bytes;
}

// The outputs are meaningful only when true is returned, because some failure paths have already
// written to them. Playback reports what has been heard, capture what has been recorded.
bool TinyalsaPcmDriverOperations::GetPosition(int64_t& frames, int64_t& time_ns) {
  std::lock_guard lock(mutex_);
  if (pcm_ == nullptr) return false;
  unsigned int available = 0;
  timespec timestamp{};
  if (pcm_get_htimestamp(pcm_, &available, &timestamp) != 0) return false;
  const unsigned int buffer_size = pcm_get_buffer_size(pcm_);
  // More available frames than the buffer holds means the device has run past the stream, so no
  // sensible fill level can be computed.
  if (available > buffer_size) {
    LOG(WARNING) << __func__ << ": available frames (" << available
                 << ") are greater than buffer size ( " << buffer_size << ")";
    return false;
  }
  int64_t queued = 0;
  if (device_config_.direction) {
    // For playback, available is free space. With a buffer of 1920 frames, 480 available and 48000
    // transmitted, 1440 are still queued and the position is 46560.
    queued = static_cast<int64_t>(buffer_size) - available;
    frames = total_transmitted_frames_ - queued;
  } else {
    // For capture, available frames are already recorded but not yet read, so they are added to
    // the count.
    frames = total_transmitted_frames_ + available;
  }
  LOG(VERBOSE) << __func__ << ": " << total_transmitted_frames_ << ", " << queued << ", "
               << timestamp.tv_sec << ", " << timestamp.tv_nsec;
  time_ns = static_cast<int64_t>(timestamp.tv_sec) * 1000000000LL + timestamp.tv_nsec;
  // A zero timestamp means the device has not supplied a time yet.
  if (time_ns == 0) return false;
  if (device_config_.direction) {
    // -1 marks a latency that was never set. Playback gives no position without it, whereas
    // capture merely skips its correction.
    if (latency_ms_ == -1) {
      LOG(INFO) << __func__ << ": haven't set latency yet";
      return false;
    }
    // Frames that left the queue still need the latency to become audible: 20 ms at 48000 Hz takes
    // off 960 frames, so 46560 becomes 45600. The clamp covers the start, when less than the
    // latency has been played.
    frames -= static_cast<int64_t>(pcm_config_.rate) * latency_ms_ / 1000;
    frames = std::max<int64_t>(frames, 0);
    return true;
  }
  // Capture corrects the time rather than the count: the samples were picked up earlier than the
  // device stamped them.
  if (latency_ms_ != -1) time_ns -= static_cast<int64_t>(latency_ms_) * 1000000;
  return true;
}

// The burst size in frames, from the chain if it is set up and otherwise one device period.
int TinyalsaPcmDriverOperations::GetBulkSize() {
  std::lock_guard lock(mutex_);
  return processor_chain_.is_set_up() ? processor_chain_.GetBulkSize()
                                      : static_cast<int>(pcm_config_.period_size);
}

int TinyalsaPcmDriverOperations::GetFrameSize() {
  std::lock_guard lock(mutex_);
  return StreamFrameSizeLocked();
}

void TinyalsaPcmDriverOperations::SetLatency(int ms) {
  std::lock_guard lock(mutex_);
  latency_ms_ = ms;
}

pcm_config TinyalsaPcmDriverOperations::GetPcmConfig() {
  std::lock_guard lock(mutex_);
  return pcm_config_;
}

int64_t TinyalsaPcmDriverOperations::total_transmitted_frames() {
  std::lock_guard lock(mutex_);
  return total_transmitted_frames_;
}

// Holds the mutex for the whole dump, so the values belong together. The bulk and frame sizes are
// worked out here instead of through GetBulkSize and GetFrameSize, which would lock the same
// non-recursive mutex again.
std::string TinyalsaPcmDriverOperations::ToYaml() {
  std::lock_guard lock(mutex_);
  utils::YamlMapping yaml;
  std::ostringstream address;
  address << static_cast<const void*>(pcm_);
  yaml.Put("Pcm", address.str());
  yaml.Put("Is ready", pcm_ != nullptr && pcm_is_ready(pcm_) != 0);
  yaml.Put("Card index", card_);
  yaml.Put("Bulk size", processor_chain_.is_set_up() ? processor_chain_.GetBulkSize()
                                                    : static_cast<int>(pcm_config_.period_size));
  yaml.Put("Frame size", StreamFrameSizeLocked());
  yaml.Put("Config", utils::Yaml{device_config_.ToYaml()});
  yaml.Put("Tinyalsa PCM configs", PcmConfigToString(pcm_config_));
  yaml.Put("Total transmitted frames", static_cast<long long>(total_transmitted_frames_));
  yaml.Put("Processor chain", utils::Yaml{processor_chain_.ToYaml()});
  if (power_log_ != nullptr) {
    yaml.Put("Signal power logger", utils::LiteralBlock(power_log_->dumpToString()));
  }
  return yaml.ToString();
}

// A period of 480 frames, 4 periods and 48000 Hz give 480 and 40 ms. The product is formed in 64
// bits so large periods do not overflow, and a zero rate yields zero latency instead of a division
// by zero.
bool TinyalsaPcmDriverOperations::GetMinimumBufferSizeAndLatency(const AlsaPcmDeviceConfig& config,
                                                                 int& min_buffer_frames,
                                                                 int& latency_ms) {
  min_buffer_frames = config.period_size;
  latency_ms = config.rate == 0 ? 0
                                : static_cast<int>(static_cast<int64_t>(config.period_size) *
                                                   config.period_count * 1000 / config.rate);
  return true;
}

// Uses the container width, not the significant bits: stereo S24_LE gives 2 * 32 / 8 = 8 bytes,
// stereo S24_3LE gives 6.
int TinyalsaPcmDriverOperations::GetFrameSize(const pcm_config& config) {
  return static_cast<int>(config.channels * pcm_format_to_bits(config.format) / 8);
}

int TinyalsaPcmDriverOperations::GetPeriodCount(int card, int device, bool is_output) {
  pcm_params* params = pcm_params_get(static_cast<unsigned>(card), static_cast<unsigned>(device),
                                      is_output ? PCM_OUT : PCM_IN);
  if (params == nullptr) return 0;
  const int count = static_cast<int>(pcm_params_get_min(params, PCM_PARAM_PERIODS));
  pcm_params_free(params);
  return count;
}

// Builds one profile for each convertible format the device reports. Channel layouts and rates
// come from the device's overall ranges, so every profile carries the same lists. An unavailable
// device or no convertible format gives an empty vector.
std::vector<AudioProfile> TinyalsaPcmDriverOperations::GetSupportedProfiles(int card, int device,
                                                                           bool is_output) {
  pcm_params* params = pcm_params_get(static_cast<unsigned>(card), static_cast<unsigned>(device),
                                      is_output ? PCM_OUT : PCM_IN);
  if (params == nullptr) {
    LOG(ERROR) << "GetParams: can't open card " << card << ", device " << device
               << ", is output " << is_output;
    return {};
  }
  std::vector<PcmType> types;
  if (const pcm_mask* mask = pcm_params_get_mask(params, PCM_PARAM_FORMAT)) {
    constexpr int kBits = 8 * sizeof(mask->bits[0]);
    // Walks from the highest bit down, which fixes the order of the profiles: packed 24 bit at
    // index 32 comes before 16 bit at index 2. With 32-bit words, index 32 is bit 0 of the second
    // word.
    for (int index = 255; index >= 0; --index) {
      if ((mask->bits[index / kBits] & (1u << (index % kBits))) == 0) continue;
      if (auto type = ConvertAlsaFormatToPcmType(index)) types.push_back(*type);
    }
  }
  // The limits are copied out now because params is freed right after.
  const unsigned min_channels = pcm_params_get_min(params, PCM_PARAM_CHANNELS);
  const unsigned max_channels = pcm_params_get_max(params, PCM_PARAM_CHANNELS);
  const unsigned min_rate = pcm_params_get_min(params, PCM_PARAM_RATE);
  const unsigned max_rate = pcm_params_get_max(params, PCM_PARAM_RATE);
  pcm_params_free(params);

  std::vector<AudioChannelLayout> layouts;
  for (int32_t mask : {AudioChannelLayout::LAYOUT_MONO, AudioChannelLayout::LAYOUT_STEREO,
                       AudioChannelLayout::LAYOUT_2POINT1, AudioChannelLayout::LAYOUT_QUAD,
                       AudioChannelLayout::LAYOUT_PENTA, AudioChannelLayout::LAYOUT_5POINT1,
                       AudioChannelLayout::LAYOUT_6POINT1, AudioChannelLayout::LAYOUT_7POINT1}) {
    // Each set bit in a layout mask is one channel, so stereo counts 2 and 5.1 counts 6. A device
    // limited to exactly 2 channels ends up with stereo alone.
    const unsigned count = static_cast<unsigned>(__builtin_popcount(static_cast<uint32_t>(mask)));
    if (count >= min_channels && count <= max_channels) {
      layouts.push_back(AudioChannelLayout::make<AudioChannelLayout::layoutMask>(mask));
    }
  }
  std::vector<int32_t> rates;
  for (int32_t rate : {192000, 176400, 96000, 88200, 48000, 44100, 32000, 22050, 16000, 11025, 8000}) {
    if (static_cast<unsigned>(rate) >= min_rate && static_cast<unsigned>(rate) <= max_rate) {
      rates.push_back(rate);
    }
  }
  std::vector<AudioProfile> profiles;
  std::string text;
  for (PcmType type : types) {
    AudioProfile profile;
    profile.name = PcmTypeName(type);
    profile.format = AudioFormatDescription{AudioFormatType::PCM, type, ""};
    profile.channelMasks = layouts;
    profile.sampleRates = rates;
    text += (text.empty() ? "" : ", ") + profile.toString();
    profiles.push_back(std::move(profile));
  }
  LOG(INFO) << __func__ << ": profiles = [" << text << "]";
  return profiles;
}

// Used for the open log and the dump. The format appears as its numeric enum value, and a
// threshold of 0 is printed as set here, not as the default tinyalsa puts in its place.
std::string TinyalsaPcmDriverOperations::PcmConfigToString(const pcm_config& c) {
  std::ostringstream out;
  out << "{channel: " << c.channels << ", rate: " << c.rate << ", period_size: " << c.period_size
      << ", period_count: " << c.period_count << ", format: " << c.format
      << ", start_threshold: " << c.start_threshold << ", stop_threshold: " << c.stop_threshold
      << ", silence_threshold: " << c.silence_threshold << ", silence_size: " << c.silence_size
      << ", avail_min: " << c.avail_min << "}";
  return out.str();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
