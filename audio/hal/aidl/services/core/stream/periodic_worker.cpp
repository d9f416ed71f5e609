// Keeps a stream's latency, dual-mono switch and spatial latency modes in step with the device
// configurations it is routed to. The routing and start/stop setters change state under mutex_ and
// signal wake_up_; ThreadLoop waits for that signal or a deadline, copies the linked ids and then
// makes its router and stream calls unlocked. Router questions go through PeriodicWorkerRouter,
// which RouterPeriodicWorkerAdapter answers from the real router. A cycle that finds no linked ids
// does nothing, and NotifyStop relies on this to end a wait quickly.
#define LOG_TAG "ASvc::PeriodicWorker"

#include "audio/hal/aidl/services/core/stream/periodic_worker.h"

#include <aidl/android/media/audio/common/AudioSource.h>
#include <android-base/logging.h>
#include <android-base/strings.h>

#include <algorithm>
#include <bit>
#include <string_view>

#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioLatencyMode;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioPortMixExtUseCase;
using ::aidl::android::media::audio::common::AudioSource;

constexpr int kPriority = -16;
// Streams with these names are refreshed every period_ whatever their port configuration says; see
// ComputeNeedAvSync.
constexpr std::string_view kAvSyncUseCases[] = {"deep-buffer-playback", "spatializer-playback",
                                                "primary-playback",
                                                "spatializer-offload-playback"};

// Bits of a layout mask, or nullopt when the layout is not a mask.
std::optional<int> LayoutMaskBits(const std::optional<AudioChannelLayout>& layout) {
  // The tag has to be checked first, because get<> on a union holding another alternative aborts.
  if (!layout.has_value() || layout->getTag() != AudioChannelLayout::layoutMask) {
    return std::nullopt;
  }
  // std::popcount accepts unsigned types only, hence the cast. A mask of 0x3 gives 2 channels, 0x1
  // gives 1.
  return std::popcount(static_cast<uint32_t>(layout->get<AudioChannelLayout::layoutMask>()));
}

std::string IdsText(const std::vector<int32_t>& ids) {
  std::vector<std::string> texts;
  for (int32_t id : ids) texts.push_back(std::to_string(id));
  return "[" + android::base::Join(texts, ", ") + "]";
}

std::string ModesText(const std::vector<AudioLatencyMode>& modes) {
  std::vector<std::string> texts;
  for (AudioLatencyMode mode : modes) texts.push_back(toString(mode));
  return "[" + android::base::Join(texts, ", ") + "]";
}

}  // namespace

int32_t RouterPeriodicWorkerAdapter::GetLatency(int32_t first_config_id,
                                                int32_t second_config_id) {
  return router_.GetLatency(first_config_id, second_config_id);
}

std::optional<PeriodicWorkerRouter::AudioPortConfig> RouterPeriodicWorkerAdapter::GetPortConfig(
    int32_t config_id) {
  return router_.GetPortConfig(config_id);
}

// A device whose port configuration or port can't be found is still returned, but with an empty
// name. UpdateSpatialDevicesAndLatencyModes passes over such a device.
audio::device::SpatialDeviceInterface* RouterPeriodicWorkerAdapter::GetSpatialDevice(
    int32_t config_id, std::string* name) {
  name->clear();
  audio::device::SpatialDeviceInterface* device = router_.GetSpatialDevice(config_id);
  if (device == nullptr) return nullptr;
  if (auto config = router_.GetPortConfig(config_id); config.has_value()) {
    if (auto port = router_.GetPortDescriptor(config->portId); port.has_value()) {
      *name = port->name;
    }
  }
  return device;
}

PeriodicWorker::PeriodicWorker(audio::Stream& stream, PeriodicWorkerRouter& router,
                               std::shared_ptr<IStreamOutEventCallback> event_callback,
                               std::chrono::milliseconds period)
    : Worker("pw-" + std::string(stream.name()), kPriority),
      stream_(stream),
      router_(router),
      event_callback_(std::move(event_callback)),
      period_(period) {}

// The thread must end while this object's members and its ThreadLoop and NotifyStop overrides
// still exist; in the base destructor virtual calls would no longer reach them.
PeriodicWorker::~PeriodicWorker() { Stop(); }

// Order counts in the comparison: {1, 2} after {2, 1} is a change, since the spatial device is
// searched from the end of the list. An identical list wakes nobody.
void PeriodicWorker::SetLinkedConfigIds(const std::vector<int32_t>& ids) {
  std::lock_guard lock(mutex_);
  if (ids == linked_config_ids_) return;
  LOG(INFO) << __func__ << ": update linked configs " << IdsText(ids);
  force_update_ = true;
  linked_config_ids_ = ids;
  wake_up_.notify_all();
}

void PeriodicWorker::SetStreamStarted() {
  std::lock_guard lock(mutex_);
  stream_started_ = true;
  wake_up_.notify_all();
}

