// Stores the telephony state that the setters deliver and passes it to the listeners in the same
// critical section. Most setters overwrite their value and notify even when it is unchanged; call
// state instead goes through two merge helpers with different removal rules, and listeners hear of
// it only if a helper reports a change. Entering NORMAL mode wipes the per-call data, so the next
// call merges into empty lists. Getters hand out copies made under the same mutex.
#define LOG_TAG "AHal::TelephonyConfiguration"

#include "audio/hal/aidl/audio/state/telephony_configuration.h"

#include <android-base/logging.h>

#include <algorithm>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

namespace {

// Takes the raw integer as stored; any value without a case of its own is shown as UNSPECIFIED.
std::string TtyModeName(int32_t mode) {
  switch (static_cast<TtyMode>(mode)) {
    case TtyMode::OFF: return "OFF";
    case TtyMode::FULL: return "FULL";
    case TtyMode::HCO: return "HCO";
    case TtyMode::VCO: return "VCO";
    default: return "UNSPECIFIED";
  }
}

// Two sessions give "[{id: 1, status: 2, type: 0}, {id: 4, status: 1, type: 0}]", an empty list
// gives "[]".
std::string SessionsToString(const std::vector<CallSession>& sessions) {
  std::string text = "[";
  for (size_t i = 0; i < sessions.size(); ++i) {
    const CallSession& s = sessions[i];
    // The std::string around "{id: " makes this string concatenation; two plain character pointers
    // could not be added.
    text += (i == 0 ? "" : ", ") + std::string("{id: ") + std::to_string(s.id) +
            ", status: " + std::to_string(s.status) + ", type: " + std::to_string(s.type) + "}";
  }
  return text + "]";
}

}  // namespace

void TelephonyConfiguration::AddListener(TelephonyConfigurationListener* listener) {
  if (listener == nullptr) return;
  std::lock_guard lock(mutex_);
  // Listeners are compared by address. Without this test, a second registration would deliver each
  // update twice.
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return;
  listeners_.push_back(listener);
}

bool TelephonyConfiguration::HasListener(TelephonyConfigurationListener* listener) const {
  std::lock_guard lock(mutex_);
  return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
}

void TelephonyConfiguration::SetCellularInfo(const CellularInfo& info) {
  std::lock_guard lock(mutex_);
  cellular_info_ = info;
  for (auto* listener : listeners_) listener->OnCellularInfoChanged(cellular_info_);
}

// Treats the report as a partial update: stored sessions it does not mention stay. With ids 1 and
// 2 stored, a report holding only id 2 leaves id 1 untouched. If an id occurs twice in one report,
// the later entry wins.
bool TelephonyConfiguration::UpdateImsCallSession(const std::vector<CallSession>& sessions) {
  bool changed = false;
  auto& stored = call_state_.ims_sessions;
  for (const CallSession& session : sessions) {
    auto it = std::find_if(stored.begin(), stored.end(),
                           [&session](const CallSession& s) { return s.id == session.id; });
    if (it != stored.end()) {
      if (it->status != session.status || it->type != session.type) {
        *it = session;
        changed = true;
        LOG(INFO) << __func__ << ": find and update ims id " << session.id << ", "
                  << session.status << ", " << session.type;
      }
    } else {
      stored.push_back(session);
      changed = true;
      LOG(INFO) << __func__ << ": add new ims session id " << session.id << ", " << session.status
                << ", " << session.type;
    }
  }
  // Runs after the merge so that a release first counts as a change. If id 3 is stored with status
  // 2 and arrives with status 7, the loop updates it and sets changed, then it is erased here, and
  // listeners receive a list without id 3. Dropping released entries before the loop would leave
  // the old session stored.
  std::erase_if(stored,
                [](const CallSession& s) { return s.status == CallSession::kStatusReleased; });
  for (const CallSession& s : stored) {
    LOG(VERBOSE) << __func__ << ": ims vec id " << s.id << ", " << s.status << ", " << s.type;
  }
  return changed;
}

