// Decides, separately for the cellular call and for VoIP playback, whether the voice module should
// be loaded and switched on, and passes changes to the control object. An update first stores and
// applies a module state, then settles a load state, and a fresh load applies the stored module
// state again. Clients whose runtime state is stopped are skipped, so the owner must set runtime
// state and indicators before an update. The loaded and on flags of a client follow what the
// control object accepted, not what was wanted.
#define LOG_TAG "AHal::Pellavox"

#include "audio/hal/aidl/audio/tuner/pellavox/pellavox.h"

#include <android-base/logging.h>

#include <algorithm>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::pvx {

namespace {

using Type = Pellavox::SupportedType;
using LoadState = Pellavox::LoadState;
using ModuleState = Pellavox::ModuleState;
using RuntimeState = Pellavox::RuntimeState;

const char* Bool(bool value) { return value ? "true" : "false"; }

template <typename T>
bool Contains(const std::vector<T>& list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::string Pellavox::SupportedTypeToString(SupportedType type) {
  return type == Type::kCell ? "Cell" : "Voip";
}

std::string Pellavox::ToString(LoadState state) {
  switch (state) {
    case LoadState::kNotInit: return "NotInit";
    case LoadState::kLoad: return "Load";
    case LoadState::kUnload: return "Unload";
    case LoadState::kTemporarilyUnload: return "TemporarilyUnload";
  }
  return std::to_string(static_cast<int32_t>(state));
}

std::string Pellavox::ToString(ModuleState state) {
  switch (state) {
    case ModuleState::kNotInit: return "NotInit";
    case ModuleState::kOn: return "On";
    case ModuleState::kOff: return "Off";
    case ModuleState::kTemporarilyOff: return "TemporarilyOff";
  }
  return std::to_string(static_cast<int32_t>(state));
}

std::string Pellavox::ToString(RuntimeState state) {
  switch (state) {
    case RuntimeState::kStopped: return "Stopped";
    case RuntimeState::kStarted: return "Started";
    case RuntimeState::kStopping: return "Stopping";
  }
  return std::to_string(static_cast<int32_t>(state));
}

// An unknown band makes the whole network unknown, whatever the radio technology. Otherwise both
// lists must miss: with the default lists, WB on VOLTE is supported, while WB on WCDMA and SWB on
// VOLTE are not.
void Pellavox::UpdateNetworkInfo(const NetworkInfo& info) {
  if (info.band == Band::UNKNOWN) {
    network_known = false;
    network_supported = false;
    return;
  }
  network_known = true;
  network_supported =
      !Contains(unsupported_bands, info.band) && !Contains(unsupported_rats, info.rat);
}

void Pellavox::UpdateCallStateInfo(bool sessions, bool active) {
  has_sessions = sessions;
  session_active = sessions && active;
}

// A stopping client still counts as active, so the last update of an ending call gets past the
// check in SetPvxModuleByState and can switch the module off.
bool Pellavox::IsAnyCallActive() const {
  return client(Type::kCell).runtime_state != RuntimeState::kStopped ||
         client(Type::kVoip).runtime_state != RuntimeState::kStopped;
}

// The order of the tests sets the priority. kOff holds once reached: later updates return it again
// until a reset, or a missing indicator in the first test, puts kNotInit in its place.
// kTemporarilyOff is worked out anew each time, so ending TTY or a capture can bring the module
// back within the call.
ModuleState Pellavox::DecideCellModuleState() const {
  const Client& cell = client(Type::kCell);
  if (!network_known || !has_sessions || !dsp_mode_supported) return ModuleState::kNotInit;
  if (cell.module_state == ModuleState::kOff) return ModuleState::kOff;
  if (!ui_enabled) return ModuleState::kTemporarilyOff;
  if (!network_supported) return ModuleState::kOff;
  if (tty || hearing_aid || !session_active || call_mode != 0 || in_call_capture) {
    return ModuleState::kTemporarilyOff;
  }
  return cell.runtime_state == RuntimeState::kStarted ? ModuleState::kOn
                                                      : ModuleState::kTemporarilyOff;
}

void Pellavox::UpdatePvxState() {
  if (client(Type::kCell).runtime_state != RuntimeState::kStopped) {
    const ModuleState state = DecideCellModuleState();
    client(Type::kCell).module_state = state;
    SetPvxModuleByState(Type::kCell, state, false);
  }
  Client& voip = client(Type::kVoip);
  if (voip.runtime_state != RuntimeState::kStopped) {
    ModuleState state = ModuleState::kNotInit;
    if (voip.runtime_state == RuntimeState::kStarted && dsp_mode_supported) {
      state = ui_enabled ? ModuleState::kOn : ModuleState::kOff;
    }
    voip.module_state = state;
    SetPvxModuleByState(Type::kVoip, state, false);
  }
}

// VoIP is judged afresh each time and is either loaded or unloaded. For the cellular call kUnload
// holds until a reset, even if the network later becomes supported, whereas a call screen or an
// excluded share module gives kTemporarilyUnload, which a load can follow.
LoadState Pellavox::DecideLoadState(SupportedType type) const {
  const Client& self = client(type);
  if (type == Type::kVoip) {
    if (!supported || !dsp_mode_supported || self.runtime_state != RuntimeState::kStarted ||
        share_module_excluded || call_mode == 2 || voip_coexistence) {
      return LoadState::kUnload;
    }
    return LoadState::kLoad;
  }
  if (!supported || self.load_state == LoadState::kUnload) return LoadState::kUnload;
  if (!network_known || !dsp_mode_supported) return LoadState::kNotInit;
  if (!network_supported || emergency) return LoadState::kUnload;
  if (call_mode == 2 || share_module_excluded) return LoadState::kTemporarilyUnload;
  return self.runtime_state == RuntimeState::kStarted ? LoadState::kLoad
                                                      : LoadState::kTemporarilyUnload;
}

void Pellavox::UpdatePvxLoadStateByType(SupportedType type) {
  Client& self = client(type);
  const LoadState state = DecideLoadState(type);
  if (state == self.load_state) {
    LoggingTolvData(type);
    return;
  }
  const bool load = state == LoadState::kLoad;
  // Different load states can need the same hardware state: going from kTemporarilyUnload to
  // kUnload records the new state without calling the control object.
  if (self.loaded == load) {
    self.load_state = state;
    return;
  }
  // A missing control object counts as a failure. On failure neither field changes, so the next
  // update tries again.
  const int32_t ret = control_ != nullptr ? control_->Load(type, load) : -38;
  if (ret < 0) {
    LOG(WARNING) << "ControlPvxLoad: failed to control pvx load:" << Bool(load) << " ret:" << ret;
    return;
  }
  self.loaded = load;
  self.load_state = state;
  // The module state may have been decided while the module was unloaded, and the on flag keeps
  // its value through an unload, so the state is sent even if it seems unchanged.
  if (load) SetPvxModuleByState(type, self.module_state, true);
}

void Pellavox::UpdatePvxLoadState() {
  if (client(Type::kCell).runtime_state != RuntimeState::kStopped) {
    UpdatePvxLoadStateByType(Type::kCell);
  }
  if (client(Type::kVoip).runtime_state != RuntimeState::kStopped) {
    UpdatePvxLoadStateByType(Type::kVoip);
  }
}

// Without force, a request that matches the on flag is dropped. When the module is not loaded
// nothing is sent and the flag stays as it was; the forced call after a load makes up for it.
void Pellavox::SetPvxModuleByState(SupportedType type, ModuleState state, bool force) {
  if (!force && !IsAnyCallActive()) return;
  Client& self = client(type);
  const bool wanted = state == ModuleState::kOn;
  if (!force && self.on == wanted) {
    LoggingTolvData(type);
    return;
  }
  if (self.loaded) {
    const int32_t ret = control_ != nullptr ? control_->Enable(type, wanted) : -38;
    if (ret < 0) {
      LOG(WARNING) << "ControlPvxEnable: failed to control pvx enable:" << Bool(wanted)
                   << " ret:" << ret;
    } else {
      self.on = wanted;
      LOG(DEBUG) << __func__ << ": supported type " << SupportedTypeToString(type)
                 << " is enable(" << Bool(wanted) << ")";
    }
  }
  LoggingTolvData(type);
}

// Takes one snapshot after a reset, once both states are decided; a cellular call must also have
// an active session. The logged flag is shared by both clients, so whichever qualifies first is
// recorded.
void Pellavox::LoggingTolvData(SupportedType type) {
  if (logged) return;
  const Client& self = client(type);
  if (self.load_state == LoadState::kNotInit || self.module_state == ModuleState::kNotInit) return;
  if (type == Type::kCell && !session_active) return;
  logged = true;
  snapshot_active = self.on && self.loaded;
  snapshot_ui_on = ui_enabled;
  LOG(DEBUG) << __func__ << ": usage snapshot of " << SupportedTypeToString(type);
}

// Clears what was decided for the call, which also releases a held kOff or kUnload. The loaded and
// on flags stay, since they describe the module and not the call.
void Pellavox::ResetPvxCurrentCellState() {
  client(Type::kCell).load_state = LoadState::kNotInit;
  client(Type::kCell).module_state = ModuleState::kNotInit;
  logged = false;
}

void Pellavox::ResetPvxCurrentVoipDlState() {
  client(Type::kVoip).load_state = LoadState::kNotInit;
  client(Type::kVoip).module_state = ModuleState::kNotInit;
  logged = false;
}

// Marks both clients unloaded without calling the control object. The on flags may be stale
// afterwards, which the forced enable after the next load corrects.
void Pellavox::ResetPvxLoadState() {
  for (Client& entry : clients_) {
    entry.load_state = LoadState::kNotInit;
    entry.loaded = false;
  }
}

void Pellavox::ResetCellIndicators() {
  call_mode = 0;
  network_supported = false;
  network_known = false;
  has_sessions = false;
  emergency = false;
  tty = false;
  hearing_aid = false;
}

void Pellavox::Dump(const utils::DumpsysInfo& info) const {
  using utils::dumpsys::Dumpsys;
  for (Type type : {Type::kCell, Type::kVoip}) {
    const Client& self = client(type);
    Dumpsys(info, LOG_TAG) << "Client: " << SupportedTypeToString(type);
    const utils::DumpsysInfo deeper = info.Deeper();
    Dumpsys(deeper, LOG_TAG) << "CurrentState: " << ToString(self.module_state);
    Dumpsys(deeper, LOG_TAG) << "pvx_loaded: " << Bool(self.loaded);
    Dumpsys(deeper, LOG_TAG) << "pvx_loaded_state: " << ToString(self.load_state);
    Dumpsys(deeper, LOG_TAG) << "pvx_on: " << Bool(self.on);
    Dumpsys(deeper, LOG_TAG) << "runtime_state: " << ToString(self.runtime_state);
  }
  Dumpsys(info, LOG_TAG) << "pvx_ui_enabled: " << Bool(ui_enabled);
  Dumpsys(info, LOG_TAG) << "pvx_supported: " << Bool(supported);
  Dumpsys(info, LOG_TAG) << "emergency: " << Bool(emergency);
  Dumpsys(info, LOG_TAG) << "voip_coexistence: " << Bool(voip_coexistence);
  Dumpsys(info, LOG_TAG) << "dsp_mode_supported_: " << Bool(dsp_mode_supported);
  Dumpsys(info, LOG_TAG) << "Unsupported_Rat:";
  for (Rat rat : unsupported_rats) {
    Dumpsys(info.Deeper(), LOG_TAG) << static_cast<int32_t>(rat);
  }
  Dumpsys(info, LOG_TAG) << "Unsupported_Band:";
  for (Band band : unsupported_bands) {
    Dumpsys(info.Deeper(), LOG_TAG) << static_cast<int32_t>(band);
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::pvx