// With the ids cleared, later cycles return early until SetLinkedConfigIds is called again, and
// even the same list then counts as a change. latency_ms_ keeps its last value.
void PeriodicWorker::SetStreamStopped() {
  std::lock_guard lock(mutex_);
  stream_started_ = false;
  linked_config_ids_.clear();
  wake_up_.notify_all();
}

// The mode is remembered even when the result is false, so a later cycle can apply it once the
// device's list of modes changes to include it. Without a spatial device only FREE succeeds.
bool PeriodicWorker::SetLatencyMode(AudioLatencyMode mode) {
  std::lock_guard lock(mutex_);
  current_latency_mode_ = mode;
  if (spatial_device_ == nullptr) return mode == AudioLatencyMode::FREE;
  if (spatial_device_name_.empty() ||
      std::find(supported_latency_modes_.begin(), supported_latency_modes_.end(), mode) ==
          supported_latency_modes_.end()) {
    return false;
  }
  spatial_device_->SetLatencyMode(stream_.name(), spatial_device_name_, mode);
  return true;
}

// Both changes are needed: force_update_ ends either wait in ThreadLoop, and the empty list makes
// it return before any router call.
void PeriodicWorker::NotifyStop() {
  std::lock_guard lock(mutex_);
  force_update_ = true;
  linked_config_ids_.clear();
  wake_up_.notify_all();
}

// Runs one cycle: wait, take a snapshot under the mutex, then compute and publish without it.
void PeriodicWorker::ThreadLoop() {
  std::vector<int32_t> ids;
  {
    std::unique_lock lock(mutex_);
    if (!stream_started_) {
      wake_up_.wait(lock, [this]() REQUIRES(mutex_) { return force_update_ || stream_started_; });
    } else {
      // With the default period of 200 ms, a stream needing A/V sync wakes five times a second;
      // others sleep up to a day unless forced. need_av_sync_ starts out true, so the short period
      // applies until a cycle has computed the real value. A day is also small enough to add to
      // now() without overflow.
      const auto deadline = std::chrono::steady_clock::now() +
                            (need_av_sync_ ? std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 period_)
                                           : std::chrono::nanoseconds(std::chrono::hours(24)));
      wake_up_.wait_until(lock, deadline, [this]() REQUIRES(mutex_) { return force_update_; });
    }
    // Cleared under the same lock that copies the ids, so an update arriving after this block sets
    // the flag again and gets its own cycle.
    force_update_ = false;
    if (linked_config_ids_.empty()) return;
    ids = linked_config_ids_;
  }

  const int32_t stream_config_id = stream_.port_config_id();
  const std::optional<AudioPortConfig> stream_config = router_.GetPortConfig(stream_config_id);
  const bool need_av_sync = ComputeNeedAvSync(stream_config);

  // The slowest linked device decides, with a floor of 1: latencies 20 and 45 give 45, while 0
  // gives 1.
  int32_t latency = 1;
  for (int32_t id : ids) latency = std::max(latency, router_.GetLatency(stream_config_id, id));
  {
    // Stored for the next wait, which picks its deadline from it.
    std::lock_guard lock(mutex_);
    need_av_sync_ = need_av_sync;
  }
  // latency_ms_ keeps the computed value even when the stream itself is given 0 because it needs
  // no A/V sync.
  latency_ms_ = latency;
  stream_.SetLatency(need_av_sync ? latency : 0);

  UpdateDualMono(stream_config, ids);
  if (event_callback_ != nullptr) UpdateSpatialDevicesAndLatencyModes(ids);
}

// Besides the listed names, only "primary-capture" can qualify, and only while its mix port's
// source is CAMCORDER. Each union tag is tested before its get<>. The source is read anew in each
// cycle, so a changed configuration takes effect at the next one.
bool PeriodicWorker::ComputeNeedAvSync(const std::optional<AudioPortConfig>& stream_config) const {
  const std::string_view use_case = stream_.name();
  for (std::string_view name : kAvSyncUseCases) {
    if (use_case == name) return true;
  }
  if (use_case != "primary-capture" || !stream_config.has_value() ||
      stream_config->ext.getTag() != AudioPortExt::mix) {
    return false;
  }
  const auto& usecase = stream_config->ext.get<AudioPortExt::mix>().usecase;
  return usecase.getTag() == AudioPortMixExtUseCase::source &&
         usecase.get<AudioPortMixExtUseCase::source>() == AudioSource::CAMCORDER;
}

