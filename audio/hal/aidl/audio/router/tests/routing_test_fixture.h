/*
 * Runs a real router on fake devices and writes what it does into one shared trace, so that a test
 * can check the order of calls across devices, mixer paths and listeners. The fixture builds the
 * devices, hands them to the router and initializes it; its helpers then add port configurations,
 * acquire sessions on them and join configurations by patches. The caller owns the trace, which
 * must outlive the objects that write to it.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioDeviceAddress.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/device/testing/fake_device.h"
#include "audio/hal/aidl/audio/path_controller.h"
#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/audio/usecase/use_case_manager_builder.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::testing {

using ::aidl::android::hardware::audio::core::AudioPatch;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortConfig;

// One ordered record of what the router did to devices, paths and listeners.
using Trace = std::vector<std::string>;

// A fake device whose calls also go to a shared trace.
class TracingDevice : public device::testing::FakeDevice {
 public:
  // `trace` is borrowed and written on each traced call, so it must outlive the device.
  TracingDevice(std::string_view name, Trace* trace, bool external = false)
      : FakeDevice(name, external), trace_(trace) {}
  bool Enable(const std::string& port) override {
    // Recorded before the base call, so the trace shows the attempt even when enabling fails.
    trace_->push_back("enable " + port);
    return FakeDevice::Enable(port);
  }
  bool Disable(const std::string& port) override {
    trace_->push_back("disable " + port);
    return FakeDevice::Disable(port);
  }
  int Configure(const std::string& port, const device::InterfaceConfig& config) override {
    trace_->push_back("configure " + port);
    // Kept for scripted answers too, so a test can inspect the configuration of a call that was
    // made to fail.
    last_config = config;
    // Scripted answers are used up from the front: with {-1, 0} the first call returns -1, the
    // second 0, and the third goes to the base class.
    if (!configure_results.empty()) {
      const int result = configure_results.front();
      configure_results.erase(configure_results.begin());
      // The base class is bypassed on this branch, so the port is noted here, whatever the
      // scripted result is.
      configured.push_back(port);
      return result;
    }
    return FakeDevice::Configure(port, config);
  }
  // Answers from `commit_result` alone and doesn't call the base class; a test sets it to false to
  // make commits fail.
  bool Commit() override {
    trace_->push_back("commit " + std::string(name()));
    return commit_result;
  }

  // Answers of the next Configure calls, before `configure_result`.
  std::vector<int> configure_results;
  bool commit_result = true;
  // Empty until the first Configure call, then the configuration of the latest one.
  std::optional<device::InterfaceConfig> last_config;

 private:
  Trace* trace_;
};

// Mixer paths recorded into the trace; every name in `supported` is known.
class TracingPathController : public PathController {
 public:
  explicit TracingPathController(Trace* trace) : trace_(trace) {}
  void Dump(const utils::DumpsysInfo&) override {}
  bool Reset(int) override { return true; }
  bool SupportsPath(const std::string& name) override {
    // Exact match on the name. The list starts empty, so no path is supported until a test fills
    // it.
    return std::find(supported.begin(), supported.end(), name) != supported.end();
  }
  // Succeeds for a name outside `supported` as well; the trace shows what was asked for.
  bool ApplyPath(const std::string& name) override {
    trace_->push_back("apply " + name);
    return true;
  }
  bool ResetPath(const std::string& name) override {
    trace_->push_back("reset " + name);
    return true;
  }
  // Like Reset, leaves no entry in the trace.
  bool ResetAllPaths() override { return true; }

  std::vector<std::string> supported;

 private:
  Trace* trace_;
};

// Listeners of all three kinds, recorded into the trace.
class TracingListener : public RoutingGraphListener,
                        public RoutingStateListener,
                        public AudioPatchListener {
 public:
  explicit TracingListener(Trace* trace) : trace_(trace) {}
  void OnRoutingGraphChanged(const RoutingGraph& graph) override {
    trace_->push_back("graph #" + std::to_string(graph.id));
  }
  // Writes one entry for the whole batch, with "null" for a missing end: a new playback edge reads
  // "transfers null=>primary-playback-0 -> speaker". An empty batch leaves just "transfers".
  void OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) override {
    std::string text = "transfers";
    for (const Transfer& t : transfers) {
      text += " " + (t.from ? t.from->ToPath() : std::string("null")) + "=>" +
              (t.to ? t.to->ToPath() : std::string("null"));
    }
    trace_->push_back(text);
  }
  void OnEdgeConnected(const Edge& edge) override { trace_->push_back("connected " + edge.ToPath()); }
  void OnEdgeDisconnecting(const Edge& edge) override {
    trace_->push_back("disconnecting " + edge.ToPath());
  }
  void OnRoutingStarting() override { trace_->push_back("starting"); }
  void OnRoutingEnded() override { trace_->push_back("ended"); }
  // Counted instead of traced, so these calls don't show up in the expected order of routing
  // steps.
  void OnRoutingGraphBuilderInputFactorChanged() override { ++input_changes; }
  void OnAudioPatchUpdated(
      const std::unordered_map<std::string, std::vector<std::string>>& map) override {
    // Replaces the previous map, so `patches` holds only the latest update.
    patches = map;
  }

  int input_changes = 0;
  std::unordered_map<std::string, std::vector<std::string>> patches;

 private:
  Trace* trace_;
};

// A router over the fixed tables with tracing fake devices, and helpers to
// open streams (configuration and session) and set patches.
class RouterFixture {
 public:
  static constexpr const char* kInCallSourceNames[] = {"device-in-call-capture-source-0",
                                                       "device-in-call-capture-source-1",
                                                       "device-in-call-capture-source-2"};

  explicit RouterFixture(PathController* path_controller, Trace* trace) : trace_(trace) {
    // The index passed to the factory selects a name from the array above, so it must stay within
    // 0 to 2.
    device::DeviceManagerBuilderFixed builder([trace](int index) {
      return std::make_unique<TracingDevice>(kInCallSourceNames[index], trace);
    });
    auto speaker = std::make_unique<TracingDevice>("device-speaker", trace);
    auto usb = std::make_unique<TracingDevice>("device-usb", trace, true);
    auto bluetooth = std::make_unique<TracingDevice>("device-bluetooth", trace, true);
    // Raw pointers are taken before the moves below. Moving a unique_ptr leaves the device where
    // it is, so they stay valid for as long as the device lives.
    speaker_ = speaker.get();
    usb_ = usb.get();
    bluetooth_ = bluetooth.get();
    builder.AddDevice(std::move(speaker));
    builder.AddDevice(std::move(usb));
    builder.AddDevice(std::move(bluetooth));
    // Set before the device manager is built and the router initialized, so both start with a USB
    // device that has a profile.
    usb_->profiles = {UsbProfile()};
    router_ = std::make_unique<Router>(path_controller,
                                       UseCaseManagerBuilderFixed().BuildUseCaseManager(),
                                       builder.BuildDeviceManager());
    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // doesn't allow. A failure is recorded and construction goes on.
    EXPECT_TRUE(router_->Initialize({}));
  }

  static ::aidl::android::media::audio::common::AudioProfile UsbProfile() {
    using namespace ::aidl::android::media::audio::common;
    AudioProfile profile;
    profile.name = "pcm-16";
    profile.format.type = AudioFormatType::PCM;
    profile.format.pcm = PcmType::INT_16_BIT;
    profile.channelMasks = {
        AudioChannelLayout::make<AudioChannelLayout::Tag::layoutMask>(
            AudioChannelLayout::LAYOUT_STEREO)};
    profile.sampleRates = {48000};
    return profile;
  }

  Router& router() { return *router_; }

  int32_t PortId(const std::string& name) {
    auto port = router_->GetPortDescriptor(name);
    EXPECT_TRUE(port.has_value()) << name;
    // An unknown name fails the test but still returns -1, so the caller carries on without
    // reading an empty optional.
    return port.has_value() ? port->id : -1;
  }
  int32_t UseCasePortId(const std::string& name) {
    UseCase* use_case = router_->use_case_manager().GetUseCase(name);
    EXPECT_NE(use_case, nullptr) << name;
    return use_case ? use_case->port().id : -1;
  }

  // A configuration on a port: the request's own values or the suggestion.
  int32_t AddConfig(int32_t port_id, std::optional<::aidl::android::media::audio::common::AudioSource>
                                         source = std::nullopt) {
    using namespace ::aidl::android::media::audio::common;
    AudioPortConfig request;
    request.portId = port_id;
    // Without a source the request's ext keeps its default tag, which the check on the suggestion
    // relies on further down.
    if (source.has_value()) {
      AudioPortMixExt mix;
      mix.usecase = AudioPortMixExtUseCase::make<AudioPortMixExtUseCase::Tag::source>(*source);
      request.ext = AudioPortExt::make<AudioPortExt::Tag::mix>(mix);
    }
    AudioPortConfig out;
    // True means the request was taken as it stood. Otherwise `out` holds the router's suggestion,
    // which is sent back as a second request.
    if (router_->UpdateOrAddPortConfiguration(request, out)) return out.id;
    AudioPortConfig suggested = out;
    // Id 0 asks for a new configuration instead of an update of an existing one.
    suggested.id = 0;
    suggested.portId = port_id;
    // Puts the requested source back, since the suggestion's own ext would otherwise replace it.
    if (request.ext.getTag() == AudioPortExt::Tag::mix) suggested.ext = request.ext;
    EXPECT_TRUE(router_->UpdateOrAddPortConfiguration(suggested, out)) << port_id;
    return out.id;
  }

  // A stream of a use case: a configuration with an acquired session.
  int32_t OpenStream(const std::string& use_case,
                     std::optional<::aidl::android::media::audio::common::AudioSource> source =
                         std::nullopt) {
    // The configuration has to exist first, because the session is opened against its id.
    const int32_t config_id = AddConfig(UseCasePortId(use_case), source);
    return AcquireSession(use_case, config_id);
  }
  // `use_case` must name a use case the manager knows. The result is the configuration id that was
  // passed in, ready for SetPatch, and not an index for session().
  int32_t AcquireSession(const std::string& use_case, int32_t config_id) {
    auto holder = std::make_unique<UseCase::SessionHolder>(
        *router_->use_case_manager().GetUseCase(use_case), config_id);
    // Opening comes before acquiring; the holder is stored even if a step fails, so the indexes
    // still follow the order of calls.
    EXPECT_TRUE(holder->Open());
    EXPECT_TRUE(holder->AcquireSession());
    sessions_.push_back(std::move(holder));
    return config_id;
  }
  // Index 0 is the first session acquired through this fixture; an index past the end throws.
  UseCase::SessionHolder& session(size_t index) { return *sessions_.at(index); }

  int32_t SetPatch(std::vector<int32_t> sources, std::vector<int32_t> sinks) {
    // The patch's id stays at its default of 0, so each call asks for a new patch and returns the
    // id found in `out`.
    AudioPatch patch, out;
    patch.sourcePortConfigIds = std::move(sources);
    patch.sinkPortConfigIds = std::move(sinks);
    EXPECT_TRUE(router_->UpdateOrAddPatch(patch, out));
    return out.id;
  }

  // Connects a USB device on a template port; the dynamic port's id.
  int32_t ConnectUsb(const std::string& template_name) {
    using namespace ::aidl::android::media::audio::common;
    AudioPort port;
    port.id = PortId(template_name);
    // Copies the template's ext out of the temporary descriptor, then changes only the address, so
    // the device type stays that of the template.
    auto ext = router_->GetPortDescriptor(port.id)->ext;
    ext.get<AudioPortExt::Tag::device>().device.address =
        AudioDeviceAddress::make<AudioDeviceAddress::Tag::alsa>(std::vector<int32_t>{1, 0});
    port.ext = ext;
    int32_t id = -1;
    EXPECT_TRUE(router_->ConnectDevice(port, id));
    return id;
  }

  bool Invalidate() {
    // InvalidateLocked runs under the router's mutex, which is taken here on the test's behalf.
    std::lock_guard lock(router_->mutex());
    return router_->InvalidateLocked();
  }

  // Not owned: the devices are handed over to the builder, and these pointers let tests script and
  // inspect them.
  TracingDevice* speaker_ = nullptr;
  TracingDevice* usb_ = nullptr;
  TracingDevice* bluetooth_ = nullptr;

 private:
  Trace* trace_;
  // Members are destroyed in reverse order of declaration, so this one must stay above
  // `sessions_`.
  std::unique_ptr<Router> router_;
  // Destroyed before the router they point into.
  std::vector<std::unique_ptr<UseCase::SessionHolder>> sessions_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::testing
