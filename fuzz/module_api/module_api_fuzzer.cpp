// Turns the input into a sequence of IModule and stream calls on
// audio-hal-service (started once, over a copy of host/root): port
// configurations, patches, stream opening, commands and data, closing,
// external devices, setters and dumps. After every call it checks what must
// always hold; after the sequence it undoes what the sequence made and checks
// that the module is back where it started.

#include <aidl/android/hardware/audio/core/IModule.h>
#include <aidl/android/hardware/audio/core/BnStreamCallback.h>
#include <android/binder_manager.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/hal/aidl/services/audio_hal_service.h"
#include "host/framework/stream_client.h"
#include "platform/paths/testing/temp_root.h"

namespace {

using ::aidl::android::hardware::audio::common::PlaybackTrackMetadata;
using ::aidl::android::hardware::audio::common::RecordTrackMetadata;
using ::aidl::android::hardware::audio::core::AudioPatch;
using ::aidl::android::hardware::audio::core::AudioRoute;
using ::aidl::android::hardware::audio::core::BnStreamCallback;
using ::aidl::android::hardware::audio::core::IModule;
using ::aidl::android::hardware::audio::core::IStreamCommon;
using ::aidl::android::hardware::audio::core::ModuleDebug;
using ::aidl::android::hardware::audio::core::StreamDescriptor;
using ::aidl::android::hardware::audio::core::VendorParameter;
using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioDeviceAddress;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioIoFlags;
using ::aidl::android::media::audio::common::AudioMMapPolicyInfo;
using ::aidl::android::media::audio::common::AudioMMapPolicyType;
using ::aidl::android::media::audio::common::AudioMode;
using ::aidl::android::media::audio::common::AudioOffloadInfo;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::Int;
using ::aidl::android::media::audio::common::PcmType;
using host::framework::StreamClient;
using Command = StreamDescriptor::Command;
using Tag = Command::Tag;

// Decodes fuzzer bytes into up to 64 module and stream calls against one service that lives as
// long as the process. Sequence picks the calls and keeps the streams it opened, while Service
// holds the module and the Snapshot that ids are drawn from and the end state is compared with.
// CheckInvariants runs after each step. Undo must bring the module back to that snapshot, because
// the next input starts from whatever state this one leaves. Calls may be refused freely; only
// contradictory or inconsistent answers abort.
constexpr char kModuleService[] = "android.hardware.audio.core.IModule/default";
// Two seconds in nanoseconds, given to each StreamClient. StreamCommand treats a missing reply as
// a violation.
constexpr int64_t kReplyTimeoutNs = 2'000'000'000;
// Both ends are inclusive. ConnectDevice demands ids in this range for new device ports, and Undo
// uses the same range to find the ports it has to disconnect.
constexpr int32_t kDynamicPortStart = 300001;
constexpr int32_t kDynamicPortEnd = 400000;

// Aborting makes the fuzzer keep the input. Because this does not return, code after a check may
// rely on the checked condition, as StreamCommand does when it dereferences the reply.
[[noreturn]] void Violated(const std::string& what) {
  fprintf(stderr, "module_api: invariant violated: %s\n", what.c_str());
  std::abort();
}

class NullStreamCallback : public BnStreamCallback {
 public:
  ::ndk::ScopedAStatus onTransferReady() override { return ::ndk::ScopedAStatus::ok(); }
  ::ndk::ScopedAStatus onError() override { return ::ndk::ScopedAStatus::ok(); }
  ::ndk::ScopedAStatus onDrainReady() override { return ::ndk::ScopedAStatus::ok(); }
};

// What the module shows the framework, for comparisons.
struct Snapshot {
  std::vector<AudioPort> ports;
  std::vector<AudioPortConfig> configs;
  std::vector<AudioPatch> patches;
  std::vector<AudioRoute> routes;
};

// An entry stays in the list after its stream is closed, so that later steps can check that the
// closed stream still refuses calls.
struct OpenStream {
  std::shared_ptr<IStreamCommon> common;
  std::unique_ptr<StreamClient> client;
  bool output = false;
  bool closed = false;
};

// The service and the module's starting state, made once per process.
struct Service {
  Service() {
    root = new platform::testing::TempRoot();
    // The files are in place before the service starts, so it can read them from its first moment.
    std::filesystem::copy(HOST_ROOT_DIR, root->path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    ::vendor::zorbel::quenlith::audio::hal::services::StartAudioHalService();
    // checkService does not wait for a registration, so the service must already be registered
    // when StartAudioHalService returns.
    module = IModule::fromBinder(::ndk::SpAIBinder(AServiceManager_checkService(kModuleService)));
    if (module == nullptr) Violated("no IModule service");
    initial = Take();
  }

  Snapshot Take() const {
    Snapshot snapshot;
    // The four lists come from separate calls, so a snapshot is consistent only while nothing else
    // changes the module.
    if (!module->getAudioPorts(&snapshot.ports).isOk() ||
        !module->getAudioPortConfigs(&snapshot.configs).isOk() ||
        !module->getAudioPatches(&snapshot.patches).isOk() ||
        !module->getAudioRoutes(&snapshot.routes).isOk()) {
      Violated("a list getter failed");
    }
    return snapshot;
  }

  platform::testing::TempRoot* root = nullptr;
  std::shared_ptr<IModule> module;
  Snapshot initial;
};

// The static is built on the first call, which starts the service. It is allocated and never
// deleted, so no destructor runs on it at process exit.
Service& GetService() {
  static Service* service = new Service();
  return *service;
}

// Everything the framework may rely on after any call.
void CheckInvariants(const Service& service, const std::vector<OpenStream>& streams) {
  const Snapshot now = service.Take();
  // The sets are filled in order of dependence: ports first, then the configurations that refer to
  // ports, then the patches that refer to configurations. Each check needs the earlier set to be
  // complete.
  std::set<int32_t> port_ids, config_ids, patch_ids;
  for (const AudioPort& port : now.ports) {
    // insert reports false in second when the id was already there, which is how a duplicate
    // shows.
    if (!port_ids.insert(port.id).second) Violated("port " + std::to_string(port.id) + " twice");
  }
  for (const AudioPortConfig& config : now.configs) {
    if (!config_ids.insert(config.id).second) {
      Violated("port config " + std::to_string(config.id) + " twice");
    }
    if (port_ids.count(config.portId) == 0) {
      Violated("port config " + std::to_string(config.id) + " on an unlisted port " +
               std::to_string(config.portId));
    }
  }
  for (const AudioPatch& patch : now.patches) {
    if (!patch_ids.insert(patch.id).second) Violated("patch " + std::to_string(patch.id) + " twice");
    if (patch.sourcePortConfigIds.empty() || patch.sinkPortConfigIds.empty()) {
      Violated("patch " + std::to_string(patch.id) + " without a source or a sink");
    }
    // Iterating over pointers lets one loop body cover both sides without copying the id vectors.
    for (const auto* ids : {&patch.sourcePortConfigIds, &patch.sinkPortConfigIds}) {
      for (int32_t id : *ids) {
        if (config_ids.count(id) == 0) {
          Violated("patch " + patch.toString() + " uses an unlisted port config " +
                   std::to_string(id));
        }
      }
    }
    if (patch.minimumStreamBufferSizeFrames <= 0 || patch.latenciesMs.empty()) {
      Violated("patch " + patch.toString() + " without buffer size or latency");
    }
  }
  for (const AudioRoute& route : now.routes) {
    if (port_ids.count(route.sinkPortId) == 0) Violated("route to an unlisted port");
    for (int32_t source : route.sourcePortIds) {
      if (port_ids.count(source) == 0) Violated("route from an unlisted port");
    }
  }
  // A closed stream refuses everything.
  for (const OpenStream& stream : streams) {
    if (!stream.closed) continue;
    // The call is repeated on purpose: close on a closed stream must answer EX_ILLEGAL_STATE after
    // each later step, not just once.
    if (stream.common->close().getExceptionCode() != EX_ILLEGAL_STATE ||
        stream.common->prepareToClose().getExceptionCode() != EX_ILLEGAL_STATE) {
      Violated("a closed stream accepted a call");
    }
  }
}

// Plays one input. Each choice is drawn from the input, so the order and ranges of the draws
// define what a saved input means; changing them makes existing corpus entries decode to different
// calls.
class Sequence {
 public:
  Sequence(Service& service, FuzzedDataProvider& input)
      : service_(service), module_(service.module), input_(input) {}

