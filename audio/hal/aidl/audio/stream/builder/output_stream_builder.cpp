// Turns a playback use-case name and a port configuration into a ready output stream. Ordinary PCM
// types start from a table record and share one driver class, while haptic, MMAP and the two
// offload types each have a driver of their own. Every branch of the build creates the driver,
// keeps raw pointers to the interfaces it offers and moves it into a common variable; the stream
// is then assembled once at the end. The buffer size query uses fixed answers for some types and
// the table for the rest.
#define LOG_TAG "AHal::OutputStream"

#include "audio/hal/aidl/audio/stream/builder/output_stream_builder.h"

#include <android-base/logging.h>
#include <android-base/properties.h>

#include <array>
#include <utility>

#include "audio/hal/aidl/audio/stream/builder/channel_count.h"
#include "audio/hal/aidl/audio/stream/builder/table_lookup.h"
#include "audio/hal/aidl/audio/stream/mmap/dual_pcm_driver_operations.h"
#include "audio/hal/aidl/audio/stream/mmap/mmap_pcm_driver_operations.h"
#include "audio/hal/aidl/audio/stream/offload/mmap_pcm_offload_driver_operations.h"
#include "audio/hal/aidl/audio/stream/offload/tinycompress_driver_operations.h"
#include "audio/hal/aidl/audio/stream/processor/downmix_pcm_processor.h"
#include "audio/hal/aidl/audio/stream/processor/dual_mono_pcm_processor.h"
#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"
#include "audio/hal/aidl/audio/tuner/tuners.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::output {

namespace {

using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioOffloadInfo;
using ::aidl::android::media::audio::common::AudioPortConfig;
using T = OutputStreamType;

// Both offload drivers are opened on this same device.
constexpr int kCompressDevice = 6;
constexpr char kForceFmProperty[] = "persist.vendor.audio.force.fm.enabled";

// Four of these types have no record in Table(): kHaptic, kCompressOffload, kMmap and
// kMmapPcmOffload. A new name needs a matching case in Build and, if it is plain PCM, a table row
// too.
constexpr std::array<std::pair<std::string_view, OutputStreamType>, 13> kTypes = {{
    {"primary-playback", T::kPrimary},
    {"hifi-playback", T::kHifi},
    {"spatializer-playback", T::kSpatializer},
    {"in-call-playback", T::kInCall},
    {"haptic-playback", T::kHaptic},
    {"compress-offload-playback", T::kCompressOffload},
    {"voip-playback", T::kVoip},
    {"deep-buffer-playback", T::kDeepBuffer},
    {"mmap-playback", T::kMmap},
    {"raw-playback", T::kRaw},
    {"ultrasound-playback", T::kUltrasound},
    {"spatializer-offload-playback", T::kSpatializerOffload},
    {"mmap-pcm-offload-playback", T::kMmapPcmOffload},
}};

// Records: direction, PCM device, channels, rate, period size, period count,
// PCM type.
const std::array<std::pair<OutputStreamType, AlsaPcmDeviceConfig>, 9>& Table() {
  // Static, because lookups return pointers into it. Build keeps the direction, device, period
  // size and period count, and replaces channels, rate and PCM type with the caller's.
  static const std::array<std::pair<OutputStreamType, AlsaPcmDeviceConfig>, 9> table = {{
      {T::kDeepBuffer, AlsaPcmDeviceConfig{true, 5, 2, 48000, 1920, 2, PcmType::FLOAT_32_BIT}},
      {T::kPrimary, AlsaPcmDeviceConfig{true, 1, 2, 48000, 480, 4, PcmType::FLOAT_32_BIT}},
      {T::kSpatializer, AlsaPcmDeviceConfig{true, 30, 2, 48000, 480, 3, PcmType::INT_16_BIT}},
      {T::kVoip, AlsaPcmDeviceConfig{true, 16, 2, 48000, 480, 4, PcmType::INT_16_BIT}},
      {T::kHifi, AlsaPcmDeviceConfig{true, 25, 2, 48000, 960, 4, PcmType::INT_16_BIT}},
      {T::kInCall, AlsaPcmDeviceConfig{true, 19, 2, 48000, 480, 2, PcmType::INT_16_BIT}},
      {T::kRaw, AlsaPcmDeviceConfig{true, 23, 2, 48000, 240, 3, PcmType::INT_32_BIT}},
      {T::kUltrasound, AlsaPcmDeviceConfig{true, 28, 2, 96000, 960, 3, PcmType::INT_16_BIT}},
      {T::kSpatializerOffload, AlsaPcmDeviceConfig{true, 3, 6, 48000, 480, 3, PcmType::FLOAT_32_BIT}},
  }};
  return table;
}

}  // namespace

