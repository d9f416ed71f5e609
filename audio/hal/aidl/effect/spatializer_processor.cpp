/*
 * Turns queued float audio blocks into stereo through a binaural renderer, or passes six-channel
 * audio on and keeps a DSP supplied with head poses and configuration files. SetCommon fixes the
 * channel layout and resets the renderer for one block size. SetParameters then applies mode and
 * head pose and starts or stops the thread, and ProcessBlockLocked works from the state these two
 * leave behind. Channel layout, mode, playback state and DSP mode arrive in separate calls in no
 * fixed order, so each of them leads to UpdateConfigsLocked, which decides what to send.
 */
#include "audio/hal/aidl/effect/spatializer_processor.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "audio/hal/aidl/binaural/sonm_status.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/resources/resources.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

namespace {

constexpr char kTag[] = "EHal::SpatializerProcessor";
constexpr char kUtilClampProperty[] = "audio.spatializer.effect.util_clamp_min";
constexpr char kPriorityProperty[] = "audio.spatializer.priority";

// The kernel's per-thread scheduling attributes (sched_setattr).
struct SchedAttr {
  uint32_t size;
  uint32_t sched_policy;
  uint64_t sched_flags;
  int32_t sched_nice;
  uint32_t sched_priority;
  uint64_t sched_runtime;
  uint64_t sched_deadline;
  uint64_t sched_period;
  uint32_t sched_util_min;
  uint32_t sched_util_max;
};
constexpr uint64_t kSchedFlagKeepPolicy = 0x08;
constexpr uint64_t kSchedFlagKeepParams = 0x10;
constexpr uint64_t kSchedFlagUtilClampMin = 0x20;

std::string Joined(const float* values, size_t count) {
  std::ostringstream text;
  for (size_t i = 0; i < count; ++i) text << (i > 0 ? ", " : "") << values[i];
  return text.str();
}

}  // namespace

const char* ToString(SpatializationMode mode) {
  switch (mode) {
    case SpatializationMode::kBinaural:
      return "BINAURAL";
    case SpatializationMode::kTransaural:
      return "TRANSAURAL";
  }
  return "UNKNOWN";
}

// Works on the half-angle vector v = r / 2: w is cos|v| and the other three are v * sin|v| / |v|.
// A turn of pi about z gives v = (0, 0, pi/2), hence {0, 0, 0, 1} up to rounding.
std::array<float, 4> RotationVectorToQuaternion(float rx, float ry, float rz) {
  const double vx = rx / 2.0;
  const double vy = ry / 2.0;
  const double vz = rz / 2.0;
  const double t = vx * vx + vy * vy + vz * vz;
  double w;
  double s;
  // t is |v| squared. Near zero the division by the angle would break down, so the first Taylor
  // terms of cos(x) and sin(x)/x stand in; a zero vector gives exactly {1, 0, 0, 0}.
  if (t <= 1e-5) {
    w = 1 - t / 2;
    s = 1 - t / 6;
  } else {
    const double angle = std::sqrt(t);
    w = std::cos(angle);
    s = std::sin(angle) / angle;
  }
  double q[4] = {w, s * vx, s * vy, s * vz};
  const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // The truncated series leaves the length slightly off 1, so the result is scaled back to a unit
  // quaternion.
  if (norm > 0) {
    for (double& c : q) c /= norm;
  }
  return {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]),
          static_cast<float>(q[3])};
}

// The transaural mode wins over the channel count, so mode 1 with two track channels still gives
// preset 1. A mode value outside the enum is handled like binaural.
sonm::BinauralPresetID SpatializerProcessor::PresetFor(const SpatializerParameter& parameters) {
  if (parameters.mode == static_cast<int32_t>(SpatializationMode::kTransaural)) {
    return sonm::kBinauralPreset1;
  }
  return parameters.max_track_channels == 2 ? sonm::kBinauralPreset2 : sonm::kBinauralPreset0;
}

SpatializerProcessor::SpatializerProcessor(utils::ukt::UktTuningCommands& tuning)
    : QueueProcessor("spatializer-processor", "StatusEventFlag invalid"), tuning_(tuning) {}

// Processing has to stop while this object is still whole: the thread's work runs through
// overrides and members that no longer exist once the base destructor is reached.
SpatializerProcessor::~SpatializerProcessor() { StopProcessing(); }

// Succeeds even when no renderer could be created; the methods that need binaural_ test it for
// null themselves.
bool SpatializerProcessor::Initialize() {
  std::lock_guard lock(mutex_);
  binaural_ = sonm::CreateBinauralProcessor();
  library_version_ = sonm::GetLibraryVersionString();
  return true;
}