  void Run() {
    // The cap bounds the time one input can take. If the bytes run out within a step, the provider
    // returns the low end of each requested range, so the step still completes.
    for (int step = 0; step < 64 && input_.remaining_bytes() > 0; ++step) {
      Step();
      CheckInvariants(service_, streams_);
    }
    Undo();
  }

 private:
  // A port id: one of the module's ports, or any number.
  int32_t PortId() {
    const auto& ports = service_.initial.ports;
    // One draw in sixteen gives an arbitrary number. The empty test also protects the index below,
    // where size() - 1 would wrap around to a huge value.
    if (input_.ConsumeIntegralInRange(0, 15) == 0 || ports.empty()) {
      return input_.ConsumeIntegral<int32_t>();
    }
    return ports[input_.ConsumeIntegralInRange<size_t>(0, ports.size() - 1)].id;
  }

  // A port configuration id: one that exists now, one near the start of an
  // id range (static configurations have their port's id, hidden ones
  // too), or any number.
  int32_t ConfigId() {
    // A start is combined with an offset from 0 to 20: index 3 with offset 5 gives 100006.
    static constexpr int32_t kRangeStarts[] = {1, 1001, 2001, 100001, 101001, 102001, 400001};
    std::vector<AudioPortConfig> configs;
    // The list is read again on each call, since earlier steps may have added or removed
    // configurations. If the call fails the list stays empty and the default case returns 0.
    module_->getAudioPortConfigs(&configs);
    switch (input_.ConsumeIntegralInRange(0, 15)) {
      case 0:
        return input_.ConsumeIntegral<int32_t>();
      case 1:
        return kRangeStarts[input_.ConsumeIntegralInRange(0, 6)] +
               input_.ConsumeIntegralInRange(0, 20);
      default:
        if (configs.empty()) return 0;
        return configs[input_.ConsumeIntegralInRange<size_t>(0, configs.size() - 1)].id;
    }
  }

