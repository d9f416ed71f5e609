#pragma once

#include <aidl/android/hardware/audio/core/ITelephony.h>
#include <aidl/android/media/audio/common/AudioMode.h>
#include <android-base/thread_annotations.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

using TtyMode = ::aidl::android::hardware::audio::core::ITelephony::TelecomConfig::TtyMode;

// Cellular network of the current call; all zero outside a call.
struct CellularInfo {
  int32_t carrier = 0;
  int32_t network_rat = 0;
  int32_t network_band = 0;
  bool operator==(const CellularInfo&) const = default;
};

// One IMS or circuit-switched call session as the vendor extension reports it.
struct CallSession {
  static constexpr int32_t kStatusReleased = 7;
  int32_t id = 0;
  int32_t status = 0;
  int32_t type = 0;
  bool operator==(const CallSession&) const = default;
};

struct CallState {
  std::vector<CallSession> ims_sessions;
  std::vector<CallSession> cs_sessions;
  bool operator==(const CallState&) const = default;
};

// Told about every telephony update. Called on the setter's thread with the
// telephony configuration's mutex held, in list order; must not call back
// into the telephony configuration.
class TelephonyConfigurationListener {
 public:
  virtual ~TelephonyConfigurationListener() = default;
  virtual void OnCellularInfoChanged(const CellularInfo& /*info*/) {}
  virtual void OnCallStateChanged(const CallState& /*state*/) {}
  virtual void OnTtyModeChanged(TtyMode /*mode*/) {}
  virtual void OnHacStateChanged(bool /*enabled*/) {}
  virtual void OnAudioModeChanged(::aidl::android::media::audio::common::AudioMode /*mode*/) {}
};

// Cellular information, call sessions, TTY mode, hearing-aid compatibility
// and audio mode, forwarded to the listeners on every update. Thread-safe:
// one mutex, held while storing and while notifying (lock order: this mutex
// before the router's). The listener list is filled once at start-up.
class TelephonyConfiguration : public utils::Dumpable {
 public:
  using AudioMode = ::aidl::android::media::audio::common::AudioMode;

  TelephonyConfiguration() = default;
  ~TelephonyConfiguration() override = default;
  TelephonyConfiguration(const TelephonyConfiguration&) = delete;
  TelephonyConfiguration& operator=(const TelephonyConfiguration&) = delete;

  void Dump(const utils::DumpsysInfo& info) override;

  // Adds a listener once; a listener already in the list is not added again.
  void AddListener(TelephonyConfigurationListener* listener);
  bool HasListener(TelephonyConfigurationListener* listener) const;

  void SetCellularInfo(const CellularInfo& info);
  // Merges: IMS sessions leave only when RELEASED, CS sessions when missing.
  void SetCallState(const CallState& state);
  void SetTtyMode(TtyMode mode);
  void SetIsHacEnabled(bool enabled);
  // NORMAL ends the call: cellular info and sessions are cleared first.
  void SetMode(AudioMode mode);

  CellularInfo cellular_info() const;
  CallState call_state() const;
  TtyMode tty_mode() const;
  AudioMode audio_mode() const;
  bool hac_enabled() const;

 private:
  bool UpdateImsCallSession(const std::vector<CallSession>& sessions) REQUIRES(mutex_);
  bool UpdateCsCallSession(const std::vector<CallSession>& sessions) REQUIRES(mutex_);

  CellularInfo cellular_info_ GUARDED_BY(mutex_);
  CallState call_state_ GUARDED_BY(mutex_);
  int32_t tty_mode_ GUARDED_BY(mutex_) = 0;
  int32_t audio_mode_ GUARDED_BY(mutex_) = 0;
  bool hac_enabled_ GUARDED_BY(mutex_) = false;
  mutable std::mutex mutex_;
  std::vector<TelephonyConfigurationListener*> listeners_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