// A bytewise comparison, so block must hold at least 60 readable bytes. The struct has fifteen
// 4-byte fields and no padding that could differ by chance. Floats compare by their bits: 0.0 and
// -0.0 count as a change.
bool SpatializerProcessor::IsParameterChanged(const void* block) {
  std::lock_guard lock(mutex_);
  return std::memcmp(block, &parameters_, sizeof(parameters_)) != 0;
}

// Applies the differences between the new block and parameters_, then stores the block and brings
// the thread in line with its enabled field. A thread that fails to start still yields true;
// thread_running_ stays false, so a later call with enabled set tries again.
bool SpatializerProcessor::SetParameters(const void* block) {
  std::lock_guard lock(mutex_);
  if (binaural_ == nullptr) {
    LOG(WARNING) << __func__ << ": no binaural processor";
    return false;
  }
  if (!HasContextLocked()) {
    LOG(WARNING) << __func__ << ": processor is not reset";
    return false;
  }
  SpatializerParameter parameters;
  std::memcpy(&parameters, block, sizeof(parameters));
  if (parameters.mode != parameters_.mode ||
      parameters.max_track_channels != parameters_.max_track_channels) {
    // These two fields are stored ahead of the rest because UpdateConfigsLocked and PresetFor read
    // them from parameters_. The old head pose must stay there until it has been compared below.
    parameters_.mode = parameters.mode;
    parameters_.max_track_channels = parameters.max_track_channels;
    UpdateConfigsLocked();
    // Without a successful Reset the preset is not pushed here; SetCommon chooses it from the
    // stored parameters once its Reset succeeds.
    if (active_) {
      const auto preset = PresetFor(parameters_);
      LOG(INFO) << __func__ << ": parameter mode " << parameters_.mode << ", preset " << preset;
      binaural_->SetPreset(preset);
    }
  }
  // Compares the rotation vector alone, 12 bytes from element 3; a change in elements 0 to 2 sends
  // nothing. The stored pose starts as zeros, so a first block with a zero rotation is not
  // forwarded either.
  if (std::memcmp(&parameters.head_pose[3], &parameters_.head_pose[3], 3 * sizeof(float)) != 0) {
    const auto q = RotationVectorToQuaternion(parameters.head_pose[3], parameters.head_pose[4],
                                              parameters.head_pose[5]);
    ++received_head_tracking_count_;
    if (has_offload_spatializer_) SetHeadOrientationToUkt(q);
    if (active_) binaural_->SetHeadOrientation(q[0], q[1], q[2], q[3]);
    LOG(VERBOSE) << __func__ << ": quaternion = [" << Joined(q.data(), 4) << "]";
  }
  parameters_ = parameters;
  if (parameters_.enabled == 0 && thread_running_) {
    StopProcessingLocked();
    thread_running_ = false;
    // Scheduling belongs to a thread, so the next one started must go through BeforeWait's setup
    // again.
    priority_set_ = false;
    LOG(INFO) << __func__ << ": processing thread stopped";
  } else if (parameters_.enabled != 0 && !thread_running_) {
    if (StartProcessingLocked()) {
      thread_running_ = true;
      LOG(INFO) << __func__ << ": processing thread started";
    } else {
      LOG(ERROR) << __func__ << ": failed to start spatializer thread";
    }
  }
  return true;
}

