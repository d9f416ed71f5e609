// Runs a no-interrupt MMAP PCM whose samples bypass this code: the client and the hardware share a
// ring buffer, and the driver just opens, starts, stops and reads the hardware pointer.
// CreateSharedBuffer must come first, since Start, Stop and the position calls need the PCM it
// opens. Positions are built in two steps: the raw pointer is added to the frames of earlier runs,
// then Reported takes off the latency and keeps the result from falling. Capture gain takes a
// separate path through the mixer.
#define LOG_TAG "AHal::MmapPcmDriverOperations"

#include "audio/hal/aidl/audio/stream/mmap/mmap_pcm_driver_operations.h"

#include <BufferAllocator/BufferAllocator.h>
#include <android-base/logging.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

constexpr char kMmapRecordGain[] = "Mmap Record Gain";

}  // namespace

MmapPcmDriverOperations::MmapPcmDriverOperations(int card, bool is_output)
    : card_(card), device_(is_output ? kPlaybackDevice : kCaptureDevice), is_output_(is_output) {
  // The ring holds 48 * 40 = 1920 frames (40 ms) for playback and 48 * 120 = 5760 frames (120 ms)
  // for capture.
  pcm_config_.channels = 2;
  pcm_config_.rate = 48000;
  pcm_config_.period_size = 48;
  pcm_config_.period_count = is_output ? 40 : 120;
  pcm_config_.format = is_output ? PCM_FORMAT_FLOAT_LE : PCM_FORMAT_S32_LE;
  pcm_config_.start_threshold = 0;
  // A threshold out of reach keeps the PCM from stopping itself as an underrun or overrun; the
  // client moves through the ring without telling the driver how far it has got.
  pcm_config_.stop_threshold = std::numeric_limits<unsigned int>::max();
  pcm_config_.silence_threshold = 0;
  pcm_config_.silence_size = 0;
  pcm_config_.avail_min = 0;
}

MmapPcmDriverOperations::~MmapPcmDriverOperations() {
  if (IsReady()) {
    pcm_stop(pcm_);
  }
  if (pcm_ != nullptr) pcm_close(pcm_);
  if (exclusive_fd_ >= 0) close(exclusive_fd_);
}

// Call it at most once and before CreateSharedBuffer, which hands the configuration to pcm_open.
// Playback in stereo float takes 1920 frames * 8 bytes = 15360 bytes, and in mono 3840 * 4 =
// 15360, still within the 16384-byte heap.
void MmapPcmDriverOperations::SetChannelCount(int channels) {
  if (channels != 1) return;
  pcm_config_.channels = 1;
  pcm_config_.period_count *= 2;
}

bool MmapPcmDriverOperations::IsReady() const { return pcm_ != nullptr && pcm_is_ready(pcm_); }

int MmapPcmDriverOperations::GetFrameSize() {
  return static_cast<int>(pcm_config_.channels * pcm_format_to_bits(pcm_config_.format) / 8);
}

