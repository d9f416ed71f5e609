// Codec configurations a Bluetooth stack hands the audio service (A2DP SBC,
// AAC and Opus; LE-audio LC3 and Opus with any stream map; broadcast; HFP),
// converted by the session wrappers into the DSP's records. A conversion
// keeps within its record, writes a known codec id and never lists more
// LC3 entries than the record holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "audio/hal/aidl/audio/device/bt/a2dp_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/ble_broadcast_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/ble_input_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/ble_output_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/sco_wrapper.h"

using namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt;
namespace bta = ::aidl::android::hardware::bluetooth::audio;

namespace {

// Fields take the full range of their types, zero and negative values included. Braced
// initializers are evaluated left to right, so the same input bytes always fill the same fields.
bta::Lc3Configuration Lc3(FuzzedDataProvider& in) {
  return {.pcmBitDepth = in.ConsumeIntegral<int8_t>(),
          .samplingFrequencyHz = in.ConsumeIntegral<int32_t>(),
          .frameDurationUs = in.ConsumeIntegral<int32_t>(),
          .octetsPerFrame = in.ConsumeIntegral<int32_t>(),
          .blocksPerSdu = in.ConsumeIntegral<int8_t>()};
}

// The channel mode is cast from any 8-bit value, so it may match no enumerator of ChannelMode.
bta::OpusConfiguration Opus(FuzzedDataProvider& in) {
  return {.samplingFrequencyHz = in.ConsumeIntegral<int32_t>(),
          .frameDurationUs = in.ConsumeIntegral<int32_t>(),
          .octetsPerFrame = in.ConsumeIntegral<int32_t>(),
          .blocksPerSdu = in.ConsumeIntegral<int8_t>(),
          .channelMode = static_cast<bta::ChannelMode>(in.ConsumeIntegral<int8_t>()),
          .pcmBitDepth = in.ConsumeIntegral<int8_t>()};
}

// The codec type and the specific configuration are drawn independently, so the type can name one
// codec while the union holds the settings of another. A conversion cannot take the union's tag
// for granted from the type.
bta::AudioConfiguration A2dp(FuzzedDataProvider& in) {
  bta::CodecConfiguration codec;
  codec.codecType = static_cast<bta::CodecType>(in.ConsumeIntegralInRange<int>(0, 12));
  codec.encodedAudioBitrate = in.ConsumeIntegral<int32_t>();
  codec.peerMtu = in.ConsumeIntegral<int32_t>();
  using Tag = bta::CodecConfiguration::CodecSpecific::Tag;
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      codec.config.set<Tag::sbcConfig>(bta::SbcConfiguration{
          .sampleRateHz = in.ConsumeIntegral<int32_t>(),
          .channelMode = static_cast<bta::SbcChannelMode>(in.ConsumeIntegral<int8_t>()),
          .blockLength = in.ConsumeIntegral<int8_t>(),
          .numSubbands = in.ConsumeIntegral<int8_t>(),
          .allocMethod = static_cast<bta::SbcAllocMethod>(in.ConsumeIntegral<int8_t>()),
          .bitsPerSample = in.ConsumeIntegral<int8_t>(),
          .minBitpool = in.ConsumeIntegral<int32_t>(),
          .maxBitpool = in.ConsumeIntegral<int32_t>()});
      break;
    case 1:
      codec.config.set<Tag::aacConfig>(bta::AacConfiguration{
          .objectType = static_cast<bta::AacObjectType>(in.ConsumeIntegral<int8_t>()),
          .sampleRateHz = in.ConsumeIntegral<int32_t>(),
          .channelMode = static_cast<bta::ChannelMode>(in.ConsumeIntegral<int8_t>()),
          .variableBitRateEnabled = in.ConsumeBool(),
          .bitsPerSample = in.ConsumeIntegral<int8_t>()});
      break;
    case 2:
      codec.config.set<Tag::lc3Config>(Lc3(in));
      break;
    default:
      if (in.ConsumeBool()) {
        codec.config.set<Tag::opusConfig>(Opus(in));
      } else {
        // The tag says Opus here but the optional behind it is empty, a case apart from an Opus
        // configuration with odd values.
        codec.config.set<Tag::opusConfig>(std::nullopt);
      }
  }
  return bta::AudioConfiguration::make<bta::AudioConfiguration::a2dpConfig>(codec);
}