  // Searches the starting ports only, so a device port connected during the sequence gives null.
  // The pointer refers into the shared snapshot, whose port list is not modified after startup.
  const AudioPort* FindPort(int32_t id) const {
    for (const AudioPort& port : service_.initial.ports) {
      if (port.id == id) return &port;
    }
    return nullptr;
  }

  // Format, rate and channel mask of one of the port's profiles.
  void FromProfile(const AudioPort& port, AudioPortConfig& request) {
    // The caller must make sure that the port has at least one profile, or size() - 1 wraps. A
    // profile without rates or channel masks leaves that field of the request unset.
    const auto& profile =
        port.profiles[input_.ConsumeIntegralInRange<size_t>(0, port.profiles.size() - 1)];
    request.format = profile.format;
    if (!profile.sampleRates.empty()) {
      request.sampleRate = Int{profile.sampleRates[input_.ConsumeIntegralInRange<size_t>(
          0, profile.sampleRates.size() - 1)]};
    }
    if (!profile.channelMasks.empty()) {
      request.channelMask = profile.channelMasks[input_.ConsumeIntegralInRange<size_t>(
          0, profile.channelMasks.size() - 1)];
    }
  }

  // Mixes plausible requests with arbitrary ones. A request taken from a profile has a fair chance
  // of being applied, while the other branch sets or omits format, rate and mask independently to
  // reach the refusals.
  void SetPortConfig() {
    AudioPortConfig request, suggested;
    request.portId = PortId();
    if (input_.ConsumeBool()) request.id = ConfigId();
    const AudioPort* port = FindPort(request.portId);
    if (port != nullptr && !port->profiles.empty() && input_.ConsumeBool()) {
      FromProfile(*port, request);
    } else {
      if (input_.ConsumeBool()) {
        request.format = AudioFormatDescription{
            AudioFormatType::PCM,
            static_cast<PcmType>(input_.ConsumeIntegralInRange<int8_t>(0, 5)), ""};
      }
      if (input_.ConsumeBool()) request.sampleRate = Int{input_.ConsumeIntegral<int32_t>()};
      if (input_.ConsumeBool()) {
        request.channelMask = AudioChannelLayout::make<AudioChannelLayout::Tag::layoutMask>(
            input_.ConsumeIntegral<int32_t>());
      }
    }
    // The port's own ext is copied so that the request matches the port's kind, device or mix. For
    // an unknown port it stays at its default.
    if (port != nullptr) request.ext = port->ext;
    bool applied = false;
    const ::ndk::ScopedAStatus status = module_->setAudioPortConfig(request, &suggested, &applied);
    // A refusal or a mere suggestion is acceptable here. Applied, however, must come with an OK
    // status and a positive id.
    if (status.isOk() && applied && suggested.id <= 0) Violated("applied without an id");
    if (!status.isOk() && applied) Violated("applied with an error");
  }

