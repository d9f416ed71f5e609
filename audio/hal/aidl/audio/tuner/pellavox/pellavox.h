#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::pvx {

// Network band and radio access technology of a call.
enum class Band : int32_t { UNKNOWN = 0, NB = 1, WB = 2, SWB = 3, FB = 4 };
enum class Rat : int32_t { UNKNOWN = 0, VOLTE = 1, CDMA = 2, WCDMA = 3, GSM = 4, VOWIFI = 5, VONR = 6 };

struct NetworkInfo {
  Rat rat = Rat::UNKNOWN;
  Band band = Band::UNKNOWN;
};

// What the voice-clarity core asks its owner to do to the DSP module; each
// answers 0 or a negative error number.
class PellavoxControl;

// The decision core of the voice-clarity module: for the cellular call and
// the VoIP downlink it decides from the indicators whether the module is to
// be loaded and on, and acts through PellavoxControl. Its owner writes the
// indicators and runtime states directly and calls every operation with
// its own mutex held; the core has no lock and no thread.
class Pellavox {
 public:
  enum class SupportedType : int32_t { kCell = 0, kVoip = 1 };
  enum class LoadState : int32_t { kNotInit = 0, kLoad = 1, kUnload = 2, kTemporarilyUnload = 3 };
  enum class ModuleState : int32_t { kNotInit = 0, kOn = 1, kOff = 2, kTemporarilyOff = 3 };
  enum class RuntimeState : int32_t { kStopped = 0, kStarted = 1, kStopping = 2 };

  struct Client {
    LoadState load_state = LoadState::kNotInit;
    ModuleState module_state = ModuleState::kNotInit;
    RuntimeState runtime_state = RuntimeState::kStopped;
    bool loaded = false;
    bool on = false;
  };

  explicit Pellavox(PellavoxControl* control) : control_(control) {}

  static std::string SupportedTypeToString(SupportedType type);
  static std::string ToString(LoadState state);
  static std::string ToString(ModuleState state);
  static std::string ToString(RuntimeState state);

  void UpdateNetworkInfo(const NetworkInfo& info);
  void UpdateCallStateInfo(bool has_sessions, bool active);
  bool IsAnyCallActive() const;
  void UpdatePvxState();
  void UpdatePvxLoadState();
  void UpdatePvxLoadStateByType(SupportedType type);
  void SetPvxModuleByState(SupportedType type, ModuleState state, bool force);
  void LoggingTolvData(SupportedType type);
  void ResetPvxCurrentCellState();
  void ResetPvxCurrentVoipDlState();
  void ResetPvxLoadState();
  void ResetCellIndicators();
  void Dump(const utils::DumpsysInfo& info) const;

  Client& client(SupportedType type) { return clients_[static_cast<size_t>(type)]; }
  const Client& client(SupportedType type) const { return clients_[static_cast<size_t>(type)]; }

  // Indicators, kept current by the owner.
  int32_t call_mode = 0;  // 2 for a call screen
  bool network_supported = false;
  bool session_active = false;
  bool network_known = false;
  bool has_sessions = false;
  bool emergency = false;
  bool supported = false;
  bool tty = false;
  bool hearing_aid = false;
  bool ui_enabled = false;
  bool in_call_capture = false;
  bool share_module_excluded = false;
  bool voip_coexistence = false;
  bool dsp_mode_supported = false;
  std::vector<Band> unsupported_bands = {Band::SWB, Band::FB};
  std::vector<Rat> unsupported_rats = {Rat::WCDMA};

  // The usage snapshot of the current call.
  bool logged = false;
  bool snapshot_active = false;
  bool snapshot_ui_on = false;

 private:
  ModuleState DecideCellModuleState() const;
  LoadState DecideLoadState(SupportedType type) const;

  PellavoxControl* const control_;
  std::array<Client, 2> clients_;
};

class PellavoxControl {
 public:
  virtual ~PellavoxControl() = default;
  virtual int32_t Load(Pellavox::SupportedType type, bool load) = 0;
  virtual int32_t Enable(Pellavox::SupportedType type, bool on) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::pvx
