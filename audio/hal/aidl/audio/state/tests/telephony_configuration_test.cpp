/*
 * Feeds a TelephonyConfiguration with modes, cellular data and call updates and compares the
 * resulting state with the events a recording listener collects. The central subject is how a call
 * update is merged into the stored sessions, where IMS and CS sessions follow different rules, and
 * which merges notify. The other tests cover setters that notify even without a change, and the
 * return to normal mode, which clears call data without announcing it.
 */
#include "audio/hal/aidl/audio/state/telephony_configuration.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioMode;

// Events hold only a summary: the carrier of the cellular data and the session counts of a call
// state. Tests that care about the other fields have to read them back through the getters.
class RecordingListener : public TelephonyConfigurationListener {
 public:
  void OnCellularInfoChanged(const CellularInfo& info) override {
    events.push_back("cellular " + std::to_string(info.carrier));
  }
  void OnCallStateChanged(const CallState& state) override {
    events.push_back("calls ims " + std::to_string(state.ims_sessions.size()) + " cs " +
                     std::to_string(state.cs_sessions.size()));
  }
  void OnTtyModeChanged(TtyMode mode) override {
    events.push_back("tty " + std::to_string(static_cast<int>(mode)));
  }
  void OnHacStateChanged(bool enabled) override {
    events.push_back(enabled ? "hac on" : "hac off");
  }
  void OnAudioModeChanged(AudioMode mode) override {
    events.push_back("mode " + std::to_string(static_cast<int>(mode)));
  }
  std::vector<std::string> events;
};

// The type defaults to 1, which is the last number in the log texts checked below: "10, 3, 1" is
// id 10, status 3, type 1.
CallSession Session(int32_t id, int32_t status, int32_t type = 1) {
  return CallSession{.id = id, .status = status, .type = type};
}

TEST(TelephonyConfigurationTest, RepeatedValuesStillNotify) {
  TelephonyConfiguration telephony;
  RecordingListener listener;
  telephony.AddListener(&listener);
  telephony.AddListener(&listener);  // once only
  telephony.SetTtyMode(TtyMode::FULL);
  telephony.SetTtyMode(TtyMode::FULL);
  telephony.SetIsHacEnabled(true);
  telephony.SetIsHacEnabled(true);
  telephony.SetCellularInfo({.carrier = 3, .network_rat = 1, .network_band = 7});
  telephony.SetCellularInfo({.carrier = 3, .network_rat = 1, .network_band = 7});
  // Six setter calls give six events, so equal values are not filtered out. If the second
  // AddListener had registered the listener again, there would be twelve.
  EXPECT_EQ(listener.events, (std::vector<std::string>{"tty 1", "tty 1", "hac on", "hac on",
                                                       "cellular 3", "cellular 3"}));
  EXPECT_EQ(telephony.tty_mode(), TtyMode::FULL);
  EXPECT_TRUE(telephony.hac_enabled());
}

TEST(TelephonyConfigurationTest, CallStateMerges) {
  platform::testing::LogCapture log;
  TelephonyConfiguration telephony;
  RecordingListener listener;
  telephony.AddListener(&listener);

  struct Step {
    const char* name;
    CallState update;
    std::vector<CallSession> ims, cs;
    bool notified;
  };
  // Each step starts from the sessions the previous one left. A CS session absent from the update
  // is removed without an event, as 11 is in the third step, while an absent IMS session stays, as
  // 1 does in the fourth. An IMS session leaves only through kStatusReleased. Session 5 arrives
  // already released, so it is never in the resulting list, yet that update still notifies.
  const std::vector<Step> steps = {
      {"first sessions", {{Session(1, 2)}, {Session(10, 2), Session(11, 2)}},
       {Session(1, 2)}, {Session(10, 2), Session(11, 2)}, true},
      {"same again", {{Session(1, 2)}, {Session(10, 2), Session(11, 2)}},
       {Session(1, 2)}, {Session(10, 2), Session(11, 2)}, false},
      {"CS session missing: dropped silently", {{Session(1, 2)}, {Session(10, 2)}},
       {Session(1, 2)}, {Session(10, 2)}, false},
      {"IMS missing stays; CS status update", {{}, {Session(10, 3)}},
       {Session(1, 2)}, {Session(10, 3)}, true},
      {"IMS released is dropped in the same update",
       {{Session(1, CallSession::kStatusReleased), Session(2, 1)}, {Session(10, 3)}},
       {Session(2, 1)}, {Session(10, 3)}, true},
      {"new IMS session released at once",
       {{Session(5, CallSession::kStatusReleased)}, {Session(10, 3)}},
       {Session(2, 1)}, {Session(10, 3)}, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Cleared for each step, so that the size checked below counts the events of this update
    // alone.
    listener.events.clear();
    telephony.SetCallState(step.update);
    EXPECT_EQ(telephony.call_state().ims_sessions, step.ims);
    EXPECT_EQ(telephony.call_state().cs_sessions, step.cs);
    // One update gives at most one event, however many sessions it touches: the fifth step drops
    // session 1 and adds session 2 but expects a single callback.
    EXPECT_EQ(listener.events.size(), step.notified ? 1u : 0u);
  }
  EXPECT_TRUE(log.Contains("UpdateImsCallSession: add new ims session id 2, 1, 1",
                           android::base::INFO));
  EXPECT_TRUE(log.Contains("UpdateCsCallSession: find and update cs id 10, 3, 1",
                           android::base::INFO));
}

TEST(TelephonyConfigurationTest, NormalModeEndsTheCallSilently) {
  TelephonyConfiguration telephony;
  RecordingListener listener;
  // The data is filled in and the call started before the listener is added, so that only the
  // later mode changes are recorded.
  telephony.SetCellularInfo({.carrier = 3, .network_rat = 1, .network_band = 7});
  telephony.SetCallState({{Session(1, 2)}, {Session(10, 2)}});
  telephony.SetMode(AudioMode::IN_CALL);
  telephony.AddListener(&listener);
  telephony.SetMode(AudioMode::IN_COMMUNICATION);
  // Moving from IN_CALL to IN_COMMUNICATION keeps the sessions; the clearing belongs to NORMAL.
  EXPECT_EQ(telephony.call_state().ims_sessions.size(), 1u);
  telephony.SetMode(AudioMode::NORMAL);
  // Cellular info and call state are both reset by NORMAL, but no "cellular" or "calls" event
  // appears. A listener has to take "mode 0" as the sign that they are gone.
  EXPECT_EQ(listener.events, (std::vector<std::string>{"mode 3", "mode 0"}));
  EXPECT_EQ(telephony.cellular_info(), CellularInfo{});
  EXPECT_EQ(telephony.call_state(), CallState{});
  EXPECT_EQ(telephony.audio_mode(), AudioMode::NORMAL);

  std::ostringstream text;
  utils::DumpsysInfo info;
  info.buffer = text.rdbuf();
  telephony.Dump(info);
  EXPECT_NE(text.str().find("Telephony Configuration:"), std::string::npos);
  // The TTY mode was not set in this test, so OFF is its initial value.
  EXPECT_NE(text.str().find("Tty mode: OFF"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("AudioMode: NORMAL"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Listeners: 1"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