  void SetPatch() {
    AudioPatch request, patch;
    // Half of the time this tries to reuse an existing patch's id, so the call updates that patch;
    // otherwise the id keeps its default.
    if (input_.ConsumeBool()) {
      std::vector<AudioPatch> patches;
      module_->getAudioPatches(&patches);
      if (!patches.empty()) {
        request.id =
            patches[input_.ConsumeIntegralInRange<size_t>(0, patches.size() - 1)].id;
      }
    }
    // Zero is a possible count, so patches lacking a source or a sink are requested too.
    // CheckInvariants then fails if the module lists such a patch.
    const int sources = input_.ConsumeIntegralInRange(0, 2);
    const int sinks = input_.ConsumeIntegralInRange(0, 2);
    for (int i = 0; i < sources; ++i) request.sourcePortConfigIds.push_back(ConfigId());
    for (int i = 0; i < sinks; ++i) request.sinkPortConfigIds.push_back(ConfigId());
    if (module_->setAudioPatch(request, &patch).isOk() && patch.id <= 0) {
      Violated("a patch without an id");
    }
  }

  void ResetPatch() {
    std::vector<AudioPatch> patches;
    module_->getAudioPatches(&patches);
    // An existing patch is picked about half of the time; the arbitrary number otherwise mostly
    // exercises the refusal of unknown ids.
    if (!patches.empty() && input_.ConsumeBool()) {
      module_->resetAudioPatch(
          patches[input_.ConsumeIntegralInRange<size_t>(0, patches.size() - 1)].id);
    } else {
      module_->resetAudioPatch(input_.ConsumeIntegral<int32_t>());
    }
  }

  // What the framework does before it opens a stream: a configuration on a
  // mix port from one of its profiles and a patch to a routed device.
  void OpenRoutedStream() {
    std::vector<const AudioPort*> mixes;
    for (const AudioPort& port : service_.initial.ports) {
      if (port.ext.getTag() == AudioPortExt::Tag::mix) mixes.push_back(&port);
    }
    if (mixes.empty()) return;
    const AudioPort& mix = *mixes[input_.ConsumeIntegralInRange<size_t>(0, mixes.size() - 1)];
    // The flags' tag gives the direction, which decides below which end of a route and of a patch
    // the mix port is on.
    const bool output = mix.flags.getTag() == AudioIoFlags::Tag::output;
    AudioPortConfig request, config;
    request.portId = mix.id;
    request.ext = mix.ext;
    if (!mix.profiles.empty()) FromProfile(mix, request);
    bool applied = false;
    // Without an applied configuration there is no id to patch or to open a stream on, so the step
    // ends here.
    if (!module_->setAudioPortConfig(request, &config, &applied).isOk() || !applied) return;
    std::vector<int32_t> devices;
    for (const AudioRoute& route : service_.initial.routes) {
      std::vector<int32_t> ends;
      // An output mix feeds a route, so its device is the route's sink. An input mix is itself the
      // sink, so its devices are the route's sources.
      if (output) {
        if (std::count(route.sourcePortIds.begin(), route.sourcePortIds.end(), mix.id) != 0) {
          ends.push_back(route.sinkPortId);
        }
      } else if (route.sinkPortId == mix.id) {
        ends = route.sourcePortIds;
      }
      for (int32_t id : ends) {
        for (const AudioPortConfig& device : service_.initial.configs) {
          // Only devices with a static configuration qualify, meaning one whose id equals its port
          // id. With port 7 and configuration 7 on it, the number 7 can go straight into the patch
          // below.
          if (device.id == id && device.portId == id) devices.push_back(id);
        }
      }
    }
    if (!devices.empty()) {
      const int32_t device = devices[input_.ConsumeIntegralInRange<size_t>(0, devices.size() - 1)];
      AudioPatch patch_request, patch;
      // Data flows from source to sink: with mix configuration 10001 and device 7, an output gets
      // source 10001 and sink 7, and an input gets the reverse.
      patch_request.sourcePortConfigIds = {output ? config.id : device};
      patch_request.sinkPortConfigIds = {output ? device : config.id};
      module_->setAudioPatch(patch_request, &patch);
    }
    // The stream is opened even if no device was found or the patch was refused, so opening on an
    // unpatched configuration is covered as well.
    OpenStreamOn(output, config.id);
  }

