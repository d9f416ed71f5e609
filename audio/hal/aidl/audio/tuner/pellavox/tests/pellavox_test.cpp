/*
 * Checks how the core turns call, network and user settings into load and module states, and which
 * control requests follow. Inputs are set directly on a core, an update pass derives the states,
 * and a fake control records the requests instead of driving a DSP. The two table tests build a
 * fresh core for each row, because some states persist until a reset. The other tests use the
 * fixture's core for sequences such as latching, recovery, retry after a failed load and the usage
 * snapshot.
 */
#include "audio/hal/aidl/audio/tuner/pellavox/pellavox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::pvx {
namespace {

using Type = Pellavox::SupportedType;
using Load = Pellavox::LoadState;
using Module = Pellavox::ModuleState;
using Runtime = Pellavox::RuntimeState;

// Records the calls as "Load Cell 1"; answers `result`.
class FakeControl : public PellavoxControl {
 public:
  int32_t Load(Pellavox::SupportedType type, bool load) override {
    // The call is recorded before the result is returned, so failed attempts show up in `calls`
    // too. std::to_string prints the bool as 1 or 0.
    calls.push_back("Load " + Pellavox::SupportedTypeToString(type) + " " + std::to_string(load));
    return result;
  }
  int32_t Enable(Pellavox::SupportedType type, bool on) override {
    calls.push_back("Enable " + Pellavox::SupportedTypeToString(type) + " " + std::to_string(on));
    return result;
  }
  std::vector<std::string> calls;
  // Shared by Load and Enable: a nonzero value makes both report failure.
  int32_t result = 0;
};

// A supported, enabled feature.
void Enable(Pellavox& core) {
  // The cell table clears these flags one at a time: without `supported` the load state is
  // kUnload, without `ui_enabled` the module still loads but stays temporarily off, and without
  // `dsp_mode_supported` both states stay kNotInit.
  core.supported = true;
  core.ui_enabled = true;
  core.dsp_mode_supported = true;
}

// A supported, enabled feature in a cellular call on a supported network.
void EnableInCall(Pellavox& core) {
  Enable(core);
  // The tests never set the core's unsupported band and RAT lists, so the rows that expect SWB, FB
  // or WCDMA to be refused rest on the core's own defaults.
  core.UpdateNetworkInfo({Rat::VOLTE, Band::WB});
  core.UpdateCallStateInfo(true, true);
  // Runtime state is a separate input from the call state above. With kStopping in its place, the
  // same call gives kTemporarilyUnload and no requests.
  core.client(Type::kCell).runtime_state = Runtime::kStarted;
}

// Runs one update pass, module state first and load state second. The expected calls still list
// Load before Enable, since a module that is not loaded gets no enable request.
void UpdateStates(Pellavox& core) {
  core.UpdatePvxState();
  core.UpdatePvxLoadState();
}

class PellavoxTest : public ::testing::Test {
 protected:
  void Favourable() { EnableInCall(core_); }
  void Update() { UpdateStates(core_); }

