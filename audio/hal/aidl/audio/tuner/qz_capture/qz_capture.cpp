// Turns route, posture, zoom and DSP events into DSP writes and listener calls. UpdateTuning and
// OnSpatialCaptureChanged lead to RunTuningPass, which walks the active routes: FindTuningId
// chooses an id, the parser yields the blobs of that id, and the adapter writes them before the
// listeners receive tuning_config_. The rotation and camera setters only store values that the
// next pass reads, while SetZoom writes the field dimension and notifies without a pass.
// RunTuningPass and the helpers it calls expect their caller to hold the mutex.
#define LOG_TAG "AHal::QzCapture"

#include "audio/hal/aidl/audio/tuner/qz_capture/qz_capture.h"

#include <android-base/logging.h>
#include <android-base/unique_fd.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

#include "audio/hal/aidl/utils/dumpsys/yaml.h"
#include "audio/hal/aidl/utils/resources/resources.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::qz_capture {

namespace {

using ::aidl::android::media::audio::common::AudioSource;
using ::aidl::android::media::audio::common::MicrophoneDynamicInfo;
using Type = MicrophoneDynamicInfoMap::Type;

constexpr char kPrimaryCapture[] = "primary-capture";
constexpr char kMicrophones[] = "microphones";
constexpr char kBackMicrophones[] = "back-microphones";
// Larger counts are cut to this before the id lookup: a camcorder route with 5 channels is tuned
// as one with 3 and gets id 70.
constexpr int32_t kMaxChannelCount = 3;

bool IsBuiltInMicrophones(const std::string& device) {
  return device == kMicrophones || device == kBackMicrophones;
}

const char* CameraTypeToString(CameraType type) {
  switch (type) {
    case CameraType::kFront: return "Front";
    case CameraType::kBack: return "Back";
    default: return "Unknown";
  }
}

std::string MicrophonesToString(const std::vector<MicrophoneDynamicInfo>& microphones) {
  std::string text;
  for (const auto& info : microphones) text += info.toString();
  return text;
}

}  // namespace

QzCapture::QzCapture(std::unique_ptr<CaptureTuningAdapter<TuningPackage>> adapter)
    : adapter_(std::move(adapter)) {
  active_microphones_.reserve(4);
  LoadTuningFile();
}