OutputStreamType OutputStreamBuilder::GetStreamType(std::string_view name) {
  const OutputStreamType* type = FindSecond(kTypes, name);
  return type != nullptr ? *type : T::kUnknown;
}

// The record is copied out, so overriding its rate or channels doesn't reach the table.
std::optional<AlsaPcmDeviceConfig> OutputStreamBuilder::GetDeviceConfig(OutputStreamType type) {
  const AlsaPcmDeviceConfig* config = FindSecond(Table(), type);
  if (config == nullptr) return std::nullopt;
  return *config;
}

const AlsaPcmDeviceConfig& OutputStreamBuilder::GetHapticDeviceConfig(int index) {
  static const std::array<AlsaPcmDeviceConfig, 2> haptic = {
      AlsaPcmDeviceConfig{true, 2, 2, 48000, 480, 4, PcmType::INT_16_BIT},
      AlsaPcmDeviceConfig{true, 7, 1, 48000, 480, 4, PcmType::INT_16_BIT}};
  // Index 0 gives the two-channel record on device 2. Any other index, negative ones included,
  // gives the one-channel record on device 7, so no value reads outside the array.
  return haptic[index == 0 ? 0 : 1];
}

std::unique_ptr<Stream> OutputStreamBuilder::Build(
    std::string_view name, const AudioPortConfig& config,
    const std::optional<AudioOffloadInfo>& offload_info) const {
  const OutputStreamType type = GetStreamType(name);
  if (type == T::kUnknown) {
    LOG(ERROR) << __func__ << ": can't find an output stream type by the name " << name;
    return nullptr;
  }
  // Aborts the process if the mask is missing. A mask of a kind that ChannelCount doesn't handle
  // passes this check and gives 0 channels.
  CHECK(config.channelMask.has_value()) << ": " << name << " opened without a channel mask";
  const int channels = ChannelCount(*config.channelMask);
  // A missing rate becomes 0 and a missing format DEFAULT; the table's values are not used in
  // their place.
  const int rate = config.sampleRate.has_value() ? config.sampleRate->value : 0;
  const PcmType pcm_type = config.format.has_value() ? config.format->pcm : PcmType::DEFAULT;

  std::unique_ptr<DriverOperations> driver;
  // Each branch sets only the interfaces its driver supports. They are non-owning, and a null one
  // marks the feature as absent from the stream.
  DrainInterface* drain = nullptr;
  ControllableInterface* controllable = nullptr;
  VolumeControlInterface* volume = nullptr;
  CompressOffloadInterface* compress_offload = nullptr;
  MmapStreamInterface* mmap = nullptr;
  DualMonoInterface* dual_mono = nullptr;

  switch (type) {
    case T::kPrimary:
    case T::kHifi:
    case T::kSpatializer:
    case T::kInCall:
    case T::kVoip:
    case T::kDeepBuffer:
    case T::kRaw:
    case T::kUltrasound:
    case T::kSpatializerOffload: {
      std::optional<AlsaPcmDeviceConfig> record = GetDeviceConfig(type);
      // Every type listed in this branch has a table row, so a failure means that the table and
      // the case labels have drifted apart. It aborts instead of returning null.
      CHECK(record.has_value()) << ": no table record for " << name;
      record->channels = channels;
      record->rate = rate;
      record->pcm_type = pcm_type;
      auto pcm = std::make_unique<TinyalsaPcmDriverOperations>(card_, *record, false);
      // Captures pcm by reference, so it may only be called before pcm is moved into driver below.
      // It also records the processor's address while the local unique_ptr still owns it.
      auto add_dual_mono = [&pcm, &dual_mono] {
        auto processor = std::make_unique<DualMonoPcmProcessor>();
        dual_mono = processor.get();
        pcm->AddPcmProcessor(std::move(processor));
      };
      if (type == T::kInCall) {
        pcm->AddPcmProcessor(std::make_unique<DownmixPcmProcessor>());
      } else if (type == T::kRaw) {
        add_dual_mono();
      } else if (type == T::kVoip) {
        // The property counts as true when unset, so dual mono is added for VoIP only if it is
        // explicitly false. It is read at each build, so a change affects only streams built
        // afterwards.
        if (!android::base::GetBoolProperty(kForceFmProperty, true)) add_dual_mono();
        // This volume control comes from the builder, not from the driver, so the stream doesn't
        // own it and it must outlive the stream.
        volume = telephony_tuner_;
      }
      driver = std::move(pcm);
      break;
    }
    case T::kHaptic:
      // Only the card is passed on: the channels, rate and format of the port configuration don't
      // reach this driver, and no optional interface is set.
      driver = std::make_unique<DualPcmDriverOperations>(card_);
      break;
    case T::kCompressOffload: {
      // The bit rate passed to the driver comes from the offload info, so the stream can't be
      // built without it.
      if (!offload_info.has_value()) {
        LOG(ERROR) << __func__ << ": no offload info, can't create offload control";
        return nullptr;
      }
      // Checked because the driver takes the mixer by reference, and a null pointer must not be
      // dereferenced.
      if (mixer_ == nullptr) {
        LOG(ERROR) << __func__ << ": no mixer, can't create offload control";
        return nullptr;
      }
      // A configuration without a format counts as PCM. PCM is passed by type name, such as
      // "INT_16_BIT", and any other format by its encoding string, which is read only when a
      // format is present.
      const bool is_pcm = !config.format.has_value() || config.format->type == AudioFormatType::PCM;
      auto offload = std::make_unique<OffloadDriverOperations>(
          *mixer_, card_, kCompressDevice, is_pcm ? PcmTypeName(pcm_type) : config.format->encoding,
          channels, rate, offload_info->bitRatePerSecond);
      // One object serves as four interfaces. The pointers are taken before the move because
      // offload is null after it.
      drain = offload.get();
      controllable = offload.get();
      volume = offload.get();
      compress_offload = offload.get();
      driver = std::move(offload);
      break;
    }
    case T::kMmapPcmOffload: {
      if (mixer_ == nullptr) {
        LOG(ERROR) << __func__ << ": no mixer, can't create offload control";
        return nullptr;
      }
      // The format is passed as a PCM type name whatever the port's format type is, and no offload
      // info is needed. Drain and controllable stay null for this type, while the MMAP interface
      // is set.
      auto offload = std::make_unique<MmapPcmOffloadDriverOperations>(
          *mixer_, card_, kCompressDevice, PcmTypeName(pcm_type), channels, rate, 0);
      volume = offload.get();
      compress_offload = offload.get();
      mmap = offload.get();
      driver = std::move(offload);
      break;
    }
    case T::kMmap: {
      // True selects playback; the input builder passes false to the same class.
      auto mmap_driver = std::make_unique<MmapPcmDriverOperations>(card_, true);
      mmap = mmap_driver.get();
      driver = std::move(mmap_driver);
      break;
    }
    // Already handled at the top. Listing it keeps the switch free of a default, so a compiler
    // that warns about unhandled enum values can point out a newly added type.
    case T::kUnknown:
      return nullptr;
  }

  // The stream takes over the driver, so the interface pointers into it stay valid for as long as
  // the stream keeps it.
  auto stream = std::make_unique<OutputStream>(name, std::move(driver));
  stream->set_port_config_id(config.id);
  stream->set_drain_interface(drain);
  stream->set_controllable_interface(controllable);
  stream->set_volume_control_interface(volume);
  stream->set_compress_offload_interface(compress_offload);
  stream->set_mmap_interface(mmap);
  stream->set_dual_mono_interface(dual_mono);
  return stream;
}