// Must run again whenever the format changes, since the scratch size, the renderer's block size
// and the routing flag are derived here. A failed renderer Reset is not reported as false: audio
// then falls back to a plain copy of the front channels.
bool SpatializerProcessor::SetCommon(const Parameter::Common& common) {
  std::lock_guard lock(mutex_);
  UpdateContextLocked(common);
  input_channels_ = ChannelCount(common.input.base.channelMask);
  output_channels_ = ChannelCount(common.output.base.channelMask);
  if (output_channels_ != 2 && output_channels_ != 6) {
    LOG(ERROR) << __func__ << ": unsupported output channel count " << output_channels_;
    return false;
  }
  has_offload_spatializer_ = output_channels_ == 6;
  LOG(INFO) << __func__ << ": input channel = " << input_channels_
            << ", output channel = " << output_channels_ << ", has offload spatializer "
            << (has_offload_spatializer_ ? "true" : "false");
  // The routing and the DSP mode may have arrived before the output layout.
  UpdateConfigsLocked();
  // The offload path copies its input and needs neither scratch space nor a renderer Reset.
  if (has_offload_spatializer_ || binaural_ == nullptr) return true;

  util_clamp_min_ = android::base::GetIntProperty(kUtilClampProperty, 0);
  const int rate = common.input.base.sampleRate;
  const int frames = static_cast<int>(common.input.frameCount);
  // Two floats per frame for the crossfade, 960 for a 480-frame block. Sizing it here keeps
  // allocation out of the audio path, and the max stops a negative count from becoming a huge
  // size_t.
  scratch_.assign(2 * static_cast<size_t>(std::max(frames, 0)), 0.f);
  LOG(INFO) << __func__ << ": input channel = " << input_channels_ << ", sample rate = " << rate
            << ", frame count = " << frames << ", output channel = " << output_channels_;
  const int result = binaural_->Reset(rate, input_channels_, frames);
  active_ = result == sonm::kSonmSuccess;
  // ProcessBlockLocked hands the renderer blocks of exactly this many frames.
  block_frames_ = active_ ? frames : 0;
  if (active_) {
    // Chosen again after each successful Reset, which also picks up a mode that arrived while the
    // renderer was inactive.
    const auto preset = PresetFor(parameters_);
    LOG(INFO) << __func__ << ": parameter mode " << parameters_.mode << ", preset " << preset;
    binaural_->SetPreset(preset);
  } else {
    LOG(WARNING) << __func__ << ": failed to reset, result = " << result << ", sample rate = " << rate
                 << ", input channel = " << input_channels_ << ", frame count = " << frames;
  }
  return true;
}

void SpatializerProcessor::OnSpatializerOffloadPlaybackStatusChanged(bool active) {
  std::lock_guard lock(mutex_);
  playback_active_ = active;
  UpdateConfigsLocked();
}

void SpatializerProcessor::OnDspModeChanged(audio::tuner::DspMode mode) {
  std::lock_guard lock(mutex_);
  library_loaded_ = mode == audio::tuner::DspMode::kAmbient || mode == audio::tuner::DspMode::kRecord;
  UpdateConfigsLocked();
}

// Brings the DSP's files in line with the current state; safe to call repeatedly, as nothing is
// resent while the state holds. Once a condition drops out, the record of what was sent is
// cleared, so the next activation starts with the base file again. Nothing retries by itself: a
// failed transfer is attempted again at the next call.
void SpatializerProcessor::UpdateConfigsLocked() {
  LOG(INFO) << __func__ << ": spatializer playback enable " << playback_active_
            << ", has offload spatializer " << has_offload_spatializer_ << ", library loaded "
            << library_loaded_;
  if (!playback_active_ || !has_offload_spatializer_ || !library_loaded_) {
    base_config_sent_ = false;
    mode_config_sent_ = false;
    current_config_.reset();
    return;
  }
  if (!base_config_sent_) {
    base_config_sent_ = SetConfigToUkt("base");
    // The mode file goes out only on top of a base file that was accepted.
    if (!base_config_sent_) return;
  }
  std::string file;
  if (parameters_.mode == static_cast<int32_t>(SpatializationMode::kBinaural)) {
    file = parameters_.max_track_channels == 2 ? "mode_2_ch" : "mode_6_ch";
  } else {
    file = "mode_xaural";
  }
  // An empty optional equals no string, so after a reset or a failed send the file is sent. Going
  // from 2 to 6 binaural track channels changes mode_2_ch to mode_6_ch and sends that file without
  // repeating the base.
  if (current_config_ == file) return;
  mode_config_sent_ = SetConfigToUkt(file);
  if (mode_config_sent_) {
    current_config_ = file;
  } else {
    current_config_.reset();
  }
}

// Reads the whole file into memory and hands it to the DSP in one bulk call. True means that call
// succeeded, which the caller records as sent.
bool SpatializerProcessor::SetConfigToUkt(const std::string& name) {
  const std::string path = utils::Resources::GetFilePath("spatializer", name);
  // An empty path becomes -1 so that a missing resource and a failed open share one error branch.
  const int fd = path.empty() ? -1 : platform::OpenPath(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    LOG(ERROR) << __func__ << ": " << (path.empty() ? name : path) << " not found";
    return false;
  }
  struct stat st {};
  std::vector<uint8_t> bytes;
  bool ok = fstat(fd, &st) == 0;
  // The limit itself is excluded: 16383 bytes pass, 16384 do not.
  if (ok && static_cast<uint64_t>(st.st_size) >= kMaxConfigSize) {
    LOG(ERROR) << __func__ << ": file size (" << st.st_size << ") is larger than "
               << kMaxConfigSize;
    ok = false;
  }
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // One read may return less than asked, so this continues until the buffer is full, the file
    // ends or a read fails. Cutting the buffer to done keeps unread zero bytes out of the
    // transfer.
    while (done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    LOG(INFO) << __func__ << ": read " << done << "-byte config";
  }
  close(fd);
  if (!ok) return false;
  if (!tuning_.SetParameterBulk(kConfigAddress, bytes.data(), bytes.size())) {
    LOG(WARNING) << __func__ << ": failed to send " << name << " config";
    return false;
  }
  LOG(INFO) << __func__ << ": set " << name << " config complete";
  return true;
}