// Runs from the constructor, before another thread can reach the object, so it takes no lock. A
// file that cannot be opened or fully read leaves the parser without entries, and the tuner goes
// on working with nothing to write.
void QzCapture::LoadTuningFile() {
  const std::string path = utils::Resources::GetFilePath(kTuningFolder, kTuningFile);
  android::base::unique_fd fd(path.empty() ? -1
                                           : platform::OpenPath(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    LOG(ERROR) << __func__ << ": failed to open tuning file:" << kTuningFile;
    return;
  }
  const off_t size = lseek(fd.get(), 0, SEEK_END);
  if (size <= 0 || lseek(fd.get(), 0, SEEK_SET) != 0) return;
  std::vector<uint8_t> buffer(static_cast<size_t>(size), 0);
  size_t done = 0;
  while (done < buffer.size()) {
    // A read interrupted by a signal is repeated by the macro. A read may also deliver fewer bytes
    // than asked for, so the loop continues at `done` until the buffer is full, the file ends or
    // an error occurs.
    const ssize_t n = TEMP_FAILURE_RETRY(read(fd.get(), buffer.data() + done, buffer.size() - done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done != buffer.size()) return;  // a short read parses nothing
  // Parsing works on the member's storage because later passes still use the entries. Replacing or
  // resizing the buffer afterwards would leave them dangling.
  tuning_buffer_ = std::move(buffer);
  // Starting at 0 makes a version that the parser never sets count as a mismatch too. A mismatch
  // is only logged, and the parsed entries stay in use.
  uint32_t version = 0;
  parser_.ParseTuningBuffer(tuning_buffer_.data(), tuning_buffer_.size(), &version);
  if (version != kTuningFileVersion) {
    LOG(WARNING) << __func__ << ": incorrect version of tuning file";
  }
}

// The source is tested before the use case. UNPROCESSED with 2 channels gives kUnprocessedDual
// whatever the use case, but with 4 channels it falls through, so "voip-capture" on
// "back-microphones" gives kVoiceSpeaker. Only the immutable map is read, so no lock is needed.
std::vector<MicrophoneDynamicInfo> QzCapture::GetMicrophoneDynamicInfo(
    int32_t channel_count, AudioSource source, const std::string& device,
    const std::string& use_case) const {
  if (!IsBuiltInMicrophones(device)) return {};
  const bool back = device == kBackMicrophones;
  Type type;
  if (source == AudioSource::CAMCORDER) {
    type = Type::kCamcorder;
  } else if (source == AudioSource::VOICE_RECOGNITION) {
    type = Type::kVoiceRecognition;
  } else if (source == AudioSource::UNPROCESSED && channel_count >= 1 && channel_count <= 3) {
    type = channel_count == 1   ? Type::kUnprocessed
           : channel_count == 2 ? Type::kUnprocessedDual
                                : Type::kUnprocessedTriple;
  } else if (use_case == "voip-capture" || use_case == "voip-gsenet-capture" ||
             use_case == "voice-call-uplink") {
    type = back ? Type::kVoiceSpeaker : Type::kVoiceHandset;
  } else {
    type = back ? Type::kMediaSpeaker : Type::kMediaHandset;
  }
  return microphone_map_.Get(type);
}

std::optional<int32_t> QzCapture::FindTuningId(const CaptureRouteConfig& route,
                                               int32_t channel_count, ScreenRotation rotation,
                                               CameraType camera) {
  // MIC is settled before the use case is looked at, and it depends on neither rotation nor
  // camera. "back-microphones" has no id for this source.
  if (route.source == AudioSource::MIC) {
    if (route.device == kMicrophones && channel_count >= 1 && channel_count <= 3) {
      // 1, 2 and 3 channels give 62, 63 and 64.
      return 61 + channel_count;
    }
    return std::nullopt;
  }
  if (route.use_case != kPrimaryCapture || !IsBuiltInMicrophones(route.device)) {
    return std::nullopt;
  }
  if (route.source == AudioSource::VOICE_RECOGNITION) return 77;
  if (route.source != AudioSource::CAMCORDER) return std::nullopt;
  // One or three camcorder channels share a single id in every posture and for every camera, even
  // kUnknown. Only two channels need the camera and the rotation below.
  if (channel_count == 1 || channel_count == 3) return 70;
  if (channel_count != 2 || camera == CameraType::kUnknown) return std::nullopt;
  const bool front = camera == CameraType::kFront;
  // Both upright positions share an id, while the two sideways ones differ: the back camera gives
  // 72 at 0 and 180 degrees, 70 at 90 and 71 at 270.
  switch (rotation) {
    case ScreenRotation::DEG_0:
    case ScreenRotation::DEG_180:
      return front ? 75 : 72;
    case ScreenRotation::DEG_90:
      return front ? 73 : 70;
    case ScreenRotation::DEG_270:
      return front ? 74 : 71;
  }
  return std::nullopt;
}

void QzCapture::UpdateTuning(const std::vector<CaptureRouteConfig>& removed,
                             const std::vector<CaptureRouteConfig>& added) {
  std::lock_guard lock(mutex_);
  for (const CaptureRouteConfig& config : removed) {
    if (config.use_case != kPrimaryCapture) continue;
    // Matching is by use case alone, so removing one "primary-capture" route drops all of them,
    // whatever their source or device.
    std::erase_if(active_route_configs_, [&](const CaptureRouteConfig& active) {
      return active.use_case == config.use_case;
    });
  }
  // The list is rebuilt from `added` on each call, so an update that only removes routes leaves it
  // empty.
  active_microphones_.clear();
  for (const CaptureRouteConfig& config : added) {
    auto microphones =
        GetMicrophoneDynamicInfo(config.channel_count, config.source, config.device, config.use_case);
    // The first added route with a non-empty list wins, and later ones do not replace it. Routes
    // of other use cases count here too, although they are not tuned.
    if (!microphones.empty() && active_microphones_.empty()) {
      active_microphones_ = std::move(microphones);
    }
    if (!active_microphones_.empty()) {
      LOG(DEBUG) << __func__ << ": update mic dynamic info: "
                 << MicrophonesToString(active_microphones_);
    }
    if (config.use_case == kPrimaryCapture) active_route_configs_.push_back(config);
  }
  // With no route left the reported tuning goes back to its defaults, and the listeners are not
  // called.
  if (active_route_configs_.empty()) {
    tuning_config_ = {};
    return;
  }
  RunTuningPass();
}

void QzCapture::RunTuningPass() {
  for (const CaptureRouteConfig& route : active_route_configs_) {
    // Comes before the blobs of the route, and is sent even when no tuning id is found for it.
    if (route.source == AudioSource::CAMCORDER) WriteMicrophoneFieldDimension();
    if (spatial_capture_enabled_) {
      int32_t count = route.channel_count;
      if (count > kMaxChannelCount) {
        LOG(DEBUG) << __func__ << ": replace mic count to supported maximum count from " << count
                   << " to " << kMaxChannelCount;
        count = kMaxChannelCount;
      }
      if (count < 0) {
        LOG(ERROR) << __func__ << ": invalid channel count " << count;
      } else {
        // Stored before the lookup, so the listeners see the new count even when no id is found.
        // The id and file value then remain those of the last successful route.
        tuning_config_.channel_count = count;
        const std::optional<int32_t> id =
            FindTuningId(route, count, screen_rotation_, camera_type_);
        if (!id.has_value()) {
          LOG(WARNING) << __func__ << ": failed to find tuning data, source:"
                       << ::aidl::android::media::audio::common::toString(route.source)
                       << ", device:" << route.device << ", use case:" << route.use_case
                       << ", channel count:" << count
                       << ", rotation:" << ::aidl::android::hardware::audio::core::toString(
                                               screen_rotation_)
                       << ", camera type:" << CameraTypeToString(camera_type_);
        } else {
          LOG(DEBUG) << __func__ << ": send tuning id " << *id;
          for (const auto& entry : parser_.GetTuningDataVector(
                   static_cast<uint32_t>(*id),
                   ::zorbel::audio_utils::OstrevanConfigParser::kCaptureTuningType)) {
            LOG(DEBUG) << __func__ << ": block " << int{entry.block_id} << " component "
                       << int{entry.component_id} << " sz " << entry.size;
            if (adapter_ == nullptr ||
                !adapter_->WriteTuningBuffer({entry.block_id, entry.component_id}, entry.data,
                                             entry.size)) {
              LOG(WARNING) << __func__ << ": Failed to send tuning data for block id:"
                           << int{entry.block_id} << ",component id :" << int{entry.component_id};
              // Ends the whole pass: the remaining routes are not visited, the listeners are not
              // called for this one, and tuning_id keeps its previous value. Blobs already written
              // are not taken back.
              return;
            }
          }
          // Reached once every blob was accepted, which includes an id that has no blobs at all.
          tuning_config_.tuning_id = *id;
          tuning_config_.tuning_file = static_cast<int64_t>(parser_.tuning_file_value());
        }
      }
    }
    // Called once per route rather than once per pass, also when spatial capture is off and
    // nothing was written.
    NotifyListeners();
  }
}

// A listener must not call back into a locking method such as GetZoom, because the mutex is held
// here and std::mutex is not recursive. The pointers are not owned, so each listener has to stay
// alive while it is registered.
void QzCapture::NotifyListeners() {
  for (CaptureTunerListener* listener : listeners_) listener->OnTuningChanged(tuning_config_);
}

void QzCapture::WriteMicrophoneFieldDimension() {
  if (adapter_ == nullptr || !spatial_capture_enabled_) return;
  LOG(DEBUG) << __func__ << ": with zoom " << zoom_;
  if (!adapter_->WriteMicrophoneFieldDimension(zoom_)) {
    LOG(ERROR) << __func__ << ": update zoom failed.";
  }
}

// Starts no pass itself; the rotation takes effect when RunTuningPass next looks up an id.
void QzCapture::UpdateScreenOrientation(ScreenRotation rotation) {
  std::lock_guard lock(mutex_);
  screen_rotation_ = rotation;
}

void QzCapture::UpdateCameraType(CameraType type) {
  std::lock_guard lock(mutex_);
  camera_type_ = type;
}

void QzCapture::set_listeners(std::vector<CaptureTunerListener*> listeners) {
  std::lock_guard lock(mutex_);
  listeners_ = std::move(listeners);
}

std::vector<MicrophoneDynamicInfo> QzCapture::GetActiveMicrophones() {
  std::lock_guard lock(mutex_);
  return active_microphones_;
}

std::optional<QzCapture::MicrophoneDirection> QzCapture::GetDirection() {
  std::lock_guard lock(mutex_);
  return direction_;
}

void QzCapture::SetDirection(MicrophoneDirection direction) {
  std::lock_guard lock(mutex_);
  direction_ = direction;
}

std::optional<float> QzCapture::GetZoom() {
  std::lock_guard lock(mutex_);
  return zoom_;
}

bool QzCapture::SetZoom(float zoom) {
  // NaN is refused as well: it would never compare equal to the stored zoom.
  if (!(std::fabs(zoom) <= 1.0f)) {
    LOG(WARNING) << __func__ << ": invalid zoom " << zoom;
    return false;
  }
  std::lock_guard lock(mutex_);
  if (zoom == zoom_) return true;
  LOG(DEBUG) << __func__ << ": Update zoom from " << zoom_ << " to " << zoom;
  zoom_ = zoom;
  tuning_config_.zoom = zoom;
  // The zoom is one value for the whole tuner, so a single write is enough however many camcorder
  // routes are active.
  for (const CaptureRouteConfig& route : active_route_configs_) {
    if (route.source == AudioSource::CAMCORDER) {
      WriteMicrophoneFieldDimension();
      break;
    }
  }
  NotifyListeners();
  return true;
}

// Only notes the change. The pass follows when OnSpatialCaptureChanged(true) arrives without a
// change of its own.
void QzCapture::OnDspModePostChanged(DspMode mode) {
  std::lock_guard lock(mutex_);
  if (mode == dsp_mode_) return;
  dsp_mode_ = mode;
  dsp_mode_changed_ = true;
}

void QzCapture::OnSpatialCaptureChanged(bool enabled) {
  std::lock_guard lock(mutex_);
  // A real change runs the pass but leaves dsp_mode_changed_ set, so the next repeated `true` runs
  // one more.
  if (enabled != spatial_capture_enabled_) {
    spatial_capture_enabled_ = enabled;
    RunTuningPass();
  } else if (dsp_mode_changed_ && enabled) {
    dsp_mode_changed_ = false;
    RunTuningPass();
  }
}

// Takes the mutex itself, so neither Dump nor another caller may hold it already.
std::string QzCapture::ToYaml() {
  using utils::YamlMapping;
  using utils::YamlSequence;
  std::lock_guard lock(mutex_);
  YamlMapping capture;
  capture.Put("Spatial capture enabled", spatial_capture_enabled_);
  if (spatial_capture_enabled_) {
    capture.Put("Tuning id", tuning_config_.tuning_id);
    capture.Put("Channel count", tuning_config_.channel_count);
    capture.Put("Zoom", tuning_config_.zoom);
    capture.Put("Camera type", CameraTypeToString(camera_type_));
    capture.Put("Screen rotation degree",
                ::aidl::android::hardware::audio::core::toString(screen_rotation_));
  }
  YamlSequence microphones;
  for (const auto& info : active_microphones_) {
    YamlMapping entry;
    entry.Put("Microphone info", info.toString());
    microphones.Put(entry);
  }
  capture.Put("Microphone dynamic info", microphones);
  capture.Put("Active route configs", tutils::ToYaml(active_route_configs_));
  YamlMapping root;
  root.Put("QZ capture", capture);
  return root.ToString();
}

void QzCapture::Dump(const utils::DumpsysInfo& info) {
  utils::dumpsys::YamlScope::Dump(info, "qz-capture", utils::Yaml{ToYaml()});
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::qz_capture
