/*
 * Turns the DSP's decoded-stream reference into a waveform history and level measurements.
 * SetParameters stores the block and, when enable changes, runs SetUp then StartThread, or
 * StopThread then TearDown. ThreadLoop reads stereo float frames; ProcessBlockLocked measures them
 * and adds one mono byte per frame to the ring, from which GetSamples answers. data_mutex_ guards
 * the ring, parameters and measurements, and thread_mutex_ the start and stop flags; fd_ and
 * set_up_ have no lock and rest on the order of calls.
 */
#include "audio/hal/aidl/effect/visualizer_processor.h"

#include <android-base/logging.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

namespace {

constexpr uint8_t kSilence = 128;
constexpr size_t kFrameBytes = 2 * sizeof(float);
constexpr auto kRetryDelay = std::chrono::milliseconds(10);
constexpr char kThreadName[] = "visualizer-processing";

// Hundredths of a decibel: 0.5 gives -602.06, cut towards zero to -602. The value must be above 0.
int32_t Millibels(double value) { return static_cast<int32_t>(2000 * std::log10(value)); }

}  // namespace

VisualizerProcessor::VisualizerProcessor(utils::mixer::Mixer& mixer) : mixer_(mixer) {
  ring_.fill(kSilence);
}

VisualizerProcessor::~VisualizerProcessor() {
  if (set_up_) {
    // The reader uses fd_ without a lock, so it must have ended before TearDown closes it.
    StopThread();
    TearDown();
  }
}

bool VisualizerProcessor::IsParameterChanged(const void* block) {
  std::lock_guard lock(data_mutex_);
  return std::memcmp(block, &parameters_, sizeof(parameters_)) != 0;
}

bool VisualizerProcessor::SetParameters(const void* block) {
  VisualizerBlock parameters;
  std::memcpy(&parameters, block, sizeof(parameters));
  if (parameters.latency_ms > kMaxLatencyMs) {
    LOG(INFO) << __func__ << ": latency(" << parameters.latency_ms << ") greater than supported ("
              << kMaxLatencyMs << ")";
    parameters.latency_ms = kMaxLatencyMs;
  }
  {
    std::lock_guard lock(data_mutex_);
    parameters_ = parameters;
  }
  // data_mutex_ is free here because StopThread joins the reader, which takes that mutex for its
  // blocks; holding it could deadlock.
  if (parameters.enable == 0 && set_up_) {
    StopThread();
    TearDown();
    set_up_ = false;
  } else if (parameters.enable != 0 && !set_up_) {
    LOG(INFO) << __func__ << ": enable VisualizerProcessor";
    SetUp();
    {
      std::lock_guard lock(data_mutex_);
      ring_.fill(kSilence);
      write_index_ = 0;
      latency_bytes_ = 0;
    }
    StartThread();
    // Set even if SetUp could not open the device: the reader then keeps retrying, and disabling
    // still has a thread to stop.
    set_up_ = true;
  }
  std::lock_guard lock(data_mutex_);
  // One byte per frame at 48 kHz makes 48 bytes a millisecond. The top latency of 1000 ms is 48000
  // bytes, which with 1024 captured still fits the ring of 65536.
  latency_bytes_ = std::max(parameters.latency_ms, 0) * 48;
  return true;
}

std::vector<uint8_t> VisualizerProcessor::GetSamples() {
  std::lock_guard lock(data_mutex_);
  const size_t count = static_cast<size_t>(
      std::clamp<int32_t>(parameters_.capture_samples, 0, static_cast<int32_t>(kRingSize)));
  // With write_index_ 100, 4800 latency bytes and 128 samples, start is -4828 and wraps to 60708.
  int64_t start = static_cast<int64_t>(write_index_) - (latency_bytes_ + static_cast<int64_t>(count));
  while (start < 0) start += kRingSize;
  std::vector<uint8_t> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = ring_[(static_cast<size_t>(start) + i) % kRingSize];
  return samples;
}

