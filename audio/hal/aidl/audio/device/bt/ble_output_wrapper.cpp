// Serves the LE-audio encoding session: it builds the encoder record from the session's Opus or
// LC3 settings, translates latency modes between the framework and the Bluetooth library, and
// passes track metadata on. A codec update works on a copy of the current record and stores it
// only once the conversion has succeeded. If the stream is already running, the monitor is then
// asked to send the new record to the DSP.
#define LOG_TAG "AHal::Bt::BleOutputWrapper"

#include "audio/hal/aidl/audio/device/bt/ble_output_wrapper.h"

#include <algorithm>

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

using ::aidl::android::hardware::audio::common::SinkMetadata;
using ::aidl::android::hardware::audio::common::SourceMetadata;
using ::aidl::android::hardware::bluetooth::audio::AudioConfiguration;
using ::aidl::android::hardware::bluetooth::audio::BluetoothAudioSessionControl;
using ::aidl::android::hardware::bluetooth::audio::BluetoothAudioSessionInstance;
using ::aidl::android::hardware::bluetooth::audio::ChannelMode;
using ::aidl::android::hardware::bluetooth::audio::CodecType;
using ::aidl::android::hardware::bluetooth::audio::LatencyMode;
using ::aidl::android::hardware::bluetooth::audio::LeAudioCodecConfiguration;
using ::aidl::android::hardware::bluetooth::audio::toString;

BleOutputWrapper::BleOutputWrapper(utils::mixer::Mixer* mixer, RouterLink& router,
                                   const BtTimeouts& timeouts)
    : DynamicConfigBtWrapper(mixer, router,
                             SessionType::LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH, timeouts) {}

// The body runs before the members and the base class are destroyed, so the polling thread ends
// while the object is still whole.
BleOutputWrapper::~BleOutputWrapper() { StopPollingDelayThread(); }

int BleOutputWrapper::UpdateCodecConfig() {
  LOG(VERBOSE) << prefix_ << __func__;
  // Read once, so that the choice of codec id and the decision to notify the monitor below rest on
  // the same state.
  const bool started = state() == State::kStarted;
  const AudioConfiguration config = BluetoothAudioSessionControl::GetAudioConfig(session_type_);
  if (config.getTag() != AudioConfiguration::leAudioConfig) {
    RejectConfig();
    return kBadConfig;
  }
  const auto& le = config.get<AudioConfiguration::leAudioConfig>();
  LOG(DEBUG) << prefix_ << __func__ << ": hal_codec_cfg.codecType = " << toString(le.codecType);
  // Starts from the stored record because the Opus branch writes just bytes 0-3 and 10-17; the
  // bytes between keep their content.
  EncoderConfig record = encoder_config();
  CodecSummary summary;
  if (le.codecType == CodecType::OPUS) {
    if (le.leAudioCodecConfig.getTag() != LeAudioCodecConfiguration::opusConfig) {
      return kBadConfig;
    }
    const auto& opus = le.leAudioCodecConfig.get<LeAudioCodecConfiguration::opusConfig>();
    summary = {.format = kFormatOpus,
               .channel_mode = opus.channelMode == ChannelMode::MONO ? 1 : 3,
               .bit_width = ConvertToUktBitsPerSample(opus.pcmBitDepth),
               .sample_rate = opus.samplingFrequencyHz};
    // The handle is that of the first stream, and 0 if there is no stream or if UseStreamId()
    // holds.
    const uint64_t handle =
        le.streamMap.empty() || UseStreamId() ? 0 : static_cast<uint64_t>(le.streamMap[0].streamHandle);
    // Packs the Opus settings into 64 bits: sample width in bits 0-1, sampling rate code in 2-11,
    // channel mode from bit 12, octets per frame in 24-39, blocks per SDU in 40-47 and the handle
    // in 48-63. OpusFrameDuration is OR-ed in unshifted, so its result must already sit at its
    // place. Written little-endian at byte 10, 240 octets (0x00F0) give 0xF0 in byte 13 and 0 in
    // byte 14.
    const uint64_t word =
        (static_cast<uint64_t>(summary.bit_width) & 3) |
        (static_cast<uint64_t>(ConvertToUktSamplingFreq(opus.samplingFrequencyHz)) & 0x3FF) << 2 |
        static_cast<uint64_t>(summary.channel_mode) << 12 |
        OpusFrameDuration(opus.frameDurationUs, "ConvertHalOpusToBleEncoder") |
        (static_cast<uint64_t>(opus.octetsPerFrame) & 0xFFFF) << 24 |
        static_cast<uint64_t>(static_cast<uint8_t>(opus.blocksPerSdu)) << 40 | handle << 48;
    PutLittleEndian(record.data(), 0, kCodecIdLeOpus, 4);
    PutLittleEndian(record.data(), 10, word, 8);
  } else {
    if (le.leAudioCodecConfig.getTag() != LeAudioCodecConfiguration::lc3Config) return kBadConfig;
    std::vector<Lc3Stream> streams;
    for (const auto& stream : le.streamMap) {
      streams.push_back({stream.streamHandle, stream.audioChannelAllocation, stream.isStreamActive,
                         le.leAudioCodecConfig.get<LeAudioCodecConfiguration::lc3Config>()});
    }
    const int result =
        ConvertLc3Streams(streams, "ConvertHalLc3ToBleEncoder", /*downmix=*/true, record, summary);
    if (result != 0) {
      // A failed conversion still publishes the summary, while the stored record stays as it was.
      SetSummary(summary);
      return result;
    }
    // A running stream gets the update id instead of the id used for a fresh start.
    PutLittleEndian(record.data(), 0, started ? kCodecIdLc3EncoderUpdate : kCodecIdLc3Encoder, 4);
  }
  SetSummary(summary);
  SetEncoderConfig(record);
  LOG(VERBOSE) << prefix_ << __func__ << ": codec: " << summary.format
               << " channel mode: " << summary.channel_mode << " bit width: " << summary.bit_width
               << " sample rate: " << summary.sample_rate;
  // A stream that has not started needs no push here, since Bluetooth::Enable sends the stored
  // record.
  if (MonitorThreadInterface* monitor = monitor_; started && monitor != nullptr) {
    monitor->SendBleOutputEncoderInfo();
  }
  return 0;
}