std::optional<MmapStreamInterface::SharedBuffer> MmapPcmDriverOperations::CreateSharedBuffer() {
  if (pcm_ != nullptr) {
    LOG(ERROR) << __func__ << ": mmap stream has already been opened";
    return std::nullopt;
  }
  // PCM_MONOTONIC puts the pointer's timestamps on CLOCK_MONOTONIC, the clock that GetPosition
  // promises.
  const unsigned flags = PCM_MMAP | PCM_NOIRQ | PCM_MONOTONIC | (is_output_ ? PCM_OUT : PCM_IN);
  pcm_ = pcm_open(static_cast<unsigned>(card_), static_cast<unsigned>(device_), flags, &pcm_config_);
  // pcm_open can return a handle that is not null and yet unusable, so readiness decides. Clearing
  // pcm_ afterwards lets a later call try again.
  if (!IsReady()) {
    LOG(ERROR) << __func__ << ": open pcm failed " << pcm_get_error(pcm_);
    if (pcm_ != nullptr) pcm_close(pcm_);
    pcm_ = nullptr;
    return std::nullopt;
  }
  BufferAllocator allocator;
  exclusive_fd_ = allocator.Alloc(is_output_ ? "aaudio_playback_heap" : "aaudio_capture_heap",
                                  is_output_ ? kPlaybackHeapBytes : kCaptureHeapBytes, 0);
  LOG(INFO) << __func__ << ": exclusive_fd_ " << exclusive_fd_;
  SharedBuffer buffer;
  // Without a DMA-BUF from the heap the client gets the PCM's own descriptor. Either way it
  // receives a duplicate, so closing it leaves the driver's descriptor open.
  if (exclusive_fd_ >= 0) {
    buffer.fd = dup(exclusive_fd_);
    buffer.flags = 1;
  } else {
    buffer.fd = dup(pcm_get_file_descriptor(pcm_));
    buffer.flags = 0;
  }
  const unsigned int frames = pcm_get_buffer_size(pcm_);
  buffer.buffer_size = pcm_frames_to_bytes(pcm_, frames);
  void* area = nullptr;
  unsigned int offset = 0;
  unsigned int available = frames;
  // Only the address of the ring is wanted, so no commit follows. Clearing all of it lets the
  // stream begin with silence instead of leftover samples.
  if (pcm_mmap_begin(pcm_, &area, &offset, &available) == 0 && area != nullptr) {
    memset(area, 0, static_cast<size_t>(buffer.buffer_size));
  }
  buffer.burst_size = pcm_config_.period_size;
  return buffer;
}

bool MmapPcmDriverOperations::Start() {
  if (!IsReady()) {
    LOG(ERROR) << __func__ << ": mmap stream is not opened";
    return false;
  }
  if (pcm_start(pcm_) != 0) return false;
  // Cleared only after a successful start; a failed one goes on reporting the stop position.
  stopped_ = false;
  return true;
}

bool MmapPcmDriverOperations::Stop() {
  if (!IsReady()) {
    LOG(ERROR) << __func__ << ": mmap stream is not opened";
    return false;
  }
  unsigned int hw_ptr = 0;
  timespec timestamp{};
  if (pcm_mmap_get_hw_ptr(pcm_, &hw_ptr, &timestamp) != 0) {
    LOG(ERROR) << __func__ << ": pcm_mmap_get_hw_ptr failed " << pcm_get_error(pcm_);
    return false;
  }
  // The position has to be taken before pcm_stop, because the pointer counts from zero again in
  // the next run.
  int64_t position = 0, time_ns = 0;
  if (GetHardwarePositionInternal(position, time_ns)) {
    // Rounded on the hardware frames: the latency is taken off when the
    // position is reported, before the stop and after the restart alike.
    const int64_t buffer = pcm_get_buffer_size(pcm_);
    // Rounds up to whole rings: with a ring of 1920 frames, position 2000 becomes 3919 / 1920 *
    // 1920 = 3840, while exactly 1920 stays. A pointer of 100 in the next run then gives 3940.
    position_before_stop_ = buffer > 0 ? (position + buffer - 1) / buffer * buffer : position;
    time_ns_before_stop_ = time_ns;
    stopped_ = true;
  }
  LOG(INFO) << __func__ << ": position and time_ns before stop " << position_before_stop_ << ", "
            << time_ns_before_stop_;
  return pcm_stop(pcm_) == 0;
}

// At 48000 Hz a latency of 20 ms takes off 960 frames, so 3840 is reported as 2880. If the latency
// then grows to 40 ms, the same 3840 would give 1920, and the stored maximum keeps the answer at
// 2880. Early in playback, when fewer frames have run than the latency covers, the answer is 0.
int64_t MmapPcmDriverOperations::Reported(int64_t hardware_frames) {
  int64_t frames = hardware_frames;
  if (is_output_) {
    frames -= static_cast<int64_t>(pcm_config_.rate) *
              latency_ms_.load(std::memory_order_relaxed) / 1000;
  }
  last_reported_frames_ = std::max({frames, last_reported_frames_, int64_t{0}});
  return last_reported_frames_;
}