// Sends one 20-byte record: the 4-byte magic, then w, x, y and z as native floats. The device is
// opened and closed for each pose, non-blocking because the caller holds the mutex that audio
// processing needs too.
void SpatializerProcessor::SetHeadOrientationToUkt(const std::array<float, 4>& q) {
  const int fd = platform::OpenPath(kHeadPosePath, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ++send_error_count_;
    return;
  }
  uint8_t record[20];
  std::memcpy(record, &kHeadPoseMagic, 4);
  std::memcpy(record + 4, q.data(), 16);
  const ssize_t result = write(fd, record, sizeof(record));
  // A short write counts as an error just like -1.
  if (result == static_cast<ssize_t>(sizeof(record))) {
    ++sent_count_;
  } else {
    LOG(WARNING) << __func__ << ": write_result = " << result;
    ++send_error_count_;
  }
  close(fd);
}

// Sets the scheduling of the calling thread, which is what pid 0 means, so it has to run on the
// processing thread. A property value outside 1 to 3 leaves the scheduler alone. The flag is set
// even after a failure, so there is one attempt for each thread start.
void SpatializerProcessor::BeforeWait() {
  std::lock_guard lock(mutex_);
  if (priority_set_) return;
  const int priority = android::base::GetIntProperty(kPriorityProperty, 1);
  if (priority >= 1 && priority <= 3) {
    sched_param param{};
    param.sched_priority = priority;
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) {
      LOG(WARNING) << "SetSpatializerPriority: failed to set FIFO scheduler and priority";
    }
  }
  priority_set_ = true;
}