  // Declared before `core_`, which keeps a pointer to it, so the control is built first and
  // destroyed last.
  FakeControl control_;
  Pellavox core_{&control_};
};

TEST_F(PellavoxTest, CellLoadAndModuleStates) {
  struct Row {
    const char* name;
    std::function<void(Pellavox&)> change;
    Load load;
    Module module;
    std::vector<std::string> calls;
  };
  // Module state and calls are checked separately because they can differ. In the emergency row
  // the module state is kOn, yet the load state is kUnload, so nothing is requested. In the tty
  // row the module loads and is then told to stay off, giving "Load Cell 1", "Enable Cell 0".
  const std::vector<Row> rows = {
      {"favourable", [](Pellavox&) {}, Load::kLoad, Module::kOn, {"Load Cell 1", "Enable Cell 1"}},
      {"band unknown", [](Pellavox& p) { p.UpdateNetworkInfo({Rat::VOLTE, Band::UNKNOWN}); },
       Load::kNotInit, Module::kNotInit, {}},
      {"no sessions", [](Pellavox& p) { p.UpdateCallStateInfo(false, true); }, Load::kLoad,
       Module::kNotInit, {"Load Cell 1", "Enable Cell 0"}},
      {"dsp mode unsupported", [](Pellavox& p) { p.dsp_mode_supported = false; }, Load::kNotInit,
       Module::kNotInit, {}},
      {"ui disabled", [](Pellavox& p) { p.ui_enabled = false; }, Load::kLoad,
       Module::kTemporarilyOff, {"Load Cell 1", "Enable Cell 0"}},
      {"unsupported band", [](Pellavox& p) { p.UpdateNetworkInfo({Rat::VOLTE, Band::SWB}); },
       Load::kUnload, Module::kOff, {}},
      {"unsupported rat", [](Pellavox& p) { p.UpdateNetworkInfo({Rat::WCDMA, Band::NB}); },
       Load::kUnload, Module::kOff, {}},
      {"emergency", [](Pellavox& p) { p.emergency = true; }, Load::kUnload, Module::kOn, {}},
      {"tty", [](Pellavox& p) { p.tty = true; }, Load::kLoad, Module::kTemporarilyOff,
       {"Load Cell 1", "Enable Cell 0"}},
      {"hearing aid", [](Pellavox& p) { p.hearing_aid = true; }, Load::kLoad,
       Module::kTemporarilyOff, {"Load Cell 1", "Enable Cell 0"}},
      {"no active session", [](Pellavox& p) { p.UpdateCallStateInfo(true, false); }, Load::kLoad,
       Module::kTemporarilyOff, {"Load Cell 1", "Enable Cell 0"}},
      {"call screen", [](Pellavox& p) { p.call_mode = 2; }, Load::kTemporarilyUnload,
       Module::kTemporarilyOff, {}},
      {"in-call capture", [](Pellavox& p) { p.in_call_capture = true; }, Load::kLoad,
       Module::kTemporarilyOff, {"Load Cell 1", "Enable Cell 0"}},
      {"share module excluded", [](Pellavox& p) { p.share_module_excluded = true; },
       Load::kTemporarilyUnload, Module::kOn, {}},
      {"not supported", [](Pellavox& p) { p.supported = false; }, Load::kUnload, Module::kOn, {}},
      {"stopping", [](Pellavox& p) { p.client(Type::kCell).runtime_state = Runtime::kStopping; },
       Load::kTemporarilyUnload, Module::kTemporarilyOff, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new control and core keep a latched kOff or kUnload, and the recorded calls, from leaking
    // into the next row.
    FakeControl control;
    Pellavox core(&control);
    EnableInCall(core);
    row.change(core);
    UpdateStates(core);
    EXPECT_EQ(core.client(Type::kCell).load_state, row.load);
    EXPECT_EQ(core.client(Type::kCell).module_state, row.module);
    EXPECT_EQ(control.calls, row.calls);
  }
}

TEST_F(PellavoxTest, VoipLoadAndModuleStates) {
  struct Row {
    const char* name;
    std::function<void(Pellavox&)> change;
    Load load;
    Module module;
  };
  // VoIP differs from the cell table for the same input: a disabled UI gives kOff rather than
  // kTemporarilyOff, and call screen gives kUnload rather than kTemporarilyUnload.
  const std::vector<Row> rows = {
      {"favourable", [](Pellavox&) {}, Load::kLoad, Module::kOn},
      {"ui disabled", [](Pellavox& p) { p.ui_enabled = false; }, Load::kLoad, Module::kOff},
      {"dsp mode unsupported", [](Pellavox& p) { p.dsp_mode_supported = false; }, Load::kUnload,
       Module::kNotInit},
      {"call screen", [](Pellavox& p) { p.call_mode = 2; }, Load::kUnload, Module::kOn},
      {"coexistence", [](Pellavox& p) { p.voip_coexistence = true; }, Load::kUnload, Module::kOn},
      {"share module excluded", [](Pellavox& p) { p.share_module_excluded = true; }, Load::kUnload,
       Module::kOn},
      {"not supported", [](Pellavox& p) { p.supported = false; }, Load::kUnload, Module::kOn},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeControl control;
    Pellavox core(&control);
    Enable(core);
    // No network or call state is set here; a started VoIP client on an enabled core is enough to
    // load.
    core.client(Type::kVoip).runtime_state = Runtime::kStarted;
    row.change(core);
    UpdateStates(core);
    EXPECT_EQ(core.client(Type::kVoip).load_state, row.load);
    EXPECT_EQ(core.client(Type::kVoip).module_state, row.module);
    // `loaded` tracks what the control accepted, so it must be true exactly in the rows that end
    // in kLoad.
    EXPECT_EQ(core.client(Type::kVoip).loaded, row.load == Load::kLoad);
  }
}

TEST_F(PellavoxTest, OffAndUnloadHoldForTheRestOfTheCall) {
  Favourable();
  core_.UpdateNetworkInfo({Rat::VOLTE, Band::FB});
  Update();
  ASSERT_EQ(core_.client(Type::kCell).module_state, Module::kOff);
  ASSERT_EQ(core_.client(Type::kCell).load_state, Load::kUnload);
  // Going back to a supported band does not undo the decision. No calls are expected either,
  // because the module was never loaded and there is nothing to unload.
  core_.UpdateNetworkInfo({Rat::VOLTE, Band::WB});
  Update();
  EXPECT_EQ(core_.client(Type::kCell).module_state, Module::kOff);
  EXPECT_EQ(core_.client(Type::kCell).load_state, Load::kUnload);
  EXPECT_TRUE(control_.calls.empty());
  // The next call starts afresh.
  core_.ResetPvxCurrentCellState();
  // No input is set again, so this also relies on the reset clearing the latched states while
  // leaving the network and call inputs usable.
  Update();
  EXPECT_EQ(core_.client(Type::kCell).load_state, Load::kLoad);
  EXPECT_EQ(core_.client(Type::kCell).module_state, Module::kOn);
}

TEST_F(PellavoxTest, TemporaryStatesRecover) {
  Favourable();
  core_.tty = true;
  Update();
  EXPECT_EQ(core_.client(Type::kCell).module_state, Module::kTemporarilyOff);
  core_.tty = false;
  Update();
  EXPECT_EQ(core_.client(Type::kCell).module_state, Module::kOn);
  // One Load for two passes: tty switches the module off and on while it stays loaded.
  EXPECT_EQ(control_.calls,
            (std::vector<std::string>{"Load Cell 1", "Enable Cell 0", "Enable Cell 1"}));
}

TEST_F(PellavoxTest, ModuleSettingWhenNoCallRunsNeedsForce) {
  // Set by hand so that the result depends on `force` alone and no Load request is needed first.
  core_.client(Type::kCell).loaded = true;
  core_.SetPvxModuleByState(Type::kCell, Module::kOn, false);
  EXPECT_TRUE(control_.calls.empty());
  core_.SetPvxModuleByState(Type::kCell, Module::kOn, true);
  core_.SetPvxModuleByState(Type::kCell, Module::kOff, true);
  EXPECT_EQ(control_.calls, (std::vector<std::string>{"Enable Cell 1", "Enable Cell 0"}));
}

TEST_F(PellavoxTest, AFailedLoadIsTriedAgain) {
  Favourable();
  // The value of the wrapper's kNoSys. The failed load puts the state back to kNotInit rather than
  // a latched kUnload, which lets the next pass try again, and no Enable follows it.
  control_.result = -38;
  Update();
  EXPECT_EQ(core_.client(Type::kCell).load_state, Load::kNotInit);
  EXPECT_FALSE(core_.client(Type::kCell).loaded);
  control_.result = 0;
  Update();
  EXPECT_EQ(core_.client(Type::kCell).load_state, Load::kLoad);
  EXPECT_EQ(control_.calls,
            (std::vector<std::string>{"Load Cell 1", "Load Cell 1", "Enable Cell 1"}));
}

TEST_F(PellavoxTest, TheUsageSnapshotIsTakenOncePerCall) {
  Favourable();
  Update();
  Update();  // the snapshot comes once both states are decided
  ASSERT_TRUE(core_.logged);
  EXPECT_TRUE(core_.snapshot_active);
  EXPECT_TRUE(core_.snapshot_ui_on);
  // Changed after the snapshot was taken, so the two flags below must keep their earlier values.
  core_.ui_enabled = false;
  Update();
  EXPECT_TRUE(core_.snapshot_active);
  EXPECT_TRUE(core_.snapshot_ui_on);
  core_.ResetPvxCurrentCellState();
  EXPECT_FALSE(core_.logged);
  Update();
  Update();
  EXPECT_TRUE(core_.logged);
  // The UI is still disabled from before the reset, so the new snapshot records the feature as
  // neither active nor switched on.
  EXPECT_FALSE(core_.snapshot_active);
  EXPECT_FALSE(core_.snapshot_ui_on);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::pvx