// Serves both the unicast configuration, which holds one codec for all its streams, and the
// broadcast one, where each stream map entry gets its own draw.
bta::LeAudioCodecConfiguration LeCodec(FuzzedDataProvider& in) {
  bta::LeAudioCodecConfiguration codec;
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      codec.set<bta::LeAudioCodecConfiguration::lc3Config>(Lc3(in));
      break;
    case 1:
      codec.set<bta::LeAudioCodecConfiguration::opusConfig>(Opus(in));
      break;
    // Vendor bytes may be empty, as the length starts at zero.
    default:
      codec.set<bta::LeAudioCodecConfiguration::vendorConfig>(
          in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<int>(0, 8)));
  }
  return codec;
}

bta::AudioConfiguration Le(FuzzedDataProvider& in) {
  bta::LeAudioConfiguration le;
  le.codecType = static_cast<bta::CodecType>(in.ConsumeIntegralInRange<int>(0, 12));
  // The map may be empty, and nothing keeps entries distinct: handles and channel values can
  // repeat, and the flag can be false in all of them.
  for (int n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
    le.streamMap.push_back({static_cast<char16_t>(in.ConsumeIntegral<uint16_t>()),
                            in.ConsumeIntegral<int32_t>(), in.ConsumeBool()});
  }
  le.leAudioCodecConfig = LeCodec(in);
  return bta::AudioConfiguration::make<bta::AudioConfiguration::leAudioConfig>(le);
}

bta::AudioConfiguration Broadcast(FuzzedDataProvider& in) {
  bta::LeAudioBroadcastConfiguration bc;
  // The type is fixed to LC3, but LeCodec may still put Opus or vendor bytes into an entry, and
  // entries of one map may differ from each other.
  bc.codecType = bta::CodecType::LC3;
  for (int n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
    bc.streamMap.push_back({static_cast<char16_t>(in.ConsumeIntegral<uint16_t>()),
                            in.ConsumeIntegral<int32_t>(), LeCodec(in)});
  }
  return bta::AudioConfiguration::make<bta::AudioConfiguration::leAudioBroadcastConfig>(bc);
}

// The tag stays within three values while the core id takes any 8-bit value, so known and unknown
// codecs both occur.
bta::AudioConfiguration Hfp(FuzzedDataProvider& in) {
  bta::HfpConfiguration hfp;
  hfp.codecId.tag = static_cast<bta::CodecId::Tag>(in.ConsumeIntegralInRange<int>(0, 2));
  hfp.codecId.core = static_cast<bta::CodecId::Core>(in.ConsumeIntegral<int8_t>());
  return bta::AudioConfiguration::make<bta::AudioConfiguration::hfpConfig>(hfp);
}

// When the input runs out, the provider returns the lowest value of each range. An empty input
// therefore still gives a full configuration: A2dp with codec type 0 and an SBC part whose numbers
// are the lowest of their types.
bta::AudioConfiguration Any(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return A2dp(in);
    case 1:
      return Le(in);
    case 2:
      return Broadcast(in);
    default:
      return Hfp(in);
  }
}