  void OpenStreamOn(bool output, int32_t config_id) {
    // Seven draws in eight give a buffer size from 1 to 4096 frames; the eighth gives any 64-bit
    // value, including zero and negatives.
    const int64_t frames = input_.ConsumeIntegralInRange(0, 7) != 0
                               ? input_.ConsumeIntegralInRange<int64_t>(1, 4096)
                               : input_.ConsumeIntegral<int64_t>();
    OpenStream stream;
    stream.output = output;
    StreamDescriptor descriptor;
    if (output) {
      IModule::OpenOutputStreamArguments args;
      args.portConfigId = config_id;
      args.bufferSizeFrames = frames;
      args.sourceMetadata.tracks.push_back(PlaybackTrackMetadata{});
      // One time in four the callback is left out, so opening is also tried without one.
      if (input_.ConsumeIntegralInRange(0, 3) != 0) {
        args.callback = ::ndk::SharedRefBase::make<NullStreamCallback>();
      }
      if (input_.ConsumeIntegralInRange(0, 3) != 0) {
        std::vector<AudioPortConfig> configs;
        module_->getAudioPortConfigs(&configs);
        AudioOffloadInfo info;
        // Rate, mask and format are copied from the configuration being opened, so the offload
        // info agrees with it. If the id is not listed, the defaults stay. The info may be sent
        // for configurations that are not for offload.
        for (const AudioPortConfig& config : configs) {
          if (config.id != config_id) continue;
          if (config.sampleRate.has_value()) info.base.sampleRate = config.sampleRate->value;
          if (config.channelMask.has_value()) info.base.channelMask = *config.channelMask;
          if (config.format.has_value()) info.base.format = *config.format;
        }
        info.bitRatePerSecond = input_.ConsumeIntegral<int32_t>();
        args.offloadInfo = info;
      }
      IModule::OpenOutputStreamReturn opened;
      if (!module_->openOutputStream(args, &opened).isOk()) return;
      // Refusing to open is fine, but an OK status must come with a stream whose common interface
      // can be fetched, since closing depends on it.
      if (opened.stream == nullptr || !opened.stream->getStreamCommon(&stream.common).isOk()) {
        Violated("an opened output stream without IStreamCommon");
      }
      descriptor = std::move(opened.desc);
    } else {
      IModule::OpenInputStreamArguments args;
      args.portConfigId = config_id;
      args.bufferSizeFrames = frames;
      args.sinkMetadata.tracks.push_back(RecordTrackMetadata{});
      IModule::OpenInputStreamReturn opened;
      if (!module_->openInputStream(args, &opened).isOk()) return;
      if (opened.stream == nullptr || !opened.stream->getStreamCommon(&stream.common).isOk()) {
        Violated("an opened input stream without IStreamCommon");
      }
      descriptor = std::move(opened.desc);
    }
    stream.client = std::make_unique<StreamClient>(descriptor, kReplyTimeoutNs);
    // Only successful opens get this far. Growing the vector may move its elements, so a pointer
    // from PickStream must not be kept across this call.
    streams_.push_back(std::move(stream));
  }

  // Returns null when nothing qualifies. StreamCommand asks for open streams only, while
  // CloseStream accepts closed ones too in order to test a second close.
  OpenStream* PickStream(bool open_only) {
    std::vector<OpenStream*> candidates;
    for (OpenStream& stream : streams_) {
      if (!open_only || !stream.closed) candidates.push_back(&stream);
    }
    if (candidates.empty()) return nullptr;
    return candidates[input_.ConsumeIntegralInRange<size_t>(0, candidates.size() - 1)];
  }