bool OutputStreamBuilder::GetMinimumBufferSizeAndLatency(std::string_view name,
                                                         const AudioPortConfig& config,
                                                         int& min_frames, int& latency_ms) {
  // These names have no stream type, so they are answered before the lookup.
  if (name == "voice-call-downlink" || name == "voice-call-uplink") {
    min_frames = 48;
    latency_ms = 50;
    return true;
  }
  const OutputStreamType type = GetStreamType(name);
  switch (type) {
    case T::kUnknown:
      LOG(ERROR) << __func__ << ": can't find an output stream type by the name " << name;
      return false;
    case T::kHaptic:
      // This fits the haptic records: 4 periods of 480 frames at 48000 Hz make 40 ms.
      min_frames = 480;
      latency_ms = 40;
      return true;
    case T::kCompressOffload:
      min_frames = 1024;
      latency_ms = 40;
      return true;
    case T::kMmap:
      min_frames = 48;
      latency_ms = 10;
      return true;
    default:
      break;
  }
  std::optional<AlsaPcmDeviceConfig> record = GetDeviceConfig(type);
  // A type with neither a fixed answer above nor a table row ends here; kMmapPcmOffload is one.
  if (!record.has_value()) {
    LOG(ERROR) << __func__ << ": no device config for " << name << ", type "
               << static_cast<int32_t>(type);
    return false;
  }
  // Here a missing rate keeps the table's value, unlike in Build. A deep-buffer period of 1920
  // frames lasts 40 ms at 48000 Hz and 20 ms at 96000 Hz.
  if (config.sampleRate.has_value()) record->rate = config.sampleRate->value;
  return TinyalsaPcmDriverOperations::GetMinimumBufferSizeAndLatency(*record, min_frames,
                                                                     latency_ms);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::output
