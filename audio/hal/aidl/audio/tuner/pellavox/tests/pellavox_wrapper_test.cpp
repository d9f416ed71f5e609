/*
 * Drives PellavoxWrapper with telephony, audio mode and routing updates and checks both the order
 * of the resulting DSP steps and the state they leave behind. Calls go from the wrapper through a
 * tracing adapter to the UKT adapter, which acts on a simulated sound card and DSP. The wrapper's
 * waits land in the same trace and advance a fake clock, so a sequence such as mute, wait, load
 * can be compared as one list without real delays. Tests that look at one phase clear the trace
 * first, because it otherwise grows for the whole test.
 */
#include "audio/hal/aidl/audio/tuner/pellavox/pellavox_wrapper.h"

#include <aidl/android/media/audio/common/Boolean.h>
#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/audio/metric/testing/metric_fixture.h"
#include "audio/hal/aidl/audio/metric/testing/vendor_atom_values.h"
#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "audio/hal/aidl/utils/timer/testing/fake_clock.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"
#include "platform/logcapture/log_capture.h"
#include "platform/sim/dsp/ukt_dsp.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::pvx {
namespace {

using namespace std::chrono_literals;
using ::aidl::android::media::audio::common::AudioMode;
using platform::sim::UktDsp;
using Route = tutils::TelephonyRouteConfig;
using Type = Pellavox::SupportedType;

// The UKT adapter, with each call (and the wrapper's waits) in one trace.
class TracingAdapter : public PellavoxAdapter {
 public:
  // Takes ownership of the inner adapter but only borrows the trace, which must outlive the
  // adapter. In this fixture the trace is a member declared before the wrapper, so it is destroyed
  // after it.
  TracingAdapter(std::unique_ptr<PellavoxAdapter> inner, std::vector<std::string>* trace)
      : inner_(std::move(inner)), trace_(trace) {}
  bool Enable(bool on) override { return Trace("Enable", on, inner_->Enable(on)); }
  bool Load(bool load) override { return Trace("Load", load, inner_->Load(load)); }
  bool Mute(bool mute) override { return Trace("Mute", mute, inner_->Mute(mute)); }
  bool Move(bool to_voip) override { return Trace("Move", to_voip, inner_->Move(to_voip)); }
  bool BandwidthExtension(bool on) override {
    return Trace("BWE", on, inner_->BandwidthExtension(on));
  }