// Members are initialized in declaration order, so router has to stay above the wrappers that
// receive it in their constructors.
struct Wrappers {
  RouterLink router;  // unbound: nothing to re-apply
  A2dpWrapper a2dp{nullptr};
  BleOutputWrapper output{nullptr, router};
  BleInputWrapper input{nullptr, router};
  BleBroadcastWrapper broadcast{nullptr, router};
  ScoWrapper sco{nullptr, router};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The wrappers live for the whole process, so each record still holds what an earlier input left
  // there. The checks below compare with a snapshot taken in this run, not with a default record.
  static Wrappers* wrappers = new Wrappers();
  // The static initializer runs this once per process, before the first GetSessionInstance call
  // below, and the session types match those of the later loop.
  static const auto sessions = [] {
    for (SessionType type : {SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH,
                             SessionType::LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH,
                             SessionType::LE_AUDIO_HARDWARE_OFFLOAD_DECODING_DATAPATH,
                             SessionType::LE_AUDIO_BROADCAST_HARDWARE_OFFLOAD_ENCODING_DATAPATH,
                             SessionType::HFP_HARDWARE_OFFLOAD_DATAPATH}) {
      bta::BluetoothAudioSessionInstance::Install(type);
    }
    return true;
  }();
  (void)sessions;
  FuzzedDataProvider in(data, size);
  const bta::AudioConfiguration config = Any(in);
  for (SessionType type : {SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH,
                           SessionType::LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH,
                           SessionType::LE_AUDIO_HARDWARE_OFFLOAD_DECODING_DATAPATH,
                           SessionType::LE_AUDIO_BROADCAST_HARDWARE_OFFLOAD_ENCODING_DATAPATH,
                           SessionType::HFP_HARDWARE_OFFLOAD_DATAPATH}) {
    // All five sessions get the same configuration, whatever its kind. An HFP configuration thus
    // also reaches the A2DP and LE sessions, and each wrapper has to convert or refuse what does
    // not belong to it.
    bta::BluetoothAudioSessionInstance::GetSessionInstance(type)->SetAudioConfig(config);
  }

  // The first four bytes of the record are the codec id, little-endian. It is read before
  // GetCodecConfig because that call may rewrite the record.
  const uint32_t a2dp_before = static_cast<uint32_t>(
      GetLittleEndian(wrappers->a2dp.encoder_record().data(), 0, 4));
  // Zero means the configuration was accepted, and the id must then be one of the three below.
  // After a refusal only the id is compared, whereas the loop further down compares whole records.
  if (wrappers->a2dp.GetCodecConfig() == 0) {
    const auto id = GetLittleEndian(wrappers->a2dp.encoder_record().data(), 0, 4);
    if (id != 1 && id != 2 && id != 0x40) std::abort();
  } else if (GetLittleEndian(wrappers->a2dp.encoder_record().data(), 0, 4) != a2dp_before) {
    std::abort();  // a refused configuration leaves the record
  }
  // The list type is spelled out because the three addresses have different types, from which no
  // common element type could be deduced.
  for (DynamicConfigBtWrapper* wrapper :
       std::initializer_list<DynamicConfigBtWrapper*>{&wrappers->output, &wrappers->input,
                                                      &wrappers->broadcast}) {
    const EncoderConfig before = wrapper->encoder_config();
    if (wrapper->UpdateCodecConfig() != 0) {
      if (wrapper->encoder_config() != before) std::abort();
      // A refused record may date from an earlier input or from construction, so its contents are
      // not judged further.
      continue;
    }
    const EncoderConfig record = wrapper->encoder_config();
    const uint32_t id = CodecIdOf(record);
    // Byte 10 is checked as an entry count only in LC3 records, so Opus ones stop here.
    if (id == kCodecIdLeOpus) continue;
    // Any of the three LC3 ids passes for any of the wrappers; the check does not tie the decoder
    // id to the input wrapper.
    if (id != kCodecIdLc3Encoder && id != kCodecIdLc3EncoderUpdate && id != kCodecIdLc3Decoder) {
      std::abort();
    }
    // Zero entries are rejected as well as too many. An empty stream map must therefore be refused
    // by the conversion or still yield at least one entry.
    if (record[10] < 1 || record[10] > kMaxLc3Entries) std::abort();
  }
  // The result is ignored on purpose of the check below: the codec must lie in 1 to 3 whether the
  // update succeeded or not, even when the session holds a configuration that is not HFP.
  wrappers->sco.UpdateCodecConfig();
  if (wrappers->sco.codec() < 1 || wrappers->sco.codec() > 3) std::abort();
  return 0;
}
