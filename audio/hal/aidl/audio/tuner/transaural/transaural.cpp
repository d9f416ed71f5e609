// Decides whether the loudspeaker spatializer should be on, and switches it when asked. Device,
// stream and mode inputs update stored state and end in SetNextState, which works out the wanted
// state from all of them together. Enable and Disable then move the current state to the wanted
// one, but only if the two differ in the right direction. Volume, rotation and fold type take
// another path, to the optional Nx delivery. The public calls take the mutex and the private
// helpers expect it to be held already.
#define LOG_TAG "AHal::Transaural"

#include "audio/hal/aidl/audio/tuner/transaural/transaural.h"

#include <aidl/android/media/audio/common/AudioMode.h>
#include <android-base/logging.h>
#include <android-base/strings.h>

#include <algorithm>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::transaural {

namespace {

// Only streams of these use cases count. The constructor makes one track for each, and FindTrack
// gives null for other names, which the callers then ignore.
constexpr std::string_view kSupportedUseCases[] = {"spatializer-offload-playback",
                                                   "spatializer-playback"};

const char* BoolText(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string ToString(TransauralState state) {
  switch (state) {
    case TransauralState::kEnabled:
      return "Enabled";
    case TransauralState::kDisabled:
      return "Disable";
  }
  return "Unknown";
}

Transaural::Transaural(std::unique_ptr<TransauralTuningAdapter> adapter,
                       std::unique_ptr<WavesNxDeliver> nx_deliver)
    : adapter_(std::move(adapter)), nx_deliver_(std::move(nx_deliver)) {
  for (std::string_view use_case : kSupportedUseCases) {
    tracks_.push_back(
        TrackInfo{.use_case = std::string(use_case), .stream_ids = {}, .volume = 0.0f});
  }
}

// Without a record the usage counting is skipped. One may be set while the spatializer is already
// on, so Disable cannot assume a running timer.
void Transaural::set_usage_record(std::unique_ptr<UsageRecord> record) {
  std::lock_guard lock(mutex_);
  usage_record_ = std::move(record);
}

// The pointer leads into tracks_, which is filled in the constructor and does not grow later, so
// it stays valid while the caller holds the lock.
Transaural::TrackInfo* Transaural::FindTrack(std::string_view use_case) {
  for (TrackInfo& track : tracks_) {
    if (track.use_case == use_case) return &track;
  }
  return nullptr;
}

// Starts from 0, so the result is never below 0 even if no track has a volume yet. Stopped tracks
// count too, since stopping a stream leaves its volume unchanged.
float Transaural::MaxVolume() const {
  float volume = 0.0f;
  for (const TrackInfo& track : tracks_) volume = std::max(volume, track.volume);
  return volume;
}

void Transaural::UpdateActiveDevices(const std::vector<std::string_view>& removed,
                                     const std::vector<std::string_view>& added) {
  std::lock_guard lock(mutex_);
  // Removal comes first, so a device named in both lists ends up active. Erasing drops every copy
  // of a name, and the added views are copied into strings.
  for (std::string_view device : removed) std::erase(active_devices_, device);
  for (std::string_view device : added) active_devices_.emplace_back(device);
  SetNextState();
}

void Transaural::UpdateActiveUseCase(std::string_view use_case, bool, float volume) {
  std::lock_guard lock(mutex_);
  TrackInfo* track = FindTrack(use_case);
  if (track == nullptr || track->volume == volume) return;
  const float old_max = MaxVolume();
  track->volume = volume;
  const float new_max = MaxVolume();
  // Only a change of the maximum matters to the delivery. With volumes 0.5 and 0.2, raising the
  // second to 0.4 sends nothing, while raising it to 0.7 sends 0.7. Unlike rotation and fold type,
  // this goes out in either state.
  if (new_max != old_max && nx_deliver_ != nullptr) {
    nx_deliver_->set_max_volume(new_max);
    nx_deliver_->Deliver();
  }
  SetNextState();
}

void Transaural::OnStreamStarted(std::string_view use_case, int32_t stream_id) {
  std::lock_guard lock(mutex_);
  TrackInfo* track = FindTrack(use_case);
  if (track == nullptr) return;
  LOG(INFO) << __func__ << ": " << use_case << ", " << stream_id;
  // Ids are not checked for duplicates here. One stop erases all copies of its id, so a repeated
  // start needs no matching second stop.
  track->stream_ids.push_back(stream_id);
  SetNextState();
}

void Transaural::OnStreamStopped(std::string_view use_case, int32_t stream_id) {
  std::lock_guard lock(mutex_);
  TrackInfo* track = FindTrack(use_case);
  if (track == nullptr) return;
  LOG(INFO) << __func__ << ": " << use_case << ", " << stream_id;
  std::erase(track->stream_ids, stream_id);
  SetNextState();
}

void Transaural::UpdateAudioMode(int32_t mode) {
  std::lock_guard lock(mutex_);
  if (mode == audio_mode_) return;
  audio_mode_ = mode;
  SetNextState();
}

void Transaural::UpdateScreenOrientation(int32_t degrees) {
  std::lock_guard lock(mutex_);
  screen_orientation_ = degrees;
  // While the spatializer is off the angle is only kept in the member; Enable passes the latest
  // one on. Sending at once is needed only when it is already on.
  if (nx_deliver_ != nullptr && current_state_ == TransauralState::kEnabled) {
    nx_deliver_->set_rotation(static_cast<uint32_t>(degrees));
    nx_deliver_->Deliver();
  }
}

void Transaural::UpdateFoldedType(FoldedType type) {
  std::lock_guard lock(mutex_);
  folded_type_ = type;
  // Follows the same rule as the rotation: stored in any state, sent only when enabled.
  if (nx_deliver_ != nullptr && current_state_ == TransauralState::kEnabled) {
    nx_deliver_->set_folded_type(type);
    nx_deliver_->Deliver();
  }
}

void Transaural::SetNextState() {
  // One running stream on either track is enough.
  const bool use_case_active = std::ranges::any_of(
      tracks_, [](const TrackInfo& track) { return !track.stream_ids.empty(); });
  // The name must match exactly, so a device such as "speaker-earpiece" does not count as the
  // speaker.
  const bool speaker_active =
      std::ranges::find(active_devices_, "speaker") != active_devices_.end();
  // Modes 2 and 3 both count as a call and keep the spatializer off whatever else is active.
  const bool in_call = audio_mode_ == 2 || audio_mode_ == 3;
  next_state_ = speaker_active && !in_call && use_case_active ? TransauralState::kEnabled
                                                              : TransauralState::kDisabled;
  // The log shows all three inputs, so it tells which one caused the pending change. Nothing is
  // switched here.
  if (next_state_ != current_state_) {
    LOG(INFO) << __func__ << ": state should need to update from " << ToString(current_state_)
              << " to " << ToString(next_state_)
              << ", is_supported_use_case_active:" << BoolText(use_case_active)
              << ", is_speaker_active:" << BoolText(speaker_active)
              << ", is_in_call:" << BoolText(in_call);
  }
}

void Transaural::Enable(const std::string& device) {
  std::lock_guard lock(mutex_);
  // Acts only on a pending step from disabled to enabled, so repeated calls have no effect. The
  // caller may therefore call it around every tuning write.
  if (current_state_ != TransauralState::kDisabled || next_state_ != TransauralState::kEnabled) {
    return;
  }
  // The delivery is brought up to date before the adapter switches on, because rotation and fold
  // changes made while disabled were not sent. Deliver returns nothing, so a failed delivery does
  // not stop the enabling.
  if (nx_deliver_ != nullptr) {
    nx_deliver_->set_max_volume(MaxVolume());
    nx_deliver_->set_rotation(static_cast<uint32_t>(screen_orientation_));
    nx_deliver_->set_folded_type(folded_type_);
    nx_deliver_->Deliver();
  }
  // On failure the current state stays disabled, so the next Enable tries again.
  if (!adapter_->Enable(device)) {
    LOG(ERROR) << __func__ << ": failed to enable in ukt";
    return;
  }
  current_state_ = next_state_;
  // The check on the timer keeps one running period from being counted twice.
  if (usage_record_ != nullptr && !usage_record_->timer.IsStarted()) {
    ++usage_record_->atom.active_count;
    usage_record_->timer.Start();
  }
}

void Transaural::Disable(const std::string& device) {
  std::lock_guard lock(mutex_);
  if (current_state_ != TransauralState::kEnabled || next_state_ != TransauralState::kDisabled) {
    return;
  }
  // A failed switch-off leaves the current state enabled, so a later Disable call repeats the
  // attempt.
  if (!adapter_->Disable(device)) {
    LOG(ERROR) << __func__ << ": failed to disable in ukt";
  } else {
    current_state_ = next_state_;
  }
  if (usage_record_ != nullptr) {
    if (usage_record_->timer.IsStarted()) {
      usage_record_->timer.Stop();
      usage_record_->atom.active_duration_ms +=
          static_cast<int32_t>(usage_record_->timer.GetElapsedMs());
    }
    // Count and duration go back to zero after a write, so the next write reports only new usage.
    // With no metric set they keep adding up.
    if (usage_record_->metric != nullptr) {
      usage_record_->metric->WriteAdaptedInfo(usage_record_->atom);
      usage_record_->atom.active_count = 0;
      usage_record_->atom.active_duration_ms = 0;
    }
  }
  // Reset makes the next delivery begin with a wake-up call to the library, as a new enable after
  // this point needs.
  if (nx_deliver_ != nullptr) nx_deliver_->Reset();
}

// The mutex is not recursive, so code in this class that already holds it must read the member
// directly and not call this getter.
TransauralState Transaural::next_state() const {
  std::lock_guard lock(mutex_);
  return next_state_;
}

TransauralState Transaural::current_state() const {
  std::lock_guard lock(mutex_);
  return current_state_;
}

void Transaural::Dump(const utils::DumpsysInfo& info) {
  static constexpr char kSection[] = "AHal::Transaural";
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, kSection) << "Transaural: current: " << ToString(current_state_)
                                 << ", next: " << ToString(next_state_);
  utils::Dumpsys(info, kSection) << "use case configs: ";
  // A track counts as active here by the same test as in SetNextState: it has at least one stream
  // id.
  for (const TrackInfo& track : tracks_) {
    std::vector<std::string> ids;
    for (int32_t id : track.stream_ids) ids.push_back(std::to_string(id));
    utils::Dumpsys(info, kSection)
        << " - " << track.use_case << " track_info: is_active = " << BoolText(!ids.empty())
        << ", sessions: " << android::base::Join(ids, ", ") << ", max_volume = " << track.volume;
  }
  utils::Dumpsys(info, kSection) << "active devices: ";
  for (const std::string& device : active_devices_) {
    utils::Dumpsys(info, kSection) << " - " << device;
  }
  utils::Dumpsys(info, kSection)
      << "mode: "
      << ::aidl::android::media::audio::common::toString(
             static_cast<::aidl::android::media::audio::common::AudioMode>(audio_mode_));
  if (nx_deliver_ != nullptr) nx_deliver_->Dump(info, kSection);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::transaural