 private:
  // The inner call is an argument of Trace, so it has finished before its entry is added and the
  // entry can carry the result. A mute that the DSP refuses appears as "Mute 1 failed", a
  // successful one as "Mute 1". The result is passed on unchanged, so tracing does not alter how
  // the wrapper reacts to a failure.
  bool Trace(const char* name, bool value, bool result) {
    trace_->push_back(std::string(name) + " " + (value ? "1" : "0") + (result ? "" : " failed"));
    return result;
  }
  std::unique_ptr<PellavoxAdapter> inner_;
  std::vector<std::string>* trace_;
};

class PellavoxWrapperTest : public metric::testing::MetricSinksTest {
 protected:
  // Properties, sound cards and the DSP are process-wide, so values left by an earlier test would
  // leak into this one unless they are reset here.
  void SetUp() override {
    MetricSinksTest::SetUp();
    android::base::SetProperty(PellavoxWrapper::kUnsupportedProperty, "");
    android::base::SetProperty(PellavoxWrapper::kEnabledProperty, "");
    // Both controls start at 0, so a later value of 1 proves that the adapter wrote to them. The
    // card has to be installed before the mixer opens card 0.
    card_ = platform::sim::SoundCards::Install(R"(<sound_card number="0" name="ukt">
      <control name="PVX Module Load" type="int" min="0" max="1" value="0"/>
      <control name="Enable PVX ON VOIP" type="int" min="0" max="1" value="0"/>
    </sound_card>)");
    ASSERT_TRUE(mixer_.Open(0));
    metric::AudioMetric::Options options;
    options.statsd_waiter = waiter_.AsWaiter();
    metric_ = std::make_unique<metric::AudioMetric>(std::move(options));
    UktDsp::Get().ClearCommands();
  }
  // The wrapper holds a raw pointer to the metric hub, so it has to be destroyed first. The metric
  // hub goes before the base class tears down the sinks.
  void TearDown() override {
    wrapper_.reset();
    metric_.reset();
    platform::sim::SoundCards::Reset();
    android::base::SetProperty(PellavoxWrapper::kUnsupportedProperty, "");
    MetricSinksTest::TearDown();
  }
  // Each call replaces the previous wrapper, which invalidates references returned earlier. The
  // trace, the clock and the simulated devices are kept, so a second wrapper in the same test
  // starts with whatever the first one left there.
  PellavoxWrapper& Make(const std::string& arguments) {
    wrapper_ = std::make_unique<PellavoxWrapper>(
        std::make_unique<TracingAdapter>(
            std::make_unique<ukt::UktPellavoxAdapter>(&commands_, &mixer_), &trace_),
        arguments, metric_.get(),
        [this](std::chrono::milliseconds ms) {
          trace_.push_back("sleep " + std::to_string(ms.count()));
          clock_.Advance(ms);
        },
        clock_.AsClock());
    return *wrapper_;
  }
  // A VoLTE wideband call with one active session in telephony DSP mode.
  void StartCall(PellavoxWrapper& wrapper) {
    // Routing comes last, when DSP mode, audio mode, network and session are already known. The
    // load sequence then runs once, on the final update, and the trace holds a single attempt.
    wrapper.UpdateDspMode(DspMode::kTelephony, false);
    wrapper.OnAudioModeChanged(AudioMode::IN_CALL);
    wrapper.OnCellularInfoChanged({.carrier = 1, .network_rat = 1, .network_band = 2});
    wrapper.OnCallStateChanged({.ims_sessions = {{.id = 1,
                                                 .status = PellavoxWrapper::kCallStatusActive,
                                                 .type = 0}},
                                .cs_sessions = {}});
    wrapper.UpdateRouting({}, {Route("voice-call-downlink", "handset", false, false),
                               Route("voice-call-uplink", "microphones", false, false)});
  }
  // Removes the same two routes that StartCall added. The call session itself stays active, so the
  // end of the call is seen from routing alone.
  void EndCall(PellavoxWrapper& wrapper) {
    wrapper.UpdateRouting({Route("voice-call-downlink", "handset", false, false),
                           Route("voice-call-uplink", "microphones", false, false)},
                          {});
  }
  // The mute parameter values the DSP received, in order.
  std::vector<int32_t> MuteValues() const {
    // Other commands, such as the enable parameter, reach the same DSP log, so only the mute
    // address is kept. A mute followed by an unmute gives -100, 0.
    std::vector<int32_t> values;
    for (const auto& command : UktDsp::Get().Commands()) {
      if (command.address == platform::sim::UktAddress{19, 34, 0}) values.push_back(command.value);
    }
    return values;
  }

