/*
 * Exercises the Bluetooth, A2DP and LE service front ends in-process, each built over a device
 * object and the router of the test environment. A test sends a request through a front end and
 * then looks at the places where its effect can show: the returned status and value, the device,
 * the router's Bluetooth inputs and, for SCO, two recording listeners. The router and the
 * listeners belong to the fixture and keep their state from one table row to the next, whereas the
 * SCO and offload tables build a new device for each row.
 */
#include "audio/hal/aidl/services/bluetooth/bluetooth.h"

#include <aidl/android/media/audio/common/Boolean.h>
#include <aidl/android/media/audio/common/Float.h>
#include <aidl/android/media/audio/common/Int.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/device/bt/tests/bt_test_env.h"
#include "audio/hal/aidl/services/bluetooth/bluetooth_a2dp.h"
#include "audio/hal/aidl/services/bluetooth/bluetooth_le.h"
#include "audio/hal/aidl/utils/interactionlogger/logger.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::services {
namespace {

using audio::device::bt::testing::BtEnvironment;
using ::aidl::android::hardware::audio::core::VendorParameter;
using ::aidl::android::media::audio::common::Boolean;
using ::aidl::android::media::audio::common::Float;
using ::aidl::android::media::audio::common::Int;
using ScoConfig = Bluetooth::ScoConfig;
using HfpConfig = Bluetooth::HfpConfig;
using Mode = ScoConfig::Mode;
using BluetoothInputs = audio::Router::BluetoothInputs;

// Records what a telephony tuner would hear.
class RecordingScoListener : public audio::ScoListener {
 public:
  // Both callbacks append to one list, so a comparison with it checks their order as well: the
  // mode has to be reported before the noise reduction state.
  void OnScoModeChanged(audio::ScoMode mode) override { heard.push_back("mode " + toString(mode)); }
  void OnScoNrecChanged(bool enabled) override {
    heard.push_back(std::string("nrec ") + (enabled ? "on" : "off"));
  }
  std::vector<std::string> heard;
};

// Callers may overwrite the id afterwards, which is how a well-formed value is sent under a
// foreign key.
VendorParameter SuperWideBand(bool on) {
  VendorParameter parameter;
  parameter.id = Bluetooth::kSuperWideBandKey;
  parameter.ext.setParcelable(Boolean{on});
  return parameter;
}

// The logger is a singleton that may already hold entries of earlier calls, so a test has to fetch
// the newest one right after the call it is interested in.
std::string NewestLogEntry() {
  const std::string log = utils::interactionlogger::Logger::GetInstance().ToString();
  // The search starts before the final character to skip the newline that ends the log. For
  // "a\nb\n" the size is 4, the search starts at 2 and finds the newline at 1, and the result is
  // "b\n". A log of a single line has no earlier newline and is returned whole.
  const size_t last = log.rfind('\n', log.size() > 1 ? log.size() - 2 : 0);
  return last == std::string::npos ? log : log.substr(last + 1);
}

class BluetoothTest : public BtEnvironment {
 protected:
  // The listeners are passed by address and stay owned by the fixture, which outlives the pointer
  // held in a test body. A null device is allowed and gives the front end without hardware.
  std::shared_ptr<Bluetooth> Make(audio::device::bt::Bluetooth* device) {
    auto bluetooth = ::ndk::SharedRefBase::make<Bluetooth>(router_, device);
    bluetooth->SetScoListeners({&first_, &second_});
    return bluetooth;
  }