void BleOutputWrapper::CreatePollingDelayThread() { StartPollingThread("ble-polling-delay"); }

void BleOutputWrapper::StopPollingDelayThread() { StopPollingThread(); }

std::vector<BleOutputWrapper::AudioLatencyMode> BleOutputWrapper::GetSupportedLatencyModes() {
  std::vector<AudioLatencyMode> modes;
  if (auto session = Session(); session != nullptr) {
    for (LatencyMode mode : session->GetSupportedLatencyModes()) {
      switch (mode) {
        case LatencyMode::LOW_LATENCY:
          modes.push_back(AudioLatencyMode::LOW);
          break;
        case LatencyMode::FREE:
          modes.push_back(AudioLatencyMode::FREE);
          break;
        case LatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE:
          modes.push_back(AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE);
          break;
        case LatencyMode::DYNAMIC_SPATIAL_AUDIO_HARDWARE:
          modes.push_back(AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_HARDWARE);
          break;
        default:
          LOG(WARNING) << prefix_ << __func__ << ": ignore " << toString(mode);
      }
    }
  }
  // Covers both a missing session and one whose modes were all ignored above.
  if (modes.empty()) modes.push_back(AudioLatencyMode::FREE);
  return modes;
}

void BleOutputWrapper::SetLatencyMode(AudioLatencyMode mode) {
  LOG(VERBOSE) << prefix_ << __func__;
  const auto supported = GetSupportedLatencyModes();
  const bool is_supported = std::find(supported.begin(), supported.end(), mode) != supported.end();
  // An unsupported request falls back to FREE instead of failing. With {FREE, LOW} supported, a
  // spatial mode ends up as FREE, and latency_mode_ then holds FREE too.
  const AudioLatencyMode effective = is_supported ? mode : AudioLatencyMode::FREE;
  LatencyMode library = LatencyMode::FREE;
  switch (effective) {
    case AudioLatencyMode::LOW:
      library = LatencyMode::LOW_LATENCY;
      break;
    case AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE:
      library = LatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE;
      break;
    case AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_HARDWARE:
      library = LatencyMode::DYNAMIC_SPATIAL_AUDIO_HARDWARE;
      break;
    default:
      break;
  }
  if (effective != latency_mode_) {
    LOG(INFO) << prefix_ << __func__ << ": " << cookie_ << " " << state() << " mode "
              << static_cast<int>(latency_mode_.load()) << " -> " << toString(library);
  }
  // The session is told on each call, even if the mode is unchanged; the comparison above limits
  // just the log. Without a session the mode is still remembered.
  if (auto session = Session(); session != nullptr) session->SetLatencyMode(library);
  latency_mode_ = effective;
}

bool BleOutputWrapper::UpdateSourceMetadata(const SourceMetadata& md) {
  // The result is true even when there is no session to take the metadata.
  if (auto session = Session(); session != nullptr) session->UpdateSourceMetadata(md);
  return true;
}

bool BleOutputWrapper::UpdateSinkMetadata(const SinkMetadata& md) {
  // Session() serves this wrapper's own encoding session, so the decoding session is looked up by
  // its type.
  auto session = BluetoothAudioSessionInstance::GetSessionInstance(
      SessionType::LE_AUDIO_HARDWARE_OFFLOAD_DECODING_DATAPATH);
  if (session != nullptr) session->UpdateSinkMetadata(md);
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