  void StreamCommand() {
    OpenStream* stream = PickStream(true);
    if (stream == nullptr) return;
    StreamClient& client = *stream->client;
    std::optional<StreamClient::Reply> reply;
    switch (input_.ConsumeIntegralInRange(0, 7)) {
      case 0: reply = client.GetStatus(); break;
      case 1: reply = client.Start(); break;
      case 2: reply = client.Standby(); break;
      case 3: reply = client.Pause(); break;
      case 4: reply = client.Flush(); break;
      case 5:
        reply = client.Drain(static_cast<StreamClient::DrainMode>(
            input_.ConsumeIntegralInRange<int32_t>(-1, 3)));
        break;
      case 6:
        // The only exit code a client gets a reply to.
        reply = client.Call(Command::make<Tag::halReservedExit>(0));
        // -22 is -EINVAL, the bad value status. A missing reply is left to the common check after
        // the switch.
        if (reply.has_value() && reply->status != -22) Violated("exit code 0 not refused");
        break;
      default: {
        if (!client.IsValid()) {  // MMAP: no data queue
          reply = client.Call(Command::make<Tag::burst>(input_.ConsumeIntegral<int32_t>()));
          break;
        }
        // The amount is a whole number of frames that fits one burst: with 1920 burst bytes and
        // 4-byte frames, at most 480 frames. The max avoids a division by zero when the frame size
        // is 0.
        const size_t frames = input_.ConsumeIntegralInRange<size_t>(
            0, client.burst_bytes() / std::max(client.frame_size(), 1));
        const size_t bytes = frames * client.frame_size();
        if (stream->output) {
          std::vector<uint8_t> data = input_.ConsumeBytes<uint8_t>(bytes);
          // ConsumeBytes returns fewer bytes when the input runs short, so the rest is filled with
          // zeros to keep the burst at the announced size.
          data.resize(bytes);
          reply = client.WriteBurst(data.data(), data.size());
        } else {
          std::vector<uint8_t> data;
          reply = client.ReadBurst(bytes, &data);
        }
      }
    }
    // Each case above assigns the reply, so an empty one means that the stream did not answer,
    // whatever the command was.
    if (!reply.has_value()) Violated("no reply from an open stream: " + client.error());
    if (reply->fmqByteCount < 0) Violated("a negative byte count");
  }

  void CloseStream() {
    OpenStream* stream = PickStream(false);
    if (stream == nullptr) return;
    const ::ndk::ScopedAStatus status = stream->common->close();
    // The first close must succeed and a repeated one must fail. For an open stream closed is
    // false and a success makes the right side false, so they agree; a success on a closed stream
    // compares true with false.
    if (stream->closed != !status.isOk()) Violated("close answered " + status.getDescription());
    stream->closed = true;
  }

  void ConnectDevice() {
    std::vector<const AudioPort*> templates;
    for (const AudioPort& port : service_.initial.ports) {
      // Picks the device ports that have a connection type but no profiles, and uses them as
      // templates for external devices.
      if (port.ext.getTag() == AudioPortExt::Tag::device && port.profiles.empty() &&
          !port.ext.get<AudioPortExt::Tag::device>().device.type.connection.empty()) {
        templates.push_back(&port);
      }
    }
    AudioPort request;
    if (!templates.empty() && input_.ConsumeBool()) {
      // This is a copy, so putting in an address leaves the shared snapshot untouched. Small card
      // and device numbers make it likely that a sequence connects the same address twice.
      request = *templates[input_.ConsumeIntegralInRange<size_t>(0, templates.size() - 1)];
      auto& device = request.ext.get<AudioPortExt::Tag::device>().device;
      switch (input_.ConsumeIntegralInRange(0, 2)) {
        case 0:
          device.address = AudioDeviceAddress::make<AudioDeviceAddress::Tag::alsa>(
              std::vector<int32_t>{input_.ConsumeIntegralInRange(0, 3),
                                   input_.ConsumeIntegralInRange(0, 3)});
          break;
        case 1:
          device.address = AudioDeviceAddress::make<AudioDeviceAddress::Tag::mac>(
              input_.ConsumeBytes<uint8_t>(6));
          break;
        default:
          device.address = AudioDeviceAddress::make<AudioDeviceAddress::Tag::id>(
              input_.ConsumeRandomLengthString(16));
      }
    } else {
      // Apart from the id, this request is left at its defaults, which exercises how incomplete
      // ports are handled.
      request.id = PortId();
    }
    AudioPort connected;
    if (module_->connectExternalDevice(request, &connected).isOk() &&
        (connected.id < kDynamicPortStart || connected.id > kDynamicPortEnd)) {
      Violated("a connected device port outside the dynamic range");
    }
  }