  // Shared by the tests that need one device only; tables that depend on the initial device state
  // build their own.
  audio::device::bt::Bluetooth device_{&mixer_, &router_, nullptr};
  RecordingScoListener first_;
  RecordingScoListener second_;
};

TEST_F(BluetoothTest, ScoSettingsReachTheDeviceTheListenersAndTheRouter) {
  struct Row {
    const char* name;
    bool super_wide_band;
    // An empty optional leaves the field out of the request, which is a different case from
    // sending false.
    std::optional<bool> enabled;
    std::optional<bool> nrec;
    Mode mode;
    Mode device_mode;  // what the device returns
    std::vector<std::string> heard;
    bool router_sco;
  };
  // The second row asks for SCO_WB but expects SCO_SWB, because the super wide band flag was set
  // first, and its missing nrec is reported as off. In the "disabled" row the device still returns
  // SCO, yet the listeners hear UNSPECIFIED and "nrec off" although nrec was requested as true.
  const Row rows[] = {
      {"wide band", false, true, true, Mode::SCO_WB, Mode::SCO_WB, {"mode SCO_WB", "nrec on"}, true},
      {"super wide band flag", true, true, std::nullopt, Mode::SCO_WB, Mode::SCO_SWB,
       {"mode SCO_SWB", "nrec off"}, true},
      {"disabled", false, false, true, Mode::SCO, Mode::SCO, {"mode UNSPECIFIED", "nrec off"},
       false},
      // The device keeps its state; the router hears what the device answers.
      {"enabled left out", false, std::nullopt, std::nullopt, Mode::UNSPECIFIED, Mode::UNSPECIFIED,
       {"mode UNSPECIFIED", "nrec off"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new device gives every row the same starting point; otherwise the row that leaves out
    // isEnabled would see the state set by the row before it.
    audio::device::bt::Bluetooth device(&mixer_, &router_, nullptr);
    auto bluetooth = Make(&device);
    first_.heard.clear();
    second_.heard.clear();
    // The flag has to be in place before setScoConfig, since that call settles which mode is
    // returned and announced.
    ASSERT_TRUE(bluetooth->SetParameter(SuperWideBand(row.super_wide_band)));
    ScoConfig config;
    if (row.enabled) config.isEnabled = Boolean{*row.enabled};
    if (row.nrec) config.isNrecEnabled = Boolean{*row.nrec};
    config.mode = row.mode;
    ScoConfig result;
    ASSERT_TRUE(bluetooth->setScoConfig(config, &result).isOk());
    EXPECT_EQ(result.mode, row.device_mode);
    // Falling back to false works because a new device starts with SCO off and a request without
    // isEnabled leaves it so.
    EXPECT_EQ(device.is_sco_enabled(), row.enabled.value_or(false));
    EXPECT_EQ(first_.heard, row.heard);
    EXPECT_EQ(second_.heard, row.heard);
    // The router is shared by the rows, so false in the "disabled" row also shows that the true
    // left by the row before was taken back.
    EXPECT_EQ(router_.bluetooth_inputs().sco, row.router_sco);
  }
}

TEST_F(BluetoothTest, ScoStateEntersTheInteractionLogBeforeTheCall) {
  auto bluetooth = Make(&device_);
  // The state changes between the passes: the second expects "sco_enabled: true" although the
  // first left SCO off, so the entry has to show the state this very call asked for.
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    ScoConfig config;
    config.isEnabled = Boolean{enabled};
    ScoConfig result;
    ASSERT_TRUE(bluetooth->setScoConfig(config, &result).isOk());
    const std::string entry = NewestLogEntry();
    EXPECT_NE(entry.find("IBluetooth::setScoConfig(in_config: "), std::string::npos) << entry;
    // Arguments and result are expected in the same entry, so a single line of the log describes
    // the whole call.
    EXPECT_NE(entry.find(" ret: ScoConfig{"), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string("sco_enabled: ") + (enabled ? "true" : "false")),
              std::string::npos)
        << entry;
  }
}

TEST_F(BluetoothTest, HfpArgumentsAreCheckedBeforeTheDeviceSeesThem) {
  auto bluetooth = Make(&device_);
  HfpConfig accepted;
  accepted.isEnabled = Boolean{true};
  accepted.sampleRate = Int{16000};
  accepted.volume = Float{0.5f};
  HfpConfig result;
  ASSERT_TRUE(bluetooth->setHfpConfig(accepted, &result).isOk());
  // All three fields were set, so equality shows that none of them is dropped or altered on the
  // way back.
  EXPECT_EQ(result, accepted);

  struct Row {
    const char* name;
    std::optional<int> rate;
    std::optional<float> volume;
    int32_t exception;
  };
  // The rows sit on the edges of the accepted ranges: a rate from 1 upwards and a volume from 0 to
  // 1 with both ends included. NaN needs its own row because every ordered comparison with it is
  // false, so a check written as "below 0 or above 1" would let it through.
  const Row rows[] = {
      {"rate 0", 0, std::nullopt, EX_ILLEGAL_ARGUMENT},
      {"rate -8000", -8000, std::nullopt, EX_ILLEGAL_ARGUMENT},
      {"rate 1", 1, std::nullopt, EX_NONE},
      {"volume 0", std::nullopt, 0.0f, EX_NONE},
      {"volume 1", std::nullopt, 1.0f, EX_NONE},
      {"volume 1.01", std::nullopt, 1.01f, EX_ILLEGAL_ARGUMENT},
      {"volume -0.01", std::nullopt, -0.01f, EX_ILLEGAL_ARGUMENT},
      {"volume NaN", std::nullopt, std::numeric_limits<float>::quiet_NaN(), EX_ILLEGAL_ARGUMENT},
      {"volume infinite", std::nullopt, std::numeric_limits<float>::infinity(),
       EX_ILLEGAL_ARGUMENT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HfpConfig before;
    // An empty request changes nothing and returns the current settings, so it serves as a read.
    // It is repeated for each row because accepted rows do change the device: after "rate 1" the
    // later rows start from a rate of 1.
    ASSERT_TRUE(bluetooth->setHfpConfig({}, &before).isOk());
    HfpConfig config;
    if (row.rate) config.sampleRate = Int{*row.rate};
    if (row.volume) config.volume = Float{*row.volume};
    HfpConfig out;
    EXPECT_EQ(bluetooth->setHfpConfig(config, &out).getExceptionCode(), row.exception);
    HfpConfig after;
    ASSERT_TRUE(bluetooth->setHfpConfig({}, &after).isOk());
    if (row.exception != EX_NONE) {
      EXPECT_EQ(after, before);  // the device saw nothing
    }
  }
  // HFP settings neither reach the listeners nor the router.
  EXPECT_TRUE(first_.heard.empty());
  // SCO and HFP are separate paths, so even the accepted HFP request with isEnabled true must
  // leave the SCO input off.
  EXPECT_FALSE(router_.bluetooth_inputs().sco);
}

TEST_F(BluetoothTest, SuperWideBandParameter) {
  auto bluetooth = Make(&device_);
  EXPECT_EQ(bluetooth->GetPrefix(), "vendor.tamsor.sco.");
  // A missing parameter, a payload of another type and a stored false all read as false here, so
  // it is the reads expecting true that prove a Boolean is really returned.
  auto read = [&] {
    std::optional<VendorParameter> parameter = bluetooth->GetParameter(Bluetooth::kSuperWideBandKey);
    std::optional<Boolean> value;
    if (parameter) parameter->ext.getParcelable(&value);
    return value.has_value() && value->value;
  };
  EXPECT_FALSE(read());
  EXPECT_TRUE(bluetooth->SetParameter(SuperWideBand(true)));
  EXPECT_TRUE(read());
  // Another value type or key is ignored.
  VendorParameter as_int;
  // Both refused writes carry a value that would switch the flag off, 0 here and false below. The
  // last read still giving true therefore proves that neither was applied.
  as_int.id = Bluetooth::kSuperWideBandKey;
  as_int.ext.setParcelable(Int{0});
  EXPECT_FALSE(bluetooth->SetParameter(as_int));
  VendorParameter other = SuperWideBand(false);
  other.id = "vendor.tamsor.sco.super.wide.band.x";
  EXPECT_FALSE(bluetooth->SetParameter(other));
  EXPECT_TRUE(read());
  EXPECT_FALSE(bluetooth->GetParameter("vendor.tamsor.sco.other").has_value());
}

TEST_F(BluetoothTest, WithoutADeviceEveryCallIsUnsupported) {
  auto bluetooth = Make(nullptr);
  ScoConfig sco;
  // With a device this request would call the listeners and switch the router input on, which
  // gives meaning to the checks below that nothing happened.
  sco.isEnabled = Boolean{true};
  ScoConfig sco_result;
  EXPECT_EQ(bluetooth->setScoConfig(sco, &sco_result).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  HfpConfig hfp;
  EXPECT_EQ(bluetooth->setHfpConfig(hfp, &hfp).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_TRUE(first_.heard.empty());
  EXPECT_FALSE(router_.bluetooth_inputs().sco);
}

// A2DP and LE share their four operations over their own profile.
TEST_F(BluetoothTest, OffloadFrontEndsReachTheirProfileAndTheRouter) {
  // The two front ends are different classes; wrapping their calls in std::function lets one loop
  // run the same steps on both.
  struct Calls {
    std::function<::ndk::ScopedAStatus(bool*)> is_enabled;
    std::function<::ndk::ScopedAStatus(bool)> set_enabled;
    std::function<::ndk::ScopedAStatus(bool*)> supports;
    std::function<::ndk::ScopedAStatus()> reconfigure;
  };
  // Each lambda copies the shared pointer, which keeps the front end alive after the factory has
  // returned.
  auto calls = [](auto front) {
    return Calls{[front](bool* v) { return front->isEnabled(v); },
                 [front](bool v) { return front->setEnabled(v); },
                 [front](bool* v) { return front->supportsOffloadReconfiguration(v); },
                 [front] { return front->reconfigureOffload({}); }};
  };
  const struct {
    const char* name;
    // A factory instead of a finished object, because each row needs two front ends: one with a
    // device and one without.
    std::function<Calls(audio::device::bt::Bluetooth*)> make;
    // Member pointers select the router flag and the device getter that belong to the profile of
    // the row.
    bool BluetoothInputs::*input;
    bool (audio::device::bt::Bluetooth::*device_enabled)();
    const char* tag;
  } rows[] = {
      {"A2DP",
       [&](audio::device::bt::Bluetooth* d) {
         return calls(::ndk::SharedRefBase::make<BluetoothA2dp>(router_, d));
       },
       &BluetoothInputs::a2dp, &audio::device::bt::Bluetooth::IsA2dpEnabled, "ASvc::BluetoothA2dp"},
      {"LE",
       [&](audio::device::bt::Bluetooth* d) {
         return calls(::ndk::SharedRefBase::make<BluetoothLe>(router_, d));
       },
       &BluetoothInputs::le, &audio::device::bt::Bluetooth::IsLeEnabled, "ASvc::BluetoothLe"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    audio::device::bt::Bluetooth device(&mixer_, &router_, nullptr);
    Calls front = row.make(&device);
    // Starts as the opposite of the expected answer, so the check passes only if the call writes
    // the value.
    bool enabled = false;
    ASSERT_TRUE(front.is_enabled(&enabled).isOk());
    EXPECT_TRUE(enabled);
    // The profile starts enabled, so it is switched off first; that way both directions are seen
    // as real changes.
    ASSERT_TRUE(front.set_enabled(false).isOk());
    EXPECT_FALSE((device.*row.device_enabled)());
    EXPECT_FALSE(router_.bluetooth_inputs().*row.input);
    ASSERT_TRUE(front.set_enabled(true).isOk());
    EXPECT_TRUE((device.*row.device_enabled)());
    EXPECT_TRUE(router_.bluetooth_inputs().*row.input);
    bool supported = false;
    ASSERT_TRUE(front.supports(&supported).isOk());
    EXPECT_TRUE(supported);
    EXPECT_TRUE(front.reconfigure().isOk());

    // Without a device the queries answer false, the changes fail.
    platform::testing::LogCapture log;
    Calls orphan = row.make(nullptr);
    enabled = true;
    EXPECT_TRUE(orphan.is_enabled(&enabled).isOk());
    EXPECT_FALSE(enabled);
    supported = true;
    EXPECT_TRUE(orphan.supports(&supported).isOk());
    EXPECT_FALSE(supported);
    // The two failures have different codes: a change of the enabled state reports an illegal
    // state, a reconfiguration an unsupported operation.
    EXPECT_EQ(orphan.set_enabled(false).getExceptionCode(), EX_ILLEGAL_STATE);
    EXPECT_EQ(orphan.reconfigure().getExceptionCode(), EX_UNSUPPORTED_OPERATION);
    // Still true from the setEnabled(true) above, so the failed setEnabled(false) did not get
    // through to the router.
    EXPECT_TRUE(router_.bluetooth_inputs().*row.input);
    // A refused change is logged as an error but an unanswerable query as a warning, each under
    // the tag of its own front end.
    EXPECT_TRUE(log.Contains("setEnabled: null bluetooth_device", android::base::ERROR, row.tag));
    EXPECT_TRUE(log.Contains("isEnabled: null bluetooth_device", android::base::WARNING, row.tag));
  }
}

// Track metadata of a stream patched to the LE headset reaches its session.
TEST_F(BluetoothTest, LeFrontEndPassesTrackMetadataToTheDevice) {
  namespace bta = ::aidl::android::hardware::bluetooth::audio;
  // The session and its audio configuration are installed before the device is initialized and the
  // headset connected.
  auto session = Install(bta::SessionType::LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  session->SetAudioConfig(audio::device::bt::testing::TwoActiveStreams());
  audio::device::bt::Bluetooth device(&mixer_, &router_, nullptr,
                                      audio::device::bt::testing::ShortTimeouts());
  ASSERT_TRUE(device.Initialize());
  ::aidl::android::media::audio::common::AudioPort headset;
  headset.id = 31;
  headset.name = "bluetooth-low-energy-headset";
  ASSERT_TRUE(device.ConnectDevice(headset));
  // This links the headset to the "primary-playback" stream, the name under which the metadata is
  // sent below.
  device.OnAudioPatchUpdated({{headset.name, {"primary-playback"}}});
  // Taken after the patch, because connecting and patching may already have sent metadata; only
  // the growth from here on counts.
  const size_t before = session->source_metadata().size();

  auto le = ::ndk::SharedRefBase::make<BluetoothLe>(router_, &device);
  BluetoothLe::SourceMetadata metadata;
  metadata.tracks.resize(2);
  metadata.tracks[0].usage = ::aidl::android::media::audio::common::AudioUsage::GAME;
  le->OnSourceMetadataChanged("primary-playback", metadata);
  const auto sent = session->source_metadata();
  // Must be an assertion: it guarantees at least one entry before back() is used.
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_EQ(sent.back().tracks.size(), 2u);
  // Without a device nothing is passed on (and nothing breaks).
  ::ndk::SharedRefBase::make<BluetoothLe>(router_, nullptr)
      ->OnSourceMetadataChanged("primary-playback", metadata);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services
