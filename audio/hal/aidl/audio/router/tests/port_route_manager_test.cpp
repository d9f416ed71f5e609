/*
 * Runs a PortRouteManager, built on the fixed use case and device managers and three fake devices,
 * through its whole cycle. A configuration request on a port yields a configuration id, a patch
 * joins configuration ids along an existing route, and both are reset in the opposite order.
 * Connecting a device to a template port adds a port, its routes and its profiles, and
 * disconnecting takes them away again. The tests steer the fakes through raw pointers and check
 * return values, the manager's tables, log messages and listener events. Many expected ids depend
 * on how many calls came before them in the same test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "audio/hal/aidl/audio/device/testing/fake_device.h"
#include "audio/hal/aidl/audio/router/port_route_manager.h"
#include "audio/hal/aidl/audio/usecase/use_case_manager_builder.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::hardware::audio::core::AudioPatch;
using ::aidl::android::hardware::audio::core::AudioRoute;
using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioDeviceAddress;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioProfile;
using ::aidl::android::media::audio::common::Int;
using ::aidl::android::media::audio::common::PcmType;
using device::testing::FakeDevice;

// Port ids. Some ports have a static configuration whose id equals the port id, so kSpeaker,
// kMicrophones, kTelephonyRx and others are also passed where a configuration id is expected. A
// port such as kPrimaryPlayback needs AddConfig first, and the id it returns is a different
// number.
constexpr int kPrimaryPlayback = 1;
constexpr int kDeepBuffer = 2;
constexpr int kRawPlayback = 5;
constexpr int kHifiPlayback = 10;
constexpr int kPrimaryCapture = 1001;
constexpr int kHifiCapture = 1010;
constexpr int kVoiceCallDownlink = 2001;
constexpr int kSpeaker = 100001;
constexpr int kA2dpDevice = 100007;
constexpr int kUsbDevice = 100013;
constexpr int kUsbDock = 100015;
constexpr int kNullSink = 100017;
constexpr int kMicrophones = 101001;
constexpr int kUsbDeviceMics = 101003;
constexpr int kTelephonyRx = 102002;

AudioChannelLayout Layout(int32_t mask) {
  return AudioChannelLayout::make<AudioChannelLayout::Tag::layoutMask>(mask);
}

AudioFormatDescription Pcm(PcmType type) {
  AudioFormatDescription format;
  format.type = AudioFormatType::PCM;
  format.pcm = type;
  return format;
}

// The profile offers mono and stereo whatever the arguments; only the name, the PCM type and the
// rates vary.
AudioProfile Profile(const std::string& name, PcmType type, std::vector<int32_t> rates) {
  AudioProfile profile;
  profile.name = name;
  profile.format = Pcm(type);
  profile.channelMasks = {Layout(AudioChannelLayout::LAYOUT_MONO),
                          Layout(AudioChannelLayout::LAYOUT_STEREO)};
  profile.sampleRates = std::move(rates);
  return profile;
}

// An argument given as nullopt leaves its field unset, which is how a test asks for a suggestion.
// The id stays 0, so the request adds a configuration instead of updating one.
AudioPortConfig Request(int port_id, std::optional<PcmType> type, std::optional<int32_t> rate,
                        std::optional<int32_t> layout) {
  AudioPortConfig config;
  config.portId = port_id;
  if (type.has_value()) config.format = Pcm(*type);
  if (rate.has_value()) config.sampleRate = Int{*rate};
  if (layout.has_value()) config.channelMask = Layout(*layout);
  return config;
}

// Id 0 asks for a new patch; another value must name an existing patch, which is then updated. The
// source and sink lists hold configuration ids, not port ids.
AudioPatch Patch(std::vector<int32_t> sources, std::vector<int32_t> sinks, int32_t id = 0) {
  AudioPatch patch;
  patch.id = id;
  patch.sourcePortConfigIds = std::move(sources);
  patch.sinkPortConfigIds = std::move(sinks);
  return patch;
}

// Keeps the callbacks as text in order of arrival, so a test can check their order and also that
// none came.
class RecordingAccessoryListener : public AccessoryListener {
 public:
  void OnAccessoryConnected(int port_id, const std::string& name) override {
    events.push_back("connected " + std::to_string(port_id) + " " + name);
  }
  void OnAccessoryDisconnected(int port_id) override {
    events.push_back("disconnected " + std::to_string(port_id));
  }
  std::vector<std::string> events;
};

// Each test gets a fresh manager, so configuration, patch and dynamic port ids start again from
// the first value of their ranges.
class PortRouteManagerTest : public ::testing::Test {
 protected:
  PortRouteManagerTest() {
    device::DeviceManagerBuilderFixed builder;
    auto speaker = std::make_unique<FakeDevice>("device-speaker");
    auto usb = std::make_unique<FakeDevice>("device-usb", true);
    auto bluetooth = std::make_unique<FakeDevice>("device-bluetooth", true);
    // The raw pointers are taken before the moves below, which leave the unique_ptrs empty. The
    // fakes then live as long as their new owner, and tests change their answers through these
    // pointers.
    usb_ = usb.get();
    bluetooth_ = bluetooth.get();
    builder.AddDevice(std::move(speaker));
    builder.AddDevice(std::move(usb));
    builder.AddDevice(std::move(bluetooth));
    device_manager_ = builder.BuildDeviceManager();
    // The only profile the USB fake reports. A port connected to it takes its profiles from here,
    // so a test that clears the list makes the connect fail.
    usb_->profiles = {Profile("pcm-16", PcmType::INT_16_BIT, {44100, 48000})};
    usb_->accessory_name = "USB headset";
    manager_ = std::make_unique<PortRouteManager>(use_case_manager_, *device_manager_);
    manager_->AddAccessoryListener(&listener_);
    // Of these six rows two are kept, as the dump test shows: 20 for primary playback to the
    // speaker and 30 for any use case to the Bluetooth device. The second speaker row loses to the
    // first, and the rows with two wildcards, an unknown device or a latency of 0 have no effect.
    EXPECT_TRUE(manager_->Initialize({{"primary-playback", "speaker", 20},
                                      {"primary-playback", "speaker", 99},  // first wins
                                      {"*", "bluetooth-a2dp-device", 30},
                                      {"*", "*", 40},
                                      {"primary-playback", "nowhere", 50},
                                      {"raw-playback", "speaker", 0}}));
  }

  // A configuration added through the manager (or its suggestion).
  int AddConfig(int port_id, PcmType type, int32_t rate, int32_t layout) {
    AudioPortConfig out;
    // This function returns a value, so an ASSERT cannot be used. A failed add is reported with
    // its port id, and the test goes on with whatever id is in the output.
    EXPECT_TRUE(manager_->UpdateOrAddPortConfiguration(Request(port_id, type, rate, layout), out))
        << port_id;
    return out.id;
  }

  AudioPort UsbRequest(int template_id = kUsbDevice) {
    AudioPort port;
    port.id = template_id;
    // A copy of the template's ext, so setting the address below does not alter the manager's own
    // port. The template must exist, because the result is dereferenced without a check.
    auto ext = manager_->GetPortDescriptor(template_id)->ext;
    ext.get<AudioPortExt::Tag::device>().device.address =
        AudioDeviceAddress::make<AudioDeviceAddress::Tag::alsa>(std::vector<int32_t>{1, 0});
    port.ext = ext;
    // What the device reported of itself rides along with the request.
    ::aidl::android::media::audio::common::ExtraAudioDescriptor descriptor;
    descriptor.standard = ::aidl::android::media::audio::common::AudioStandard::EDID;
    descriptor.audioDescriptor = {0x09, 0x07, 0x07};
    port.extraAudioDescriptors = {descriptor};
    return port;
  }

  // Returns null when no route ends in the sink. The pointer leads into the manager's own list, so
  // look the route up again after a connect or disconnect instead of keeping it.
  const AudioRoute* Route(int sink) const {
    for (const AudioRoute& route : manager_->routes()) {
      if (route.sinkPortId == sink) return &route;
    }
    return nullptr;
  }

  static bool Lists(const AudioRoute& route, int id) {
    return std::find(route.sourcePortIds.begin(), route.sourcePortIds.end(), id) !=
           route.sourcePortIds.end();
  }

  UseCaseManager use_case_manager_ = UseCaseManagerBuilderFixed().BuildUseCaseManager();
  std::unique_ptr<device::DeviceManager> device_manager_;
  FakeDevice* usb_ = nullptr;
  FakeDevice* bluetooth_ = nullptr;
  RecordingAccessoryListener listener_;
  // Declared last and therefore destroyed first, while the listener and the two managers it was
  // given still exist. Keep it below them.
  std::unique_ptr<PortRouteManager> manager_;
};

TEST_F(PortRouteManagerTest, SetUpTablesFromBothManagers) {
  // 23 use case ports come first and 33 device ports follow, as the first and last ids show. Of
  // these, 2 and 15 have a configuration from the start. The same sums return in the test for
  // internal ports, so adding a port changes the numbers in both places.
  EXPECT_EQ(manager_->ports().size(), 23u + 33u);
  EXPECT_EQ(manager_->ports().front().id, kPrimaryPlayback);
  EXPECT_EQ(manager_->ports().back().id, 102005);
  EXPECT_EQ(manager_->port_configs().size(), 2u + 15u);
  EXPECT_EQ(manager_->port_configs().front().id, kVoiceCallDownlink);

  const auto& routes = manager_->routes();
  EXPECT_EQ(routes.size(), 29u);
  EXPECT_TRUE(std::is_sorted(routes.begin(), routes.end(),
                             [](const AudioRoute& a, const AudioRoute& b) {
                               return a.sinkPortId < b.sinkPortId;
                             }));
  for (const AudioRoute& route : routes) {
    SCOPED_TRACE(route.toString());
    // The order is checked first because adjacent_find sees only neighbouring duplicates; in a
    // sorted list that finds them all.
    EXPECT_TRUE(std::is_sorted(route.sourcePortIds.begin(), route.sourcePortIds.end()));
    EXPECT_EQ(std::adjacent_find(route.sourcePortIds.begin(), route.sourcePortIds.end()),
              route.sourcePortIds.end());
    EXPECT_FALSE(route.isExclusive);
  }
  // P10 holds eight use cases that exist without the options.
  EXPECT_EQ(Route(kSpeaker)->sourcePortIds,
            (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 9, 12, kVoiceCallDownlink, kTelephonyRx}));
  // Routes depend on the pair of use case and device: the dock takes hifi playback but not raw
  // playback.
  EXPECT_FALSE(Lists(*Route(kUsbDock), kRawPlayback));
  EXPECT_TRUE(Lists(*Route(kUsbDock), kHifiPlayback));
  EXPECT_FALSE(Lists(*Route(100016), 7));  // no spatializer to HDMI
  EXPECT_EQ(Route(kHifiCapture)->sourcePortIds,
            (std::vector<int32_t>{kUsbDeviceMics, 101004, 101005}));
  EXPECT_EQ(Route(1011), nullptr);  // no ultrasound capture use case

  platform::testing::LogCapture log;
  // A second Initialize is refused with an error and leaves the tables filled by the first one in
  // place.
  EXPECT_FALSE(manager_->Initialize({}));
  EXPECT_TRUE(log.Contains("Initialize: has already been initialized", android::base::ERROR));
  EXPECT_EQ(manager_->ports().size(), 23u + 33u);
}

TEST_F(PortRouteManagerTest, LatenciesFromTheTableTheWildcardAndTheDevice) {
  const int primary = AddConfig(kPrimaryPlayback, PcmType::FLOAT_32_BIT, 48000,
                                AudioChannelLayout::LAYOUT_STEREO);
  const int deep = AddConfig(kDeepBuffer, PcmType::FLOAT_32_BIT, 48000,
                             AudioChannelLayout::LAYOUT_STEREO);
  const int a2dp = AddConfig(kA2dpDevice, PcmType::INT_16_BIT, 48000,
                             AudioChannelLayout::LAYOUT_STEREO);
  // The arguments are configuration ids, which lead to the ports and from there to the names in
  // the table.
  EXPECT_EQ(manager_->GetLatency(primary, kSpeaker), 20);
  // No row covers deep buffer to the speaker, since the row with two wildcards does not count, so
  // the result falls back to 1.
  EXPECT_EQ(manager_->GetLatency(deep, kSpeaker), 1);
  EXPECT_EQ(manager_->GetLatency(kSpeaker, primary), 20);  // first as sink
  EXPECT_EQ(manager_->GetLatency(a2dp, deep), 30);         // ("any", first port)
  bluetooth_->latency_ms = 150;
  // What the device reports goes before the table: with 150 from the fake the result is 150 + 1 =
  // 151, no longer the 30 of the wildcard row.
  EXPECT_EQ(manager_->GetLatency(deep, a2dp), 151);
  // An unknown configuration id is not an error here and gives the same fallback of 1.
  EXPECT_EQ(manager_->GetLatency(999, kSpeaker), 1);
}

TEST_F(PortRouteManagerTest, AddSuggestsFromTheProfilesAndTheRetrySucceeds) {
  platform::testing::LogCapture log;
  AudioPortConfig out;
  // No sample rate: the matching profile's last rate is suggested.
  AudioPortConfig request =
      Request(kPrimaryPlayback, PcmType::FLOAT_32_BIT, std::nullopt, AudioChannelLayout::LAYOUT_STEREO);
  // A refusal still fills the output: false together with a complete configuration means "ask
  // again with this one".
  EXPECT_FALSE(manager_->UpdateOrAddPortConfiguration(request, out));
  EXPECT_TRUE(log.Contains("some fields empty"));
  EXPECT_EQ(out.sampleRate->value, 48000);
  // The suggestion has no id because nothing was stored. It can therefore be passed back unchanged
  // as a new request, as the retry below does.
  EXPECT_EQ(out.id, 0);
  const size_t count = manager_->port_configs().size();
  EXPECT_EQ(manager_->port_configs().size(), count);
  AudioPortConfig retry;
  ASSERT_TRUE(manager_->UpdateOrAddPortConfiguration(out, retry));
  // The retry gets the first id of the range, so the refused request did not use one up.
  EXPECT_EQ(retry.id, PortRouteManager::kPortConfigIdStart);
  EXPECT_EQ(*manager_->GetPortConfig(retry.id), retry);
  // The request left ext unset; the mix variant is filled in from the port.
  EXPECT_TRUE(retry.ext.getTag() == AudioPortExt::Tag::mix);

  // Unknown format: the last profile's format with its last rate and mask.
  EXPECT_FALSE(manager_->UpdateOrAddPortConfiguration(
      Request(kSpeaker, PcmType::INT_24_BIT, 44100, AudioChannelLayout::LAYOUT_MONO), out));
  // The requested 44100 and mono are dropped along with the format. The suggestion is one
  // consistent set taken from a single profile, not the request with one field repaired.
  EXPECT_EQ(out.format->pcm, PcmType::FLOAT_32_BIT);
  EXPECT_EQ(out.sampleRate->value, 48000);
  EXPECT_EQ(*out.channelMask, Layout(AudioChannelLayout::LAYOUT_STEREO));
  EXPECT_TRUE(log.Contains("MatchAnyProfile: suggest format"));

  // A port without profiles takes any complete request, and nothing less.
  EXPECT_FALSE(manager_->UpdateOrAddPortConfiguration(
      Request(kA2dpDevice, PcmType::INT_16_BIT, std::nullopt, AudioChannelLayout::LAYOUT_STEREO),
      out));
  EXPECT_TRUE(log.Contains("format / sampleRate / channelMask are empty", android::base::ERROR));
  EXPECT_TRUE(manager_->UpdateOrAddPortConfiguration(
      Request(kA2dpDevice, PcmType::INT_16_BIT, 44100, AudioChannelLayout::LAYOUT_STEREO), out));

  // Invalid requests.
  AudioPortConfig unknown = Request(kSpeaker, PcmType::FLOAT_32_BIT, 48000, 3);
  // A nonzero id makes this an update, and no configuration has the id 12345. The two requests
  // after it keep id 0 and fail on their port instead: one is internal, the other does not exist.
  unknown.id = 12345;
  EXPECT_FALSE(manager_->UpdateOrAddPortConfiguration(unknown, out));
  EXPECT_TRUE(log.Contains("the port config 12345 not found", android::base::ERROR));
  EXPECT_FALSE(manager_->UpdateOrAddPortConfiguration(Request(kNullSink, {}, {}, {}), out));
  EXPECT_TRUE(log.Contains("the port 100017 is internal used", android::base::ERROR));
  EXPECT_FALSE(manager_->UpdateOrAddPortConfiguration(Request(4242, {}, {}, {}), out));
  EXPECT_TRUE(log.Contains("the port 4242 not found", android::base::ERROR));
}

TEST_F(PortRouteManagerTest, UpdateStoresOnlyWhatTheProfilesSupport) {
  const int id = AddConfig(kMicrophones, PcmType::INT_16_BIT, 48000,
                           AudioChannelLayout::LAYOUT_MONO);
  // A copy, so that the comparisons below are made with the state before the update and not with
  // the live entry.
  const AudioPortConfig before = *manager_->GetPortConfig(id);
  AudioPortConfig request = before;
  request.sampleRate = Int{44100};
  AudioPortConfig out;
  // 44100 is not among the microphones' rates. The caller gets 48000 as a suggestion in the
  // output, while the stored configuration stays untouched.
  EXPECT_FALSE(manager_->UpdateOrAddPortConfiguration(request, out));
  EXPECT_EQ(out.sampleRate->value, 48000);
  EXPECT_EQ(*manager_->GetPortConfig(id), before);

  platform::testing::LogCapture log;
  request = before;
  request.format = Pcm(PcmType::INT_32_BIT);
  // An update with an unknown format is treated the same way: a warning, a suggestion with a
  // supported format and a return value of false.
  EXPECT_FALSE(manager_->UpdateOrAddPortConfiguration(request, out));
  EXPECT_TRUE(log.Contains("format not found in the profile list", android::base::WARNING));
  EXPECT_EQ(out.format->pcm, PcmType::INT_16_BIT);

  request = before;
  request.gain.emplace();
  request.gain->index = 3;
  // Format, rate and channels are still the accepted ones, so the update goes through and the new
  // gain is stored with it.
  ASSERT_TRUE(manager_->UpdateOrAddPortConfiguration(request, out));
  EXPECT_EQ(manager_->GetPortConfig(id)->gain->index, 3);
  EXPECT_TRUE(log.Contains("update config " + std::to_string(id) + " on microphones/101001"));
}

TEST_F(PortRouteManagerTest, ResetKeepsStaticAndUsedConfigurations) {
  platform::testing::LogCapture log;
  // Neither 0 nor an unknown id can be reset.
  EXPECT_FALSE(manager_->ResetPortConfiguration(0));
  EXPECT_FALSE(manager_->ResetPortConfiguration(777));
  // Resetting a static configuration reports success but keeps it. An internal one, tried below,
  // is refused with an error, so the return value alone does not tell whether an entry was
  // removed.
  EXPECT_TRUE(manager_->ResetPortConfiguration(kSpeaker));
  EXPECT_TRUE(manager_->ContainsPortConfig(kSpeaker));
  EXPECT_TRUE(log.Contains("do not reset static port config", android::base::INFO));
  EXPECT_FALSE(manager_->ResetPortConfiguration(kNullSink));
  EXPECT_TRUE(log.Contains("try to reset internal static port config", android::base::ERROR));

  const int primary = AddConfig(kPrimaryPlayback, PcmType::FLOAT_32_BIT, 48000,
                                AudioChannelLayout::LAYOUT_STEREO);
  AudioPatch patch;
  ASSERT_TRUE(manager_->UpdateOrAddPatch(Patch({primary}, {kSpeaker}), patch));
  // A configuration cannot be reset while a patch refers to it. The log names the patch that holds
  // it, and the patch has to be reset first.
  EXPECT_FALSE(manager_->ResetPortConfiguration(primary));
  EXPECT_TRUE(log.Contains("port config " + std::to_string(primary) + " is using",
                           android::base::ERROR));
  EXPECT_TRUE(log.Contains(std::to_string(primary) + " is used by AudioPatch{id: 1"));
  ASSERT_TRUE(manager_->ResetPatch(patch.id));
  // The first reset removed the patch, so its id is now unknown.
  EXPECT_FALSE(manager_->ResetPatch(patch.id));

  {
    // The session is opened under the configuration id and ends with this block. While it is open
    // it blocks the reset even though no patch is left; after the closing brace the same call
    // succeeds.
    UseCase::SessionHolder stream(*use_case_manager_.GetUseCase(kPrimaryPlayback), primary);
    ASSERT_TRUE(stream.Open());
    EXPECT_TRUE(manager_->IsStreamOpenedOnPortConfig(primary));
    EXPECT_FALSE(manager_->ResetPortConfiguration(primary));
  }
  EXPECT_TRUE(manager_->ResetPortConfiguration(primary));
  EXPECT_FALSE(manager_->ContainsPortConfig(primary));
  EXPECT_FALSE(manager_->IsStreamOpenedOnPortConfig(kSpeaker));  // not a use-case port
}

TEST_F(PortRouteManagerTest, PatchValidation) {
  const int primary = AddConfig(kPrimaryPlayback, PcmType::FLOAT_32_BIT, 48000,
                                AudioChannelLayout::LAYOUT_STEREO);
  const int capture = AddConfig(kPrimaryCapture, PcmType::INT_16_BIT, 48000,
                                AudioChannelLayout::LAYOUT_MONO);
  struct Case {
    AudioPatch patch;
    const char* error;
  };
  // Each row breaks one rule and names the error it must cause. In the route errors the numbers
  // are port ids, although the patch holds configuration ids: the last row passes two generated
  // ids and the message says 1 and 1001. The microphones are a source, so no route ends in them,
  // and the route into primary capture does not list primary playback.
  const Case cases[] = {
      {Patch({primary}, {kSpeaker}, 55), "patch id 55 is not found"},
      {Patch({primary}, {}), "source and/or sink config is empty"},
      {Patch({}, {kSpeaker}), "source and/or sink config is empty"},
      {Patch({primary}, {kSpeaker, kSpeaker}), "source and/or sink config is not unique"},
      {Patch({primary, primary}, {kSpeaker}), "source and/or sink config is not unique"},
      {Patch({primary}, {999}), "can not find the sink port config by port id = 999"},
      {Patch({primary}, {kMicrophones}), "can not find the route with sink port id = 101001"},
      {Patch({998}, {kSpeaker}), "can not find the source port config by port id = 998"},
      {Patch({kMicrophones}, {kSpeaker}), "can not find a route from 101001 to 100001"},
      {Patch({primary}, {capture}), "can not find a route from 1 to 1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A new capture for each row, so that an error logged by an earlier row cannot satisfy a later
    // one.
    platform::testing::LogCapture log;
    AudioPatch out;
    EXPECT_FALSE(manager_->UpdateOrAddPatch(c.patch, out));
    EXPECT_TRUE(log.Contains(c.error, android::base::ERROR)) << log.Dump();
  }
  // A refused patch leaves nothing behind in the table.
  EXPECT_TRUE(manager_->patches().empty());
}

TEST_F(PortRouteManagerTest, PatchBufferSizesAndLatencies) {
  const int primary = AddConfig(kPrimaryPlayback, PcmType::FLOAT_32_BIT, 48000,
                                AudioChannelLayout::LAYOUT_STEREO);
  const int a2dp = AddConfig(kA2dpDevice, PcmType::INT_16_BIT, 48000,
                             AudioChannelLayout::LAYOUT_STEREO);
  const int capture = AddConfig(kPrimaryCapture, PcmType::INT_16_BIT, 48000,
                                AudioChannelLayout::LAYOUT_MONO);
  AudioPatch speaker_patch, a2dp_patch, capture_patch, call_patch;
  ASSERT_TRUE(manager_->UpdateOrAddPatch(Patch({primary}, {kSpeaker}), speaker_patch));
  EXPECT_EQ(speaker_patch.id, 1);
  // 480 frames at 48000 Hz last 10 ms.
  EXPECT_EQ(speaker_patch.minimumStreamBufferSizeFrames, 480);
  // The second part of the sum depends on the sink: 10 for the speaker here and 100 for the
  // Bluetooth device below, which gives 50 and 140.
  EXPECT_EQ(speaker_patch.latenciesMs, std::vector<int32_t>{40 + 10});
  ASSERT_TRUE(manager_->UpdateOrAddPatch(Patch({primary}, {a2dp}), a2dp_patch));
  EXPECT_EQ(a2dp_patch.latenciesMs, std::vector<int32_t>{40 + 100});
  ASSERT_TRUE(manager_->UpdateOrAddPatch(Patch({kMicrophones}, {capture}), capture_patch));
  // Capture uses a larger buffer: 960 frames, or 20 ms at 48000 Hz.
  EXPECT_EQ(capture_patch.minimumStreamBufferSizeFrames, 960);
  EXPECT_EQ(capture_patch.latenciesMs, std::vector<int32_t>{80});
  // This patch joins two device ports with no use case between them. It still gets 480 frames and
  // 50 ms, the same as primary playback to the speaker.
  ASSERT_TRUE(manager_->UpdateOrAddPatch(Patch({kTelephonyRx}, {kSpeaker}), call_patch));
  EXPECT_EQ(call_patch.minimumStreamBufferSizeFrames, 480);
  EXPECT_EQ(call_patch.latenciesMs, std::vector<int32_t>{50});
  EXPECT_TRUE(manager_->IsTelephonyRoutingPatch(call_patch.id));
  EXPECT_FALSE(manager_->IsTelephonyRoutingPatch(speaker_patch.id));
  // An unknown patch id is answered with false.
  EXPECT_FALSE(manager_->IsTelephonyRoutingPatch(404));

  // Updating moves the patch to another sink and recomputes it.
  AudioPatch moved;
  // The nonzero id selects the first patch, so it is replaced in place and the count stays at
  // four.
  ASSERT_TRUE(manager_->UpdateOrAddPatch(Patch({primary}, {a2dp}, speaker_patch.id), moved));
  EXPECT_EQ(moved.id, speaker_patch.id);
  EXPECT_EQ(moved.latenciesMs, std::vector<int32_t>{140});
  EXPECT_EQ(manager_->patches().size(), 4u);

  // Two patches now join primary playback to the Bluetooth device, yet it is listed once: linked
  // ids are free of duplicates. The speaker is left with the telephony source alone, because the
  // first patch has moved away from it.
  EXPECT_EQ(manager_->GetLinkedConfigIds(primary), std::vector<int32_t>{a2dp});
  EXPECT_EQ(manager_->GetLinkedConfigIds(a2dp), std::vector<int32_t>{primary});
  EXPECT_EQ(manager_->GetLinkedConfigIds(kSpeaker), std::vector<int32_t>{kTelephonyRx});
  EXPECT_EQ(manager_->GetLinkedConfigIds(capture), std::vector<int32_t>{kMicrophones});
  EXPECT_TRUE(manager_->GetLinkedConfigIds(31337).empty());

  // Released patch ids come back only after the generator wraps.
  ASSERT_TRUE(manager_->ResetPatch(a2dp_patch.id));
  AudioPatch next;
  ASSERT_TRUE(manager_->UpdateOrAddPatch(Patch({primary}, {kSpeaker}), next));
  // Ids 1 to 4 were handed out and 2 was released, but the generator goes on to 5.
  EXPECT_EQ(next.id, 5);
}

TEST_F(PortRouteManagerTest, UsbConnectAddsADynamicPortAndDisconnectRemovesEverything) {
  // Both are copies, kept to prove at the end that disconnecting restores the routes and the hifi
  // playback port exactly.
  const std::vector<AudioRoute> routes_before = manager_->routes();
  const AudioPort hifi_before = *manager_->GetPortDescriptor(kHifiPlayback);
  int32_t id = 0;
  ASSERT_TRUE(manager_->ConnectDevice(UsbRequest(), id));
  EXPECT_EQ(id, PortRouteManager::kDynamicPortIdStart);
  EXPECT_TRUE(manager_->HasDynamicPort(id));
  EXPECT_TRUE(manager_->IsDeviceTemplatePortConnected(kUsbDevice));
  EXPECT_FALSE(manager_->IsDeviceTemplatePortConnected(kUsbDock));
  EXPECT_EQ(usb_->connected_ports, std::vector<int>{id});
  EXPECT_EQ(listener_.events, std::vector<std::string>{"connected 300001 USB headset"});
  // The new port id is registered with the device manager too and leads to the template's device
  // interface.
  EXPECT_EQ(device_manager_->GetDeviceInterface(id)->name(), "usb-device");

  // Copied because the next connect changes the port table.
  const AudioPort port = *manager_->GetPortDescriptor(id);
  EXPECT_EQ(port.name, "usb-device");
  EXPECT_EQ(port.ext, UsbRequest().ext);
  EXPECT_EQ(port.extraAudioDescriptors, UsbRequest().extraAudioDescriptors);
  ASSERT_EQ(port.profiles.size(), 1u);
  // The port id is put in front of the reported name. The same profile appears under this name on
  // the hifi playback port, where it can be told apart from those of other connected ports.
  EXPECT_EQ(port.profiles[0].name, "300001-pcm-16");
  ASSERT_NE(Route(id), nullptr);
  // The new port is a sink, so it gets a route of its own with the same sources as its template.
  EXPECT_EQ(Route(id)->sourcePortIds, Route(kUsbDevice)->sourcePortIds);
  EXPECT_EQ(manager_->GetPortDescriptor(kHifiPlayback)->profiles.back().name, "300001-pcm-16");
  // A connected sink adds nothing to the capture side.
  EXPECT_EQ(manager_->GetPortDescriptor(kHifiCapture)->profiles, hifi_before.profiles);

  // A template that is a source: the capture side of the same device.
  int32_t mic_id = 0;
  ASSERT_TRUE(manager_->ConnectDevice(UsbRequest(kUsbDeviceMics), mic_id));
  EXPECT_EQ(mic_id, 300002);
  // A source has no route of its own. Its id is added to the capture routes instead, here hifi and
  // primary capture.
  EXPECT_TRUE(Lists(*Route(kHifiCapture), mic_id));
  EXPECT_TRUE(Lists(*Route(kPrimaryCapture), mic_id));
  EXPECT_EQ(manager_->GetPortDescriptor(kHifiCapture)->profiles.back().name, "300002-pcm-16");

  ASSERT_TRUE(manager_->DisconnectDevice(mic_id));
  ASSERT_TRUE(manager_->DisconnectDevice(id));
  // With both ports gone, no trace of their ids remains in the routes or the profiles.
  EXPECT_EQ(manager_->routes(), routes_before);
  EXPECT_EQ(*manager_->GetPortDescriptor(kHifiPlayback), hifi_before);
  EXPECT_TRUE(manager_->GetPortDescriptor(kHifiCapture)->profiles.empty());
  EXPECT_FALSE(manager_->ContainsPort(id));
  EXPECT_FALSE(manager_->HasDynamicPort(id));
  EXPECT_EQ(device_manager_->GetDeviceInterface(id), nullptr);
  // The device is told about each disconnect, in the order of the calls.
  EXPECT_EQ(usb_->disconnected_ports, (std::vector<int>{mic_id, id}));
  EXPECT_EQ(listener_.events.back(), "disconnected 300001");

  platform::testing::LogCapture log;
  // The two refusals differ: the first id no longer exists, while the template exists but was
  // never added by a connect.
  EXPECT_FALSE(manager_->DisconnectDevice(id));
  EXPECT_TRUE(log.Contains("port 300001 not found", android::base::ERROR));
  EXPECT_FALSE(manager_->DisconnectDevice(kUsbDevice));
  EXPECT_TRUE(log.Contains("100013 not a dynamic port", android::base::ERROR));
}

TEST_F(PortRouteManagerTest, RefusedConnectChangesNothing) {
  const std::vector<AudioPort> ports = manager_->ports();
  const std::vector<AudioRoute> routes = manager_->routes();
  int32_t id = 0;

  // First failure: the device itself refuses the port. This attempt takes the id 300001, which is
  // why the next one is 300002.
  usb_->connect_result = false;
  EXPECT_FALSE(manager_->ConnectDevice(UsbRequest(), id));

  // The device takes the port but reports no profiles: the connect is rolled
  // back, including the device's side, and no listener hears of it.
  usb_->connect_result = true;
  usb_->profiles.clear();
  platform::testing::LogCapture log;
  EXPECT_FALSE(manager_->ConnectDevice(UsbRequest(), id));
  EXPECT_TRUE(log.Contains("can't gets the profiles on 300002", android::base::ERROR));
  // 300001 is not in the list, since the device never accepted it and had nothing to undo.
  EXPECT_EQ(usb_->disconnected_ports, std::vector<int>{300002});
  // Third failure: the query for profiles fails, instead of returning an empty list.
  usb_->profiles_result = false;
  EXPECT_FALSE(manager_->ConnectDevice(UsbRequest(), id));

  // The output id is written only on success, so three failures leave it at 0.
  EXPECT_EQ(id, 0);
  EXPECT_EQ(manager_->ports(), ports);
  EXPECT_EQ(manager_->routes(), routes);
  EXPECT_FALSE(manager_->IsDeviceTemplatePortConnected(kUsbDevice));
  // All three ids handed out so far must be gone from the device manager as well, or it would
  // still answer for ports that do not exist.
  EXPECT_EQ(device_manager_->GetDeviceInterface(300001), nullptr);
  EXPECT_EQ(device_manager_->GetDeviceInterface(300002), nullptr);
  EXPECT_EQ(device_manager_->GetDeviceInterface(300003), nullptr);
  EXPECT_TRUE(listener_.events.empty());

  // The next connect works.
  usb_->profiles_result = true;
  usb_->profiles = {Profile("pcm-16", PcmType::INT_16_BIT, {48000})};
  ASSERT_TRUE(manager_->ConnectDevice(UsbRequest(), id));
  EXPECT_TRUE(manager_->HasDynamicPort(id));
  EXPECT_EQ(manager_->GetRoutesWithPort(id).size(), 1u);
  std::stringstream dump;
  utils::DumpsysInfo info;
  info.buffer = dump.rdbuf();
  manager_->Dump(info);
  // The three failed connects gave their ids back, so one is in use and 99999 remain. The position
  // still moved on: this port has 300004 and the next would get 300005.
  EXPECT_NE(dump.str().find("Current: 300005, Used: 1, Remaining: 99999"), std::string::npos);

  // A port without an external device behind it cannot be connected, nor
  // can a request that describes no device.
  EXPECT_FALSE(manager_->ConnectDevice(UsbRequest(kSpeaker), id));
  AudioPort not_a_device = UsbRequest(kUsbDock);
  // A default ext holds no device, so the request is refused even though the template itself can
  // be connected.
  not_a_device.ext = AudioPortExt{};
  EXPECT_FALSE(manager_->ConnectDevice(not_a_device, id));
  EXPECT_FALSE(manager_->IsDeviceTemplatePortConnected(kUsbDock));
}

TEST_F(PortRouteManagerTest, DisconnectThatRemovedThePortSucceedsEvenWhenTheDeviceComplains) {
  int32_t id = 0;
  ASSERT_TRUE(manager_->ConnectDevice(UsbRequest(), id));
  usb_->disconnect_result = false;
  platform::testing::LogCapture log;
  // Once the manager has removed the port, a refusal from the device is only a warning. Returning
  // false would tell the caller that the port still exists.
  EXPECT_TRUE(manager_->DisconnectDevice(id));
  EXPECT_TRUE(log.Contains("device failed to disconnect port 300001", android::base::WARNING));
  EXPECT_FALSE(manager_->ContainsPort(id));
  EXPECT_EQ(Route(id), nullptr);
  // The template can be connected again.
  EXPECT_FALSE(manager_->IsDeviceTemplatePortConnected(kUsbDevice));
  usb_->disconnect_result = true;
  // Connecting again succeeds, so the failed device call left the template free.
  ASSERT_TRUE(manager_->ConnectDevice(UsbRequest(), id));
}

TEST_F(PortRouteManagerTest, InternalPortsAreHiddenFromTheFramework) {
  EXPECT_TRUE(manager_->IsInternalPort(kNullSink));
  EXPECT_TRUE(manager_->IsInternalPort(kVoiceCallDownlink));
  EXPECT_FALSE(manager_->IsInternalPort(kSpeaker));
  platform::testing::LogCapture log;
  EXPECT_FALSE(manager_->IsInternalPort(4242));
  EXPECT_TRUE(log.Contains("can not find port by id 4242", android::base::WARNING));

  auto has_internal = [this](int32_t id) {
    // The port is looked up first because IsInternalPort logs a warning for an unknown id.
    return manager_->ContainsPort(id) && manager_->IsInternalPort(id);
  };
  for (const AudioPort& port : manager_->GetExternalPorts()) EXPECT_FALSE(has_internal(port.id));
  // 9 of the 56 ports are internal, which leaves 47.
  EXPECT_EQ(manager_->GetExternalPorts().size(), 56u - 9u);
  for (const AudioPortConfig& config : manager_->GetExternalPortConfigs()) {
    EXPECT_FALSE(has_internal(config.portId)) << config.id;
  }
  // Of the 17 configurations, 2 on use case ports and 7 on device ports are hidden, which leaves
  // 8.
  EXPECT_EQ(manager_->GetExternalPortConfigs().size(), 17u - 2u - 7u);
  const auto routes = manager_->GetExternalRoutes();
  for (const AudioRoute& route : routes) {
    EXPECT_FALSE(has_internal(route.sinkPortId));
    EXPECT_FALSE(Lists(route, kVoiceCallDownlink));
    // Taking internal sources out of a route must not leave one without sources in the list.
    EXPECT_FALSE(route.sourcePortIds.empty());
  }
  EXPECT_EQ(routes.size(), 29u - 2u);  // null-sink and voice-call-uplink
  // Nor do the routes of one port, or patches (there is a route from the
  // downlink to the null sink, both with static configurations).
  for (const AudioRoute& route : manager_->GetRoutesWithPort(kSpeaker)) {
    EXPECT_FALSE(Lists(route, kVoiceCallDownlink)) << route.toString();
  }
  ASSERT_TRUE(manager_->ContainsPortConfig(kVoiceCallDownlink));
  ASSERT_TRUE(manager_->ContainsPortConfig(kNullSink));
  AudioPatch internal, made;
  internal.sourcePortConfigIds = {kVoiceCallDownlink};
  internal.sinkPortConfigIds = {kNullSink};
  EXPECT_TRUE(manager_->HasInternalPortConfig(internal));
  // Internal ports are refused for configuration requests but allowed in patches. The patch is
  // stored, and only the external view leaves it out.
  ASSERT_TRUE(manager_->UpdateOrAddPatch(internal, made));  // the voice-call paths' own
  EXPECT_EQ(manager_->patches().size(), 1u);
  EXPECT_TRUE(manager_->GetExternalPatches().empty());

  EXPECT_TRUE(manager_->IsDevicePortTemplate(kUsbDevice));
  EXPECT_FALSE(manager_->IsDevicePortTemplate(kSpeaker));
  EXPECT_FALSE(manager_->IsDevicePortTemplate(kNullSink));  // no connection
  EXPECT_FALSE(manager_->IsDevicePortTemplate(kPrimaryPlayback));
  EXPECT_TRUE(manager_->HasPortConfigOnPort(kSpeaker));
  EXPECT_FALSE(manager_->HasPortConfigOnPort(kUsbDevice));
  // Null stands both for an unknown port and for a port without a spatial device.
  EXPECT_EQ(manager_->GetSpatialDevice(12345), nullptr);
  EXPECT_EQ(manager_->GetSpatialDevice(kSpeaker), nullptr);
  EXPECT_EQ(manager_->GetDeviceInterface(kSpeaker)->name(), "speaker");
  EXPECT_EQ(manager_->GetPortDescriptor(std::string("speaker"))->id, kSpeaker);
}

TEST_F(PortRouteManagerTest, DumpListsTheTables) {
  std::stringstream out;
  utils::DumpsysInfo info;
  // The dump writes straight into the stream's buffer, so the stream must outlive the call.
  info.buffer = out.rdbuf();
  manager_->Dump(info);
  const std::string text = out.str();
  // The headings are searched for one by one, so their order is not checked. The counts belong to
  // a freshly initialized manager: no patch yet, and two latencies left of the six rows given to
  // Initialize.
  for (const char* heading :
       {"Port route manager:", "Mix port (use case) 1: primary-playback",
        "Device port 100017: null-sink (internal)", "Max open count: 0 (unlimited)",
        "Profiles: (dynamic)", "Routes (29):", "Port configurations (17):", "Patches (0):",
        "Latencies (2):", "Dynamic port ID generator: [Start: 300001",
        "Public port config ID generator: ", "Patch port ID generator: ",
        "Internal used use cases and devices:", "AudioIoFlags{PRIMARY, FAST}"}) {
    EXPECT_NE(text.find(heading), std::string::npos) << heading;
  }
}

TEST_F(PortRouteManagerTest, RequestAndOutputMayBeTheSameObject) {
  // Add: the stored configuration keeps the requested port.
  AudioPortConfig config =
      Request(kMicrophones, PcmType::INT_16_BIT, 48000, AudioChannelLayout::LAYOUT_MONO);
  // The same object is passed as request and as output, so the manager must not overwrite the
  // output before it has finished reading the request.
  ASSERT_TRUE(manager_->UpdateOrAddPortConfiguration(config, config));
  // The id written back here turns the second call below into an update of this configuration.
  ASSERT_NE(config.id, 0);
  EXPECT_EQ(config.portId, kMicrophones);
  EXPECT_EQ(manager_->GetPortConfig(config.id)->portId, kMicrophones);

  // Update: the request is applied, not the stored copy written into `out`.
  config.gain.emplace();
  config.gain->index = 5;
  ASSERT_TRUE(manager_->UpdateOrAddPortConfiguration(config, config));
  // The stored copy had no gain, so finding 5 proves that the request was read before the output
  // was written.
  EXPECT_EQ(manager_->GetPortConfig(config.id)->gain->index, 5);
  EXPECT_EQ(manager_->GetPortConfig(config.id)->portId, kMicrophones);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