  std::shared_ptr<platform::sim::SoundCard> card_;
  utils::mixer::TinyalsaMixer mixer_;
  utils::ukt::UktTuningCommands commands_;
  utils::testing::FakeSteadyClock clock_;
  std::unique_ptr<metric::AudioMetric> metric_;
  std::vector<std::string> trace_;
  std::unique_ptr<PellavoxWrapper> wrapper_;
};

// Loading is wrapped in mute and unmute, with a wait between the mute and the load. Enable comes
// after the unmute at the start, and disable comes before the mute at the end.
TEST_F(PellavoxWrapperTest, ACallLoadsWithMuteWaitLoadUnmuteAndReportsOneRecord) {
  PellavoxWrapper& wrapper = Make("fm=1 PVX=VoIPMode:Unsupported");
  StartCall(wrapper);
  EXPECT_EQ(trace_, (std::vector<std::string>{"Mute 1", "sleep 20", "Load 1", "Mute 0",
                                              "Enable 1"}));
  EXPECT_EQ(card_->Control("PVX Module Load").Value(), 1);
  EXPECT_EQ(MuteValues(), (std::vector<int32_t>{-100, 0}));
  EXPECT_EQ(UktDsp::Get().ParameterValue({138, 33, 0}, 0), 1);  // enabled

  // The half second shows that the duration is cut to whole seconds: 3500 ms between enable and
  // disable is reported as 3, where rounding would give 4.
  clock_.Advance(3500ms);
  trace_.clear();
  EndCall(wrapper);
  EXPECT_EQ(trace_, (std::vector<std::string>{"Enable 0", "Mute 1", "sleep 20", "Load 0",
                                              "Mute 0"}));
  EXPECT_EQ(card_->Control("PVX Module Load").Value(), 0);
  // One usage record and one call count.
  ASSERT_TRUE(WaitForAtoms(2));
  const auto atoms = stats_->Atoms();
  ASSERT_EQ(atoms.size(), 2u);
  // Voice, counted with the module on and the switch on, 3 s enabled, WB.
  EXPECT_EQ(metric::testing::AtomTexts({atoms[0]})[0], "105041: 0 0 0 1 0 1 0 2 3 2");
}

// A failed mute stops the sequence at once: there is no wait, no load and no unmute, and the
// client is not marked as loaded. That flag has to stay false, or a later update would have no
// reason to load again.
TEST_F(PellavoxWrapperTest, AFailedDspStepIsReportedAndTriedAgain) {
  PellavoxWrapper& wrapper = Make("PVX=VoIPMode:Unsupported");
  UktDsp::Get().SetOnline(false);  // the mute fails
  StartCall(wrapper);
  // The DSP coming back does not itself cause a retry; the trace still holds just the one failed
  // step afterwards.
  UktDsp::Get().SetOnline(true);
  EXPECT_EQ(trace_, std::vector<std::string>{"Mute 1 failed"});
  EXPECT_EQ(card_->Control("PVX Module Load").Value(), 0);
  EXPECT_FALSE(wrapper.core().client(Type::kCell).loaded);
  // The next update retries the whole sequence.
  wrapper.OnTtyModeChanged(TtyMode::OFF);
  // The result is checked after both updates, so the test does not show which of the two ran the
  // sequence.
  wrapper.Notify(TelephonyTuner::Extension::ProcessState::kRelease, 16000);
  EXPECT_EQ(card_->Control("PVX Module Load").Value(), 1);
  EXPECT_TRUE(wrapper.core().client(Type::kCell).loaded);
}

// In downlink-only mode a single playback route is enough to start the VoIP client, unlike a
// cellular call, which needs both legs. The module is loaded first, then moved to the VoIP path
// and only then enabled.
TEST_F(PellavoxWrapperTest, DownlinkOnlyMovesTheSharedModuleBetweenCallAndVoip) {
  PellavoxWrapper& wrapper = Make("PVX=VoIPMode:Dl");
  wrapper.UpdateDspMode(DspMode::kTelephony, false);
  wrapper.OnAudioModeChanged(AudioMode::IN_COMMUNICATION);
  wrapper.UpdateRouting({}, {Route("voip-playback", "speaker", false, false)});
  EXPECT_EQ(trace_, (std::vector<std::string>{"Mute 1", "sleep 20", "Load 1", "Mute 0", "Move 1",
                                              "Enable 1"}));
  EXPECT_EQ(card_->Control("Enable PVX ON VOIP").Value(), 1);
  EXPECT_EQ(card_->Control("PVX Module Load").Value(), 1);

  // The VoIP downlink ends: disabled, then moved back to the cellular path
  // before it is unloaded.
  trace_.clear();
  wrapper.UpdateRouting({Route("voip-playback", "speaker", false, false)}, {});
  EXPECT_EQ(trace_, (std::vector<std::string>{"Enable 0", "Move 0", "Mute 1", "sleep 20",
                                              "Load 0", "Mute 0"}));
  EXPECT_EQ(card_->Control("Enable PVX ON VOIP").Value(), 0);
  EXPECT_EQ(card_->Control("PVX Module Load").Value(), 0);
  ASSERT_TRUE(WaitForAtoms(2));  // one VoIP usage record, one call count
}

// The two legs arrive in separate routing updates, and the second one lists only the uplink. The
// wrapper therefore has to remember routes from earlier updates; judging each update alone would
// never start this call.
TEST_F(PellavoxWrapperTest, OnlyBothVoiceLegsStartOrEndTheCall) {
  PellavoxWrapper& wrapper = Make("PVX=VoIPMode:Unsupported");
  wrapper.UpdateDspMode(DspMode::kTelephony, false);
  wrapper.OnCellularInfoChanged({.carrier = 1, .network_rat = 1, .network_band = 2});
  wrapper.OnCallStateChanged({.ims_sessions = {{1, PellavoxWrapper::kCallStatusActive, 0}},
                              .cs_sessions = {}});
  wrapper.UpdateRouting({}, {Route("voice-call-downlink", "handset", false, false)});
  EXPECT_TRUE(trace_.empty());
  wrapper.UpdateRouting({}, {Route("voice-call-uplink", "microphones", false, false)});
  EXPECT_EQ(wrapper.core().client(Type::kCell).runtime_state, Pellavox::RuntimeState::kStarted);
}

// The screening mode is set before the voice routes arrive, so the module has not been loaded yet.
// The client goes straight to its temporary states and no DSP step is needed, hence the empty
// trace.
TEST_F(PellavoxWrapperTest, CallScreenUnloadsTemporarily) {
  PellavoxWrapper& screen = Make("PVX=VoIPMode:Dl");
  screen.UpdateDspMode(DspMode::kTelephony, false);
  screen.OnCellularInfoChanged({.carrier = 1, .network_rat = 1, .network_band = 2});
  screen.OnCallStateChanged({.ims_sessions = {{1, PellavoxWrapper::kCallStatusActive, 0}},
                             .cs_sessions = {}});
  screen.OnAudioModeChanged(AudioMode::CALL_SCREEN);
  screen.UpdateRouting({}, {Route("voice-call-downlink", "handset", false, false),
                            Route("voice-call-uplink", "microphones", false, false)});
  EXPECT_EQ(screen.core().client(Type::kCell).load_state,
            Pellavox::LoadState::kTemporarilyUnload);
  EXPECT_EQ(screen.core().client(Type::kCell).module_state,
            Pellavox::ModuleState::kTemporarilyOff);
  EXPECT_TRUE(trace_.empty());
}

// Covers defaults, accepted values and bad input in the arguments text. Options sit in a
// comma-separated list behind the PVX key, which may follow other space-separated pairs.
TEST_F(PellavoxWrapperTest, ConfigurationText) {
  struct Row {
    const char* text;
    PellavoxWrapper::VoipMode mode;
    bool bwe;
    std::vector<Band> bands;
    std::vector<Rat> rats;
    std::vector<Band> excluded;
  };
  // Expected both for the unsupported bands and for the bands excluded from sharing whenever the
  // text gives no usable list.
  const std::vector<Band> kDefaultBands = {Band::SWB, Band::FB};
  // Numbers may be decimal or hexadecimal: 8000 gives NB and 0x7D00, which is 32000, gives SWB.
  // "NA" empties a list instead of keeping its default. One bad entry discards the whole list, so
  // "16000|word" leaves the default bands and does not add WB, but the items after it are still
  // read. An unaccepted network name such as LTE likewise leaves the default.
  const Row rows[] = {
      {"a=b", PellavoxWrapper::VoipMode::kUnsupported, false, kDefaultBands, {Rat::WCDMA},
       kDefaultBands},
      {"x=1 PVX=VoIPMode:Dl,SupportBWE:y,UnsupportBands:8000|0x7D00,UnsupportRats:GSM|VONR,"
       "ExSharedBands:NA",
       PellavoxWrapper::VoipMode::kDlOnly, true, {Band::NB, Band::SWB}, {Rat::GSM, Rat::VONR}, {}},
      {"PVX=UnsupportBands:16000|word,VoIPMode:Both", PellavoxWrapper::VoipMode::kBoth, false,
       kDefaultBands, {Rat::WCDMA}, kDefaultBands},
      {"PVX=UnsupportRats:LTE,SupportBWE:n", PellavoxWrapper::VoipMode::kUnsupported, false,
       kDefaultBands, {Rat::WCDMA}, kDefaultBands},
      // An item without one ":" ends the parsing.
      {"PVX=UnsupportBands:NA,bad,VoIPMode:Dl", PellavoxWrapper::VoipMode::kUnsupported, false,
       {}, {Rat::WCDMA}, kDefaultBands},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The capture has to exist before Make, because the text is parsed while the wrapper is built.
    // A new one for each row keeps a warning from one row out of the next.
    platform::testing::LogCapture log;
    PellavoxWrapper& wrapper = Make(row.text);
    EXPECT_EQ(wrapper.voip_mode(), row.mode);
    EXPECT_EQ(wrapper.support_bwe(), row.bwe);
    EXPECT_EQ(wrapper.unsupported_bands(), row.bands);
    EXPECT_EQ(wrapper.unsupported_rats(), row.rats);
    EXPECT_EQ(wrapper.excluded_share_module_bands(), row.excluded);
    if (std::string(row.text).find("word") != std::string::npos) {
      EXPECT_TRUE(log.Contains("ParseUnsupportedBands: invalid band value word"));
    }
  }
}

TEST_F(PellavoxWrapperTest, VendorParameters) {
  using ::aidl::android::hardware::audio::core::VendorParameter;
  using ::aidl::android::media::audio::common::Boolean;
  // Packs the flag the way the framework sends it, as a Boolean parcelable inside the parameter's
  // extension.
  auto make = [](const std::string& key, bool value) {
    VendorParameter parameter;
    parameter.id = key;
    parameter.ext.setParcelable(Boolean{value});
    return parameter;
  };
  {
    PellavoxWrapper& wrapper = Make("");
    // Without the unsupported property the "supported" key changes nothing.
    EXPECT_FALSE(wrapper.SetParameter(make(PellavoxWrapper::kSupportedKey, false)));
    EXPECT_TRUE(wrapper.core().supported);
    EXPECT_TRUE(wrapper.SetParameter(make(PellavoxWrapper::kEnabledKey, false)));
    EXPECT_FALSE(wrapper.core().ui_enabled);
    EXPECT_EQ(android::base::GetProperty(PellavoxWrapper::kEnabledProperty, ""), "false");
    EXPECT_FALSE(wrapper.SetParameter(make("vendor.tamsor.pvx.other", true)));
  }
  // The property has the opposite sense to the vendor key: "false" here means supported, and
  // setting the supported key to false turns it into "true".
  android::base::SetProperty(PellavoxWrapper::kUnsupportedProperty, "false");
  PellavoxWrapper& wrapper = Make("");
  EXPECT_TRUE(wrapper.SetParameter(make(PellavoxWrapper::kSupportedKey, false)));
  EXPECT_FALSE(wrapper.core().supported);
  EXPECT_EQ(android::base::GetProperty(PellavoxWrapper::kUnsupportedProperty, ""), "true");
  // The argument type selects the overload. A std::string returns a vendor parameter with a
  // parcelable inside, while the string_view below returns a plain key and flag.
  auto value = wrapper.GetParameter(std::string(PellavoxWrapper::kSupportedKey));
  ASSERT_TRUE(value.has_value());
  std::optional<Boolean> boolean;
  ASSERT_EQ(value->ext.getParcelable(&boolean), STATUS_OK);
  EXPECT_FALSE(boolean->value);
  auto extension = wrapper.GetParameter(std::string_view(PellavoxWrapper::kUnsupportedProtocolKey));
  ASSERT_TRUE(extension.has_value());
  EXPECT_EQ(extension->key, "PVX");
  EXPECT_TRUE(extension->value);
}

// A cellular call and a VoIP playback run side by side, so the test can tell a stop of one client
// from a stop of both.
TEST_F(PellavoxWrapperTest, SoundCardOfflineStopsOnlyTheVoipClient) {
  PellavoxWrapper& wrapper = Make("PVX=VoIPMode:Dl");
  StartCall(wrapper);
  wrapper.OnAudioModeChanged(AudioMode::IN_COMMUNICATION);
  wrapper.UpdateRouting({}, {Route("voip-playback", "speaker", false, false)});
  // Guards against an empty pass: if the VoIP client had never started, the later check for a
  // stopped state would hold without the sound card update doing anything.
  ASSERT_NE(wrapper.core().client(Type::kVoip).runtime_state, Pellavox::RuntimeState::kStopped);
  trace_.clear();
  wrapper.UpdateSoundCardState(false);
  EXPECT_EQ(wrapper.core().client(Type::kVoip).runtime_state, Pellavox::RuntimeState::kStopped);
  EXPECT_EQ(wrapper.core().client(Type::kCell).runtime_state, Pellavox::RuntimeState::kStarted);
  EXPECT_TRUE(trace_.empty());  // nothing reaches the DSP
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::pvx