std::pair<int32_t, int32_t> VisualizerProcessor::GetPeakAndRootMeanSquare() {
  std::lock_guard lock(data_mutex_);
  if (parameters_.measure == 0 || measurements_.empty()) return {kSilenceMb, kSilenceMb};
  double peak = 0;
  double sum = 0;
  for (const auto& [block_peak, mean_square] : measurements_) {
    peak = std::max(peak, block_peak);
    sum += mean_square;
  }
  const double rms = std::sqrt(sum / static_cast<double>(measurements_.size()));
  // log10(0) is minus infinity, which does not fit an int32_t, hence the floor. An rms of 1.6e-5
  // would be about -9591, just above that floor.
  return {peak == 0 ? kSilenceMb : Millibels(peak), rms < 1.6e-5 ? kSilenceMb : Millibels(rms)};
}

void VisualizerProcessor::ProcessBlock(float* samples, size_t frames) {
  std::lock_guard lock(data_mutex_);
  ProcessBlockLocked(samples, frames);
}

void VisualizerProcessor::ProcessBlockLocked(float* samples, size_t frames) {
  // A read that ends inside the first frame gives 0 frames; going on would record 0 / 0, a NaN.
  if (frames == 0) return;
  const size_t count = 2 * frames;
  double peak = 0;
  double sum = 0;
  float max_abs = 0;
  for (size_t i = 0; i < count; ++i) {
    const float magnitude = std::fabs(samples[i]);
    max_abs = std::max(max_abs, magnitude);
    peak = std::max(peak, static_cast<double>(magnitude));
    sum += static_cast<double>(samples[i]) * samples[i];
  }
  measurements_.emplace_back(peak, sum / static_cast<double>(count));
  while (measurements_.size() > kMaxMeasurements) measurements_.pop_front();
  // Levels were recorded above, so normalising changes the waveform only. Each block is scaled by
  // its own maximum: 0.25 gives a scale of 3.96 and a new maximum of 0.99. A block of zeros is
  // left alone, as the division would be by zero.
  if (parameters_.normalize != 0 && max_abs != 0) {
    const float scale = 0.99f / max_abs;
    for (size_t i = 0; i < count; ++i) samples[i] *= scale;
  }
  for (size_t frame = 0; frame < frames; ++frame) {
    const float mono = (samples[2 * frame] + samples[2 * frame + 1]) * 0.5f;
    // A sample of 1.0 would give 256, which a uint8_t cannot hold; the clamp makes it 255.
    const float byte = std::clamp(mono * 128.f + 128.f, 0.f, 255.f);
    ring_[write_index_] = static_cast<uint8_t>(byte);
    write_index_ = (write_index_ + 1) % kRingSize;
  }
}

void VisualizerProcessor::SetUp() {
  LOG(INFO) << __func__ << ": set up visualizer";
  if (!mixer_.SetIntegerValue(kControl, 1)) {
    LOG(ERROR) << __func__ << ": can't enable visualizer";
    return;
  }
  if (fd_ >= 0) {
    LOG(WARNING) << __func__ << ": pcm_fd_ is " << fd_ << ", close it";
    close(fd_);
    fd_ = -1;
  }
  // Reads must not block, because the reader looks at exit_ only between them.
  fd_ = platform::OpenPath(kDevicePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    LOG(ERROR) << __func__ << ": can't open " << kDevicePath << ", error msg " << strerror(errno);
  } else {
    LOG(INFO) << __func__ << ": opened fd = " << fd_;
  }
}

void VisualizerProcessor::TearDown() {
  LOG(INFO) << __func__ << ": tear down visualizer";
  if (fd_ >= 0) {
    LOG(INFO) << __func__ << ": close fd " << fd_;
    close(fd_);
    fd_ = -1;
  }
  if (!mixer_.SetIntegerValue(kControl, 0)) LOG(ERROR) << __func__ << ": can't disable visualizer";
}

void VisualizerProcessor::set_empty_reads_before_silence_for_testing(int reads) {
  std::lock_guard lock(thread_mutex_);
  empty_reads_before_silence_ = reads;
}