bool MmapPcmDriverOperations::GetHardwarePositionInternal(int64_t& frames, int64_t& time_ns) {
  unsigned int hw_ptr = 0;
  timespec timestamp{};
  if (pcm_ == nullptr || pcm_mmap_get_hw_ptr(pcm_, &hw_ptr, &timestamp) != 0) {
    LOG(ERROR) << "GetHardwarePositionInternal: pcm_mmap_get_hw_ptr failed "
               << pcm_get_error(pcm_);
    return false;
  }
  // hw_ptr covers the current run alone; the saved base makes the count continue over restarts.
  const int64_t position = position_before_stop_ + hw_ptr;
  LOG(VERBOSE) << "GetHardwarePositionInternal: hw_ptr " << hw_ptr << ", position_before_stop "
               << position_before_stop_ << ", hardware_pointer " << position;
  time_ns = static_cast<int64_t>(timestamp.tv_sec) * 1000000000LL + timestamp.tv_nsec;
  frames = position;
  return true;
}

bool MmapPcmDriverOperations::GetHardwarePosition(int64_t& frames, int64_t& time_ns) {
  if (stopped_) {
    frames = Reported(position_before_stop_);
    time_ns = time_ns_before_stop_;
    LOG(VERBOSE) << __func__ << ": reports the position " << frames << " and time ns " << time_ns
                 << " before stop";
    return true;
  }
  int64_t hardware_frames = 0;
  if (!GetHardwarePositionInternal(hardware_frames, time_ns)) return false;
  frames = Reported(hardware_frames);
  return true;
}

bool MmapPcmDriverOperations::SetVolume(const std::vector<float>& volumes) {
  if (volumes.empty()) {
    LOG(ERROR) << __func__ << ": gains is empty";
    return false;
  }
  if (is_output_) {
    LOG(INFO) << __func__ << ": mmap playback not support";
    return false;
  }
  if (mixer_ == nullptr) {
    LOG(ERROR) << __func__ << ": mixer_ is nullptr";
    return false;
  }
  if (volumes.size() > 1) {
    LOG(WARNING) << __func__ << ": size of gains " << volumes.size() << ", only use the first gain";
  }
  const float gain = volumes[0];
  // Kept before the mixer is asked, so GetVolume answers the last requested gain even if setting
  // the control fails.
  input_gain_ = gain;
  int db = 0;
  // The limit matches the floor: 20 * log10(1e-15) is -300 dB. It also keeps zero and negative
  // gains away from the logarithm.
  if (std::isnan(gain) || gain <= 1e-15f) {
    // NaN has no level: mute rather than convert an undefined value.
    db = -300;
  } else if (gain >= 1.0f) {
    db = 0;
  } else {
    // The cast cuts toward zero, so a gain of 0.5, about -6.02 dB, is set as -6.
    db = static_cast<int>(20 * std::log10(gain));
  }
  LOG(INFO) << __func__ << ": set gain " << db;
  return mixer_->SetIntegerValue(kMmapRecordGain, db);
}

std::vector<float> MmapPcmDriverOperations::GetVolume() {
  if (is_output_) return {};
  return {input_gain_.load()};
}

std::string MmapPcmDriverOperations::ToYaml() {
  utils::YamlMapping yaml;
  yaml.Put("Device index", device_);
  yaml.Put("Is output", is_output_);
  yaml.Put("Exclusive fd", exclusive_fd_);
  yaml.Put("Input gain", input_gain_.load());
  yaml.Put("Position before stop", static_cast<long long>(position_before_stop_.load()));
  yaml.Put("Time ns before stop", static_cast<long long>(time_ns_before_stop_.load()));
  return yaml.ToString();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