  void Setter() {
    switch (input_.ConsumeIntegralInRange(0, 7)) {
      case 0: {
        const bool mute = input_.ConsumeBool();
        // Starts as the opposite of the wanted value, so a getter that reports OK without writing
        // its result is caught as well.
        bool now = !mute;
        if (!module_->setMicMute(mute).isOk() || !module_->getMicMute(&now).isOk() ||
            now != mute) {
          Violated("microphone mute not kept");
        }
        break;
      }
      case 1:
        module_->updateAudioMode(static_cast<AudioMode>(input_.ConsumeIntegralInRange(-2, 6)));
        break;
      case 2:
        module_->updateScreenRotation(static_cast<IModule::ScreenRotation>(
            input_.ConsumeIntegralInRange(-1, 4)));
        break;
      case 3:
        module_->updateScreenState(input_.ConsumeBool());
        break;
      case 4: {
        ModuleDebug debug;
        // Undo sends a default ModuleDebug at the end, so this setting does not carry over into
        // the next input.
        debug.simulateDeviceConnections = input_.ConsumeBool();
        module_->setModuleDebug(debug);
        break;
      }
      case 5: {
        static const char* const kPrefixes[] = {
            "vendor.tamsor.sco.", "vendor.tamsor.a2dp.", "vendor.tamsor.stream.",
            "vendor.tamsor.device.", "vendor.tamsor.st.", "vendor.tamsor.pvx.", "other."};
        // Up to three parameters are set and then read back under the same ids. Half of them carry
        // no value. The results are not compared, as the module may refuse or ignore a parameter.
        std::vector<VendorParameter> parameters(input_.ConsumeIntegralInRange(0, 3));
        std::vector<std::string> ids;
        for (VendorParameter& parameter : parameters) {
          parameter.id = std::string(kPrefixes[input_.ConsumeIntegralInRange(0, 6)]) +
                         input_.ConsumeRandomLengthString(24);
          if (input_.ConsumeBool()) {
            parameter.ext.setParcelable(Int{input_.ConsumeIntegral<int32_t>()});
          }
          ids.push_back(parameter.id);
        }
        module_->setVendorParameters(parameters, input_.ConsumeBool());
        std::vector<VendorParameter> values;
        module_->getVendorParameters(ids, &values);
        break;
      }
      case 6: {
        std::vector<AudioMMapPolicyInfo> infos;
        module_->getMmapPolicyInfos(AudioMMapPolicyType::DEFAULT, &infos);
        std::vector<AudioRoute> routes;
        module_->getAudioRoutesForAudioPort(PortId(), &routes);
        AudioPort port;
        module_->getAudioPort(PortId(), &port);
        break;
      }
      default: {
        static const char* const kWords[] = {"tags", "record", "exit", "log",
                                             "dump_from_audioserver", "sensor_mock_data",
                                             "usb_force_channel", "stream-manager"};
        std::vector<std::string> words(input_.ConsumeIntegralInRange(0, 4));
        for (std::string& word : words) {
          word = input_.ConsumeBool() ? kWords[input_.ConsumeIntegralInRange(0, 7)]
                                      : input_.ConsumeRandomLengthString(12);
        }
        // These pointers borrow from the strings in words, which must not be changed or destroyed
        // before dump returns.
        std::vector<const char*> args;
        for (const std::string& word : words) args.push_back(word.c_str());
        // The temporary file vanishes when it is closed. If none can be created, the dump is
        // skipped.
        FILE* sink = tmpfile();
        if (sink != nullptr) {
          module_->dump(fileno(sink), args.data(), static_cast<uint32_t>(args.size()));
          fclose(sink);
        }
      }
    }
  }

