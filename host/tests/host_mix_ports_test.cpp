// Every mix port of the host device, with each of its profiles, opened
// through IModule on audio-hal-service over a copy of host/root: a stream
// that the module opens must start and move data on the simulated card.
#include <aidl/android/hardware/audio/core/IModule.h>
#include <aidl/android/media/audio/common/AudioInputFlags.h>
#include <aidl/android/media/audio/common/AudioOutputFlags.h>
#include <android/binder_manager.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/services/audio_hal_service.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_callback.h"
#include "host/framework/stream_client.h"
#include "platform/paths/testing/temp_root.h"

namespace host::framework {
namespace {

using ::aidl::android::hardware::audio::common::PlaybackTrackMetadata;
using ::aidl::android::hardware::audio::common::RecordTrackMetadata;
using ::aidl::android::hardware::audio::core::AudioPatch;
using ::aidl::android::hardware::audio::core::AudioRoute;
using ::aidl::android::hardware::audio::core::IModule;
using ::aidl::android::hardware::audio::core::IStreamCommon;
using ::aidl::android::hardware::audio::core::StreamDescriptor;
using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioInputFlags;
using ::aidl::android::media::audio::common::AudioIoFlags;
using ::aidl::android::media::audio::common::AudioOffloadInfo;
using ::aidl::android::media::audio::common::AudioOutputFlags;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioProfile;
using ::aidl::android::media::audio::common::Int;
using State = StreamDescriptor::State;
using FakeStreamCallback =
    ::vendor::zorbel::quenlith::audio::hal::services::core::testing::FakeStreamCallback;

constexpr char kModuleService[] = "android.hardware.audio.core.IModule/default";
constexpr int kBursts = 3;

// The flags are a union whose active member gives the direction of the port.
bool IsOutput(const AudioPort& port) {
  return port.flags.getTag() == AudioIoFlags::Tag::output;
}

// The enum value is a bit position, not a mask, hence the shift. The direction is tested first
// because reading the inactive member of an AIDL union aborts the process.
bool HasOutputFlag(const AudioPort& port, AudioOutputFlags flag) {
  return IsOutput(port) &&
         (port.flags.get<AudioIoFlags::Tag::output>() & (1 << static_cast<int>(flag))) != 0;
}

bool HasInputFlag(const AudioPort& port, AudioInputFlags flag) {
  return !IsOutput(port) &&
         (port.flags.get<AudioIoFlags::Tag::input>() & (1 << static_cast<int>(flag))) != 0;
}

// The service runs once per process, on a copy of host/root.
class HostMixPortsTest : public ::testing::Test {
 protected:
  // The guard keeps a repeated run in the same process from starting the service twice. The device
  // tree is copied before the service starts, and root_ is not deleted here because the service
  // keeps running after the tests.
  static void SetUpTestSuite() {
    if (root_ != nullptr) return;
    root_ = new platform::testing::TempRoot();
    std::filesystem::copy(HOST_ROOT_DIR, root_->path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    ::vendor::zorbel::quenlith::audio::hal::services::StartAudioHalService();
  }

  // The lists are fetched again for each test. The configurations are a snapshot from before the
  // test applies its own, so the device lookup does not see those added later.
  void SetUp() override {
    module_ = IModule::fromBinder(::ndk::SpAIBinder(AServiceManager_checkService(kModuleService)));
    ASSERT_NE(module_, nullptr);
    ASSERT_TRUE(module_->getAudioPorts(&ports_).isOk());
    ASSERT_TRUE(module_->getAudioRoutes(&routes_).isOk());
    ASSERT_TRUE(module_->getAudioPortConfigs(&configs_).isOk());
  }

  const AudioPort* Port(int32_t id) const {
    for (const AudioPort& port : ports_) {
      if (port.id == id) return &port;
    }
    return nullptr;
  }

  // A device configuration of the module's own the mix port is routed
  // with: a sink of an output, a source of an input.
  std::optional<int32_t> RoutedDeviceConfig(const AudioPort& mix) const {
    // A route has one sink port and a list of source ports. An output mix port is looked for among
    // the sources and yields the sink, while an input mix port is the sink and yields all the
    // sources.
    for (const AudioRoute& route : routes_) {
      std::vector<int32_t> candidates;
      if (IsOutput(mix)) {
        for (int32_t source : route.sourcePortIds) {
          if (source == mix.id) candidates.push_back(route.sinkPortId);
        }
      } else if (route.sinkPortId == mix.id) {
        candidates = route.sourcePortIds;
      }
      for (int32_t id : candidates) {
        for (const AudioPortConfig& config : configs_) {
          // Only a configuration whose id equals its port's id is accepted. For port 7,
          // configuration 7 qualifies but configuration 12 on the same port does not. The first
          // match in route order wins.
          if (config.id == id && config.portId == id) return id;
        }
      }
    }
    return std::nullopt;
  }

  // Opens a stream on `config`, moves a few bursts and closes it; the
  // failures are reported with the configuration's text.
  void PlayOrRecord(const AudioPort& mix, const AudioPortConfig& config) {
    std::shared_ptr<IStreamCommon> common;
    StreamDescriptor descriptor;
    if (IsOutput(mix)) {
      IModule::OpenOutputStreamArguments args;
      args.portConfigId = config.id;
      args.bufferSizeFrames = 1024;
      PlaybackTrackMetadata track;
      track.channelMask = *config.channelMask;
      args.sourceMetadata.tracks.push_back(track);
      // An offload stream carries encoded data, so the module is also told its format, bit rate
      // and offload buffer size.
      if (HasOutputFlag(mix, AudioOutputFlags::COMPRESS_OFFLOAD)) {
        AudioOffloadInfo info;
        info.base.sampleRate = config.sampleRate->value;
        info.base.channelMask = *config.channelMask;
        info.base.format = *config.format;
        info.bitRatePerSecond = 128000;
        info.bitWidth = 16;
        info.offloadBufferSize = 4096;
        args.offloadInfo = info;
      }
      // Each output gets a callback, whether or not its flags call for one.
      auto callback = ::ndk::SharedRefBase::make<FakeStreamCallback>();
      args.callback = callback;
      IModule::OpenOutputStreamReturn opened;
      const ::ndk::ScopedAStatus status = module_->openOutputStream(args, &opened);
      ASSERT_TRUE(status.isOk()) << status.getDescription();
      // The common interface is kept because it is what closes the stream at the end, for both
      // directions.
      ASSERT_TRUE(opened.stream->getStreamCommon(&common).isOk());
      descriptor = std::move(opened.desc);
    } else {
      IModule::OpenInputStreamArguments args;
      args.portConfigId = config.id;
      args.bufferSizeFrames = 1024;
      RecordTrackMetadata track;
      track.channelMask = *config.channelMask;
      args.sinkMetadata.tracks.push_back(track);
      IModule::OpenInputStreamReturn opened;
      const ::ndk::ScopedAStatus status = module_->openInputStream(args, &opened);
      ASSERT_TRUE(status.isOk()) << status.getDescription();
      ASSERT_TRUE(opened.stream->getStreamCommon(&common).isOk());
      descriptor = std::move(opened.desc);
    }

    StreamClient client(descriptor);
    // A descriptor without a message queue shares its buffer directly, so no audio bytes pass
    // through the client's queue calls.
    const bool mmap = descriptor.audio.getTag() != StreamDescriptor::AudioBuffer::Tag::fmq;
    std::string error;
    EXPECT_TRUE(ReplyIs(client.Start(), "start", std::nullopt, &error)) << error;
    // Outputs are fed zero bytes. The shared-buffer case needs no local data, so the vector stays
    // empty there.
    std::vector<uint8_t> data(mmap ? 0 : client.burst_bytes(), 0);
    // The error text doubles as the stop signal: once a reply check fills it, no further burst is
    // sent.
    for (int i = 0; i < kBursts && error.empty(); ++i) {
      std::optional<StreamClient::Reply> reply;
      if (mmap) {
        // The burst command covers the whole shared buffer. A 4-byte frame and a 1024-frame buffer
        // give 4096 bytes.
        reply = client.Call(StreamClient::Command::make<StreamClient::Command::Tag::burst>(
            static_cast<int32_t>(descriptor.frameSizeBytes * descriptor.bufferSizeFrames)));
      } else if (IsOutput(mix)) {
        reply = client.WriteBurst(data.data(), data.size());
      } else {
        reply = client.ReadBurst(data.size(), &data);
      }
      EXPECT_TRUE(ReplyIs(reply, "burst", std::nullopt, &error)) << error << client.error();
      // EXPECT records a failure but does not stop, so a missing reply has to end the loop before
      // it is dereferenced below.
      if (!reply.has_value()) break;
      // TRANSFERRING is accepted as well because an asynchronous output may reply before it has
      // consumed the whole burst.
      EXPECT_TRUE(reply->state == State::ACTIVE || reply->state == State::TRANSFERRING)
          << toString(reply->state);
      // With a shared buffer there is no byte count to go by, so the hardware position must be
      // known, and 0 is still valid. With a queue, at least one byte must have moved.
      if (mmap) {
        EXPECT_GE(reply->hardware.frames, 0);
      } else {
        EXPECT_GT(reply->fmqByteCount, 0);
      }
      // The read may have changed the size of the vector, and the next read asks for data.size()
      // bytes, so the full burst size is restored.
      if (!IsOutput(mix)) data.resize(client.burst_bytes());
    }
    // This runs even when the burst loop stopped early, so the configuration is free again before
    // the caller resets it.
    EXPECT_TRUE(common->close().isOk());
  }

  // The root is shared by the whole suite, while the members below belong to a single test.
  static platform::testing::TempRoot* root_;
  std::shared_ptr<IModule> module_;
  std::vector<AudioPort> ports_;
  std::vector<AudioRoute> routes_;
  std::vector<AudioPortConfig> configs_;
};

platform::testing::TempRoot* HostMixPortsTest::root_ = nullptr;

// Goes through each combination of profile, channel layout and rate in turn. A combination is
// applied, patched, streamed and then taken down before the next one, so streams do not compete
// for the same device.
TEST_F(HostMixPortsTest, EveryMixPortPlaysOrRecordsWithEachOfItsProfiles) {
  int opened = 0;
  for (const AudioPort& mix : ports_) {
    if (mix.ext.getTag() != AudioPortExt::Tag::mix) continue;
    // Sound-trigger captures are opened by the sound-trigger HAL's sessions.
    if (HasInputFlag(mix, AudioInputFlags::HW_HOTWORD) ||
        HasInputFlag(mix, AudioInputFlags::HW_LOOKBACK)) {
      continue;
    }
    for (const AudioProfile& profile : mix.profiles) {
      for (const AudioChannelLayout& layout : profile.channelMasks) {
        for (int32_t rate : profile.sampleRates) {
          // Format, layout and rate are all given, so the module has nothing left to suggest and
          // must apply the request as it stands.
          AudioPortConfig request, config;
          request.portId = mix.id;
          request.format = profile.format;
          request.channelMask = layout;
          request.sampleRate = Int{rate};
          // The trace is attached to each failure in this scope, including those inside
          // PlayOrRecord, and so names the combination at fault.
          SCOPED_TRACE(mix.name + " " + profile.name + " " + layout.toString() + " " +
                       std::to_string(rate));
          bool applied = false;
          ASSERT_TRUE(module_->setAudioPortConfig(request, &config, &applied).isOk());
          ASSERT_TRUE(applied);
          const std::optional<int32_t> device = RoutedDeviceConfig(mix);
          ASSERT_TRUE(device.has_value()) << "no routed device configuration";
          AudioPatch request_patch, patch;
          // Audio flows from source to sink, so the mix port is the source when playing and the
          // sink when recording. The patch id stays at its default of 0, which asks for a new
          // patch.
          request_patch.sourcePortConfigIds = {IsOutput(mix) ? config.id : *device};
          request_patch.sinkPortConfigIds = {IsOutput(mix) ? *device : config.id};
          ASSERT_TRUE(module_->setAudioPatch(request_patch, &patch).isOk());
          PlayOrRecord(mix, config);
          ++opened;
          // The order matters: the stream is closed first, then the patch goes and last the
          // configuration, because the module refuses to reset a configuration that is still in
          // use.
          EXPECT_TRUE(module_->resetAudioPatch(patch.id).isOk());
          EXPECT_TRUE(module_->resetAudioPortConfig(config.id).isOk());
        }
      }
    }
  }
  // Without this the test would pass with nothing checked if the module listed no ports or no
  // profiles. At least 21 combinations must have been tried.
  EXPECT_GT(opened, 20);
}

}  // namespace
}  // namespace host::framework