void VisualizerProcessor::StartThread() {
  std::unique_lock lock(thread_mutex_);
  if (running_) {
    LOG(ERROR) << __func__ << ": visualizer has been started";
    return;
  }
  LOG(INFO) << __func__ << ": starting visualizer thread";
  exit_ = false;
  thread_ = std::thread(&VisualizerProcessor::ThreadLoop, this);
  cv_.wait(lock, [this]() REQUIRES(thread_mutex_) { return running_; });
  if (pthread_setname_np(thread_.native_handle(), std::string(kThreadName).substr(0, 15).c_str()) !=
      0) {
    LOG(WARNING) << __func__ << ": set thread name (" << kThreadName << ") failed";
  }
  LOG(INFO) << __func__ << ": started visualizer thread";
}

void VisualizerProcessor::StopThread() {
  {
    std::lock_guard lock(thread_mutex_);
    if (!running_) {
      LOG(ERROR) << __func__ << ": visualizer has been stopped";
      return;
    }
    LOG(INFO) << __func__ << ": stopping visualizer thread";
    exit_ = true;
  }
  // Joined without thread_mutex_, since the loop locks it to see exit_. Nothing wakes the loop; it
  // notices at its next pass, after a sleep of kRetryDelay if it was idle.
  thread_.join();
  std::lock_guard lock(thread_mutex_);
  running_ = false;
  LOG(INFO) << __func__ << ": stopped visualizer thread";
}

void VisualizerProcessor::ThreadLoop() {
  int empty_reads_limit;  // empty reads in a row before a block of silence
  {
    std::lock_guard lock(thread_mutex_);
    running_ = true;
    empty_reads_limit = empty_reads_before_silence_;
  }
  cv_.notify_all();
  std::vector<float> buffer(2 * kBlockFrames, 0.f);
  auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
  const size_t capacity = buffer.size() * sizeof(float);
  size_t held = 0;  // bytes of a partial frame from the last read
  // With a limit of 4, four empty reads in a row each sleep 10 ms and the fifth writes the
  // silence.
  int attempts = empty_reads_limit;
  while (true) {
    {
      std::lock_guard lock(thread_mutex_);
      if (exit_) break;
    }
    const ssize_t result = fd_ >= 0 ? read(fd_, bytes + held, capacity - held) : -1;
    // errno is saved before other calls can change it. A result of 0, as from a FIFO without a
    // writer, and EAGAIN both count as empty; other errors reopen the device.
    const int error = fd_ >= 0 ? errno : EBADF;
    if (result <= 0) {
      if (result < 0 && error != EAGAIN) {
        LOG(WARNING) << __func__ << ": failed to read decoded stream, restarting " << result;
        TearDown();
        SetUp();
        // Bytes from the old descriptor must not be joined to those of the new one.
        held = 0;
      }
      if (attempts < 1) {
        std::fill(buffer.begin(), buffer.end(), 0.f);
        held = 0;
        std::lock_guard lock(data_mutex_);
        ProcessBlockLocked(buffer.data(), kBlockFrames);
        attempts = empty_reads_limit;
      } else {
        std::this_thread::sleep_for(kRetryDelay);
        --attempts;
      }
      continue;
    }
    // Only the whole frames read are processed; a partial frame waits for
    // the rest of its bytes.
    const size_t total = held + static_cast<size_t>(result);
    // 804 bytes are 100 frames with 4 bytes left over. held stays below 8, so the next read has
    // room.
    const size_t frames = total / kFrameBytes;
    {
      std::lock_guard lock(data_mutex_);
      ProcessBlockLocked(buffer.data(), frames);
    }
    held = total % kFrameBytes;
    // Moved only after the block is processed, as the move overwrites the start of the buffer.
    std::memmove(bytes, bytes + frames * kFrameBytes, held);
    attempts = empty_reads_limit;
  }
  LOG(INFO) << __func__ << ": visualizer thread stopped";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