  void Step() {
    // Of the 17 values, four lead to stream commands and two to a routed stream, so that opened
    // streams see real traffic. The statuses ignored here are deliberate: a refusal is a valid
    // answer, and CheckInvariants judges the state afterwards.
    switch (input_.ConsumeIntegralInRange(0, 16)) {
      case 0: SetPortConfig(); break;
      case 1: module_->resetAudioPortConfig(ConfigId()); break;
      case 2: SetPatch(); break;
      case 3: ResetPatch(); break;
      case 4: OpenStreamOn(true, ConfigId()); break;
      case 5: OpenStreamOn(false, ConfigId()); break;
      case 6:
      case 7:
      case 8:
      case 9: StreamCommand(); break;
      case 10: CloseStream(); break;
      case 11: ConnectDevice(); break;
      case 12: module_->disconnectExternalDevice(PortId()); break;
      case 13: module_->prepareToDisconnectExternalDevice(PortId()); break;
      case 14:
      case 15: OpenRoutedStream(); break;
      default: Setter();
    }
  }

  // Closes the streams, then resets the patches and configurations and
  // disconnects the devices the sequence made; the module must then show
  // what it showed at the start.
  void Undo() {
    // Streams go first, then patches, then configurations, so nothing is removed while something
    // listed still refers to it. Marking each stream closed lets the check below confirm that they
    // now refuse calls.
    for (OpenStream& stream : streams_) {
      if (!stream.closed && !stream.common->close().isOk()) Violated("an open stream did not close");
      stream.closed = true;
    }
    CheckInvariants(service_, streams_);
    // This snapshot drives the whole cleanup. It is taken before any reset, so it still lists what
    // the sequence left behind.
    Snapshot now = service_.Take();
    for (const AudioPatch& patch : now.patches) {
      if (!module_->resetAudioPatch(patch.id).isOk()) Violated("a patch did not reset");
    }
    for (const AudioPortConfig& config : now.configs) {
      // A configuration whose id equals its port id is static and is not reset here; the loop
      // below restores its values instead.
      if (config.id != config.portId && !module_->resetAudioPortConfig(config.id).isOk()) {
        Violated("port config " + std::to_string(config.id) + " did not reset");
      }
    }
    // A static configuration the sequence changed gets its values back
    // where its port's profiles allow them (the telephony ports' static
    // configurations are outside their profiles: those keep the change).
    for (AudioPortConfig& initial : service_.initial.configs) {
      for (const AudioPortConfig& config : now.configs) {
        if (config.id != initial.id || config == initial) continue;
        AudioPortConfig restored;
        bool applied = false;
        module_->setAudioPortConfig(initial, &restored, &applied);
        // When the old values are not applied, the changed configuration becomes the new baseline.
        // It is written to the shared Service, so the comparison below and later inputs in this
        // process both use it.
        if (!applied) initial = config;
      }
    }
    for (const AudioPort& port : now.ports) {
      // Only ports in the dynamic range were connected by the sequence; the others belong to the
      // module's starting set.
      if (port.id >= kDynamicPortStart && port.id <= kDynamicPortEnd &&
          !module_->disconnectExternalDevice(port.id).isOk()) {
        Violated("device port " + std::to_string(port.id) + " did not disconnect");
      }
    }
    module_->setMicMute(false);
    module_->updateAudioMode(AudioMode::NORMAL);
    ModuleDebug debug;
    module_->setModuleDebug(debug);
    now = service_.Take();
    // Vector comparison is sensitive to order, so the module must also list its entries in the
    // same order as at the start.
    if (now.ports != service_.initial.ports) Violated("ports differ after undoing");
    if (now.configs != service_.initial.configs) Violated("port configs differ after undoing");
    // Compared with empty rather than with the starting list, since each listed patch was reset
    // above.
    if (!now.patches.empty()) Violated("patches left after undoing");
    if (now.routes != service_.initial.routes) Violated("routes differ after undoing");
  }

  // A reference to the object shared by all inputs, not a copy: the baseline change made in Undo
  // outlives this sequence.
  Service& service_;
  std::shared_ptr<IModule> module_;
  FuzzedDataProvider& input_;
  std::vector<OpenStream> streams_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // The Sequence is a temporary, so its stream clients are destroyed at the end of this statement,
  // after Undo has closed the streams.
  Sequence(GetService(), input).Run();
  return 0;
}