// Treats the report as the complete list, unlike the IMS merge. With ids 1 and 2 stored, a report
// of 2 and 3 first drops 1, then updates 2 if its status or type differs, and appends 3. An empty
// report empties the stored list.
bool TelephonyConfiguration::UpdateCsCallSession(const std::vector<CallSession>& sessions) {
  bool changed = false;
  auto& stored = call_state_.cs_sessions;
  std::erase_if(stored, [&sessions](const CallSession& s) {
    return std::none_of(sessions.begin(), sessions.end(),
                        [&s](const CallSession& n) { return n.id == s.id; });
  });
  for (const CallSession& session : sessions) {
    auto it = std::find_if(stored.begin(), stored.end(),
                           [&session](const CallSession& s) { return s.id == session.id; });
    if (it != stored.end()) {
      if (it->status != session.status || it->type != session.type) {
        *it = session;
        changed = true;
        LOG(INFO) << __func__ << ": find and update cs id " << session.id << ", "
                  << session.status << ", " << session.type;
      }
    } else {
      stored.push_back(session);
      changed = true;
      LOG(INFO) << __func__ << ": add cs session id " << session.id << ", " << session.status
                << ", " << session.type;
    }
  }
  return changed;
}

void TelephonyConfiguration::SetCallState(const CallState& state) {
  std::lock_guard lock(mutex_);
  // Both merges run before the test and keep their results in variables; joining the calls with ||
  // would skip the CS merge whenever the IMS one returned true.
  const bool ims_changed = UpdateImsCallSession(state.ims_sessions);
  const bool cs_changed = UpdateCsCallSession(state.cs_sessions);
  if (!ims_changed && !cs_changed) return;
  // Listeners get the merged state, not the argument, so it can include IMS sessions that this
  // report left out.
  for (auto* listener : listeners_) listener->OnCallStateChanged(call_state_);
}

void TelephonyConfiguration::SetTtyMode(TtyMode mode) {
  std::lock_guard lock(mutex_);
  tty_mode_ = static_cast<int32_t>(mode);
  for (auto* listener : listeners_) listener->OnTtyModeChanged(mode);
}

void TelephonyConfiguration::SetIsHacEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  hac_enabled_ = enabled;
  for (auto* listener : listeners_) listener->OnHacStateChanged(enabled);
}

void TelephonyConfiguration::SetMode(AudioMode mode) {
  std::lock_guard lock(mutex_);
  // Listeners get no separate cellular or call-state callback for this reset, so one that keeps
  // its own copy has to take NORMAL as the signal. The reset also stops an IMS session that was
  // never reported as released from carrying over into the next call.
  if (mode == AudioMode::NORMAL) {
    cellular_info_ = {};
    call_state_ = {};
  }
  audio_mode_ = static_cast<int32_t>(mode);
  for (auto* listener : listeners_) listener->OnAudioModeChanged(mode);
}

CellularInfo TelephonyConfiguration::cellular_info() const {
  std::lock_guard lock(mutex_);
  return cellular_info_;
}

// The copy stays consistent after the lock is released, but does not follow later updates.
CallState TelephonyConfiguration::call_state() const {
  std::lock_guard lock(mutex_);
  return call_state_;
}

TtyMode TelephonyConfiguration::tty_mode() const {
  std::lock_guard lock(mutex_);
  return static_cast<TtyMode>(tty_mode_);
}

TelephonyConfiguration::AudioMode TelephonyConfiguration::audio_mode() const {
  std::lock_guard lock(mutex_);
  return static_cast<AudioMode>(audio_mode_);
}

bool TelephonyConfiguration::hac_enabled() const {
  std::lock_guard lock(mutex_);
  return hac_enabled_;
}

void TelephonyConfiguration::Dump(const utils::DumpsysInfo& info) {
  // Held for the whole dump so that the lines describe one moment. The fields are read directly
  // because the getters would lock the same non-recursive mutex again and deadlock.
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, LOG_TAG) << "Telephony Configuration:";
  const utils::DumpsysInfo deeper = info.Deeper();
  utils::Dumpsys(deeper, LOG_TAG) << "Cellular Info: Carrier: " << cellular_info_.carrier
                                  << ", Network Rat:" << cellular_info_.network_rat
                                  << ", Network Band:" << cellular_info_.network_band;
  utils::Dumpsys(deeper, LOG_TAG) << "Call State: ims: "
                                  << SessionsToString(call_state_.ims_sessions)
                                  << ", cs: " << SessionsToString(call_state_.cs_sessions);
  utils::Dumpsys(deeper, LOG_TAG) << "Tty mode: " << TtyModeName(tty_mode_);
  utils::Dumpsys(deeper, LOG_TAG) << "AudioMode: "
                                  << ::aidl::android::media::audio::common::toString(
                                         static_cast<AudioMode>(audio_mode_));
  utils::Dumpsys(deeper, LOG_TAG) << "Is HAC Enabled: " << (hac_enabled_ ? "true" : "false");
  utils::Dumpsys(deeper, LOG_TAG) << "Listeners: " << listeners_.size();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