// Unknown layouts are treated differently on the two sides: a stream without a layout mask counts
// as multi-channel, a device without one doesn't count as mono. A 2-bit stream mask with a 1-bit
// device mask enables dual mono; a 1-bit stream mask never does.
void PeriodicWorker::UpdateDualMono(const std::optional<AudioPortConfig>& stream_config,
                                    const std::vector<int32_t>& ids) {
  audio::DualMonoInterface* dual_mono = stream_.dual_mono_interface();
  if (dual_mono == nullptr) return;
  std::optional<int> stream_bits;
  if (stream_config.has_value()) stream_bits = LayoutMaskBits(stream_config->channelMask);
  const bool multi_channel = !stream_bits.has_value() || *stream_bits > 1;
  bool mono_device = false;
  for (int32_t id : ids) {
    const std::optional<AudioPortConfig> config = router_.GetPortConfig(id);
    if (!config.has_value()) continue;
    const std::optional<int> bits = LayoutMaskBits(config->channelMask);
    if (bits.has_value() && *bits == 1) mono_device = true;
  }
  dual_mono->Enable(mono_device && multi_channel);
}

// Follows a single spatial device, the last linked one that has a name.
void PeriodicWorker::UpdateSpatialDevicesAndLatencyModes(const std::vector<int32_t>& ids) {
  audio::device::SpatialDeviceInterface* device = nullptr;
  std::string name;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    std::string candidate_name;
    audio::device::SpatialDeviceInterface* candidate =
        router_.GetSpatialDevice(*it, &candidate_name);
    if (candidate != nullptr && !candidate_name.empty()) {
      device = candidate;
      name = std::move(candidate_name);
      break;
    }
  }
  // Only this method writes the two spatial fields, so they can't change between this block and
  // the one that replaces them.
  audio::device::SpatialDeviceInterface* old_device;
  std::string old_name;
  {
    std::lock_guard lock(mutex_);
    old_device = spatial_device_;
    old_name = spatial_device_name_;
  }
  // The device being left is put back to FREE, so that this stream's mode doesn't linger on it. A
  // new name on the same device object counts as leaving too.
  if (old_device != nullptr && !old_name.empty() && (old_device != device || old_name != name)) {
    old_device->SetLatencyMode(stream_.name(), old_name, AudioLatencyMode::FREE);
  }

  std::vector<AudioLatencyMode> changed_modes;
  {
    std::lock_guard lock(mutex_);
    spatial_device_ = device;
    spatial_device_name_ = name;
    // FREE is the starting list and stays the answer when there is no device.
    std::vector<AudioLatencyMode> modes = {AudioLatencyMode::FREE};
    if (device != nullptr) device->UpdateRecommendedLatencyModes(modes);
    // An unchanged list ends here, which keeps the client from being called in every cycle.
    if (modes == supported_latency_modes_) return;
    supported_latency_modes_ = modes;
    // Applies the mode last asked for through SetLatencyMode, provided the new list contains it.
    if (device != nullptr &&
        std::find(modes.begin(), modes.end(), current_latency_mode_) != modes.end()) {
      device->SetLatencyMode(stream_.name(), name, current_latency_mode_);
    }
    LOG(INFO) << __func__ << ": mode changed to " << ModesText(modes);
    changed_modes = std::move(modes);
  }
  // The client is called without the lock: it may set a latency mode from the callback.
  (void)event_callback_->onRecommendedLatencyModeChanged(changed_modes);
}

void PeriodicWorker::Dump(const utils::dumpsys::DumpsysInfo& info) {
  using utils::dumpsys::Dumpsys;
  // One lock covers the whole dump, so the guarded fields belong to one moment; latency_ms_ is
  // atomic and a running cycle may change it meanwhile.
  std::lock_guard lock(mutex_);
  Dumpsys(info, LOG_TAG) << "Periodic worker (" << name() << ")";
  Dumpsys(info, LOG_TAG) << "Force update: " << (force_update_ ? "true" : "false");
  Dumpsys(info, LOG_TAG) << "Linked config IDs: " << IdsText(linked_config_ids_);
  Dumpsys(info, LOG_TAG) << "Need to do A/V sync: " << (need_av_sync_ ? "true" : "false");
  Dumpsys(info, LOG_TAG) << "Latency ms: " << latency_ms_.load();
  Dumpsys(info, LOG_TAG) << "Spatial device: " << spatial_device_name_;
  Dumpsys(info, LOG_TAG) << "Supported latency modes: " << ModesText(supported_latency_modes_);
  Dumpsys(info, LOG_TAG) << "Current latency modes: " << toString(current_latency_mode_);
}

std::string PeriodicWorker::ToYaml() {
  std::lock_guard lock(mutex_);
  utils::dumpsys::YamlMapping mapping;
  mapping.Put("Name", name());
  mapping.Put("Force update", force_update_);
  // Both texts are flow sequences of numbers and names.
  mapping.Put("Linked config IDs", utils::dumpsys::Yaml{IdsText(linked_config_ids_)});
  mapping.Put("Need to do A/V sync", need_av_sync_);
  mapping.Put("Latency ms", latency_ms_.load());
  mapping.Put("Spatial device", spatial_device_name_);
  mapping.Put("Supported latency modes", utils::dumpsys::Yaml{ModesText(supported_latency_modes_)});
  mapping.Put("Current latency modes", toString(current_latency_mode_));
  return mapping.ToString();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