void SpatializerProcessor::SetUtilClampMinimum(int32_t minimum) {
  SchedAttr attr{};
  attr.size = sizeof(attr);
  // The two keep flags leave policy and priority as they are; without them this call would replace
  // the FIFO setting made in BeforeWait.
  attr.sched_flags = kSchedFlagKeepPolicy | kSchedFlagKeepParams | kSchedFlagUtilClampMin;
  attr.sched_util_min = static_cast<uint32_t>(std::max(minimum, 0));
  util_clamp_set_ = syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

void SpatializerProcessor::CopyFrontPairLocked(const float* input, float* output, size_t frames) {
  // Channels 0 and 1 of each input frame. In place, wider frames are copied
  // forwards; a mono frame is doubled, so those go backwards.
  const size_t stride = static_cast<size_t>(std::max(input_channels_, 1));
  if (stride == 1) {
    // With two frames, frame 1 fills slots 2 and 3 before frame 0 fills 0 and 1. Going forwards,
    // frame 0 would overwrite input[1] before it was read.
    for (size_t i = frames; i-- > 0;) {
      const float mono = input[i];
      output[2 * i] = mono;
      output[2 * i + 1] = mono;
    }
    return;
  }
  for (size_t i = 0; i < frames; ++i) {
    const float left = input[i * stride];
    const float right = input[i * stride + 1];
    output[2 * i] = left;
    output[2 * i + 1] = right;
  }
}

// Produces the unspatialized stereo signal, into output or into the crossfade's scratch buffer.
// The utilization floor applies to the calling thread, so this belongs on the processing thread.
void SpatializerProcessor::SoftwareBypassLocked(const float* input, float* output, int frames,
                                                bool multichannel) {
  if (multichannel) {
    SetUtilClampMinimum(util_clamp_min_);
    binaural_->StereoDownmix(input, output, frames);
  } else {
    // Removes the floor that an earlier downmix block may have requested.
    SetUtilClampMinimum(0);
    util_clamp_set_ = false;
    CopyFrontPairLocked(input, output, static_cast<size_t>(frames));
  }
}

// Handles one block under the mutex and reports consumed and produced as float counts, not frames.
// For 5.1 to stereo, 2880 samples make 480 frames: 2880 consumed, 960 produced.
QueueProcessor::IEffect::Status SpatializerProcessor::ProcessBlockLocked(float* input,
                                                                         float* output,
                                                                         size_t samples) {
  if (binaural_ == nullptr) return {-4, 0, 0};
  size_t frames = input_channels_ > 0 ? samples / static_cast<size_t>(input_channels_) : 0;
  // The output is written over the input: never more floats than were read,
  // and the stereo paths write two per frame.
  frames = std::min(frames, samples / static_cast<size_t>(std::max(output_channels_, 2)));
  const size_t consumed = frames * static_cast<size_t>(std::max(input_channels_, 0));
  const size_t produced = frames * static_cast<size_t>(output_channels_);
  if (has_offload_spatializer_) {
    LOG(VERBOSE) << __func__ << ": offload spatializer, copy in to out.";
    // memmove, because the two buffers may overlap without being equal.
    if (output != input) std::memmove(output, input, produced * sizeof(float));
  } else if (active_ && static_cast<int>(frames) == block_frames_) {
    const bool bypass = parameters_.should_spatialize == 0;
    const bool multichannel = parameters_.max_track_channels != 2;
    const int n = static_cast<int>(frames);
    // The mode is unchanged since the last rendered block, so a single path suffices.
    if (bypass == was_bypassed_) {
      if (bypass) {
        SoftwareBypassLocked(input, output, n, multichannel);
      } else {
        binaural_->ProcessBlock(input, output, n);
      }
    } else {
      LOG(INFO) << __func__ << ": do cross fading";
      // The bypass signal goes to scratch first: rendering into output may overwrite the input it
      // is made from.
      SoftwareBypassLocked(input, scratch_.data(), n, multichannel);
      binaural_->ProcessBlock(input, output, n);
      for (size_t i = 0; i < frames; ++i) {
        // g is the weight of the bypass signal. Entering bypass with 480 frames, it is 0 at frame
        // 0, 0.5 at frame 240 and about 0.998 at frame 479; leaving bypass runs the other way. The
        // following block then uses the new path alone.
        const float ramp = static_cast<float>(i) / static_cast<float>(frames);
        const float g = bypass ? ramp : 1.f - ramp;
        output[2 * i] = scratch_[2 * i] * g + output[2 * i] * (1.f - g);
        output[2 * i + 1] = scratch_[2 * i + 1] * g + output[2 * i + 1] * (1.f - g);
      }
      // Updated after a completed fade, so switching back and forth between two blocks causes
      // none. It starts as false, hence a first block that asks for bypass fades in from the
      // rendered signal.
      was_bypassed_ = bypass;
    }
  } else if (active_) {
    // The renderer takes whole blocks of the frame count it was reset with.
    LOG(WARNING) << __func__ << ": " << frames << " frames, not a block of " << block_frames_
                 << "; silence";
    // The block still counts as consumed, so the input keeps moving while the output is silent.
    std::fill(output, output + produced, 0.f);
  } else {
    LOG(WARNING) << __func__ << ": processor is not reset, copy the data form in to out";
    CopyFrontPairLocked(input, output, frames);
  }
  return {0, static_cast<int32_t>(consumed), static_cast<int32_t>(produced)};
}

// Takes the mutex, so it waits for a block or file transfer in progress. The sent and error counts
// appear for offload alone, since SetHeadOrientationToUkt is not called otherwise.
void SpatializerProcessor::Dump(const utils::dumpsys::DumpsysInfo& info) {
  using utils::dumpsys::Dumpsys;
  std::lock_guard lock(mutex_);
  Dumpsys(info, kTag) << "Spatializer processor:";
  const auto deeper = info.Deeper();
  Dumpsys(deeper, kTag) << "Processor: " << (binaural_ != nullptr ? "created" : "no processor");
  Dumpsys(deeper, kTag) << "Version: " << library_version_;
  Dumpsys(deeper, kTag) << "Bypassed: " << was_bypassed_;
  Dumpsys(deeper, kTag) << "Input channel: " << input_channels_;
  Dumpsys(deeper, kTag) << "Output channel: " << output_channels_;
  Dumpsys(deeper, kTag) << "Has offloaded spatializer: " << has_offload_spatializer_;
  Dumpsys(deeper, kTag) << "Received head tracking count: " << received_head_tracking_count_;
  if (has_offload_spatializer_) {
    Dumpsys(deeper, kTag) << "Sent head tracking to UkT count: " << sent_count_;
    Dumpsys(deeper, kTag) << "Sent head tracking to UkT error count: " << send_error_count_;
  }
  Dumpsys(deeper, kTag) << "Configs:";
  const auto configs = deeper.Deeper();
  Dumpsys(configs, kTag) << "Base config sent: " << base_config_sent_;
  Dumpsys(configs, kTag) << "Mode config sent: " << mode_config_sent_;
  Dumpsys(configs, kTag) << "Mode config file: " << current_config_.value_or("(null)");
  Dumpsys(deeper, kTag) << "Util clamp min: " << util_clamp_min_;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
