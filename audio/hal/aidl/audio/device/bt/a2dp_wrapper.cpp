// Connects an A2DP offload session to the audio HAL and turns the codec configuration of the
// Bluetooth stack into a byte record for the encoder. SetUp() registers the callbacks, reads the
// configuration and starts the polling thread; TearDown() undoes this. Each codec converter fills
// a short summary and the codec's own bytes from offset 10, and the shared code then adds bitrate
// and MTU. The finished record is stored under a mutex and handed out as a copy, while callbacks
// keep stream state and latency mode in step with the session.
#define LOG_TAG "AHal::Bt::A2dpWrapper"

#include "audio/hal/aidl/audio/device/bt/a2dp_wrapper.h"

#include <algorithm>

#include "audio/hal/aidl/audio/device/bt/codec_utils.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

using ::aidl::android::hardware::bluetooth::audio::AacConfiguration;
using ::aidl::android::hardware::bluetooth::audio::AudioConfiguration;
using ::aidl::android::hardware::bluetooth::audio::BluetoothAudioSessionControl;
using ::aidl::android::hardware::bluetooth::audio::BluetoothAudioStatus;
using ::aidl::android::hardware::bluetooth::audio::ChannelMode;
using ::aidl::android::hardware::bluetooth::audio::CodecConfiguration;
using ::aidl::android::hardware::bluetooth::audio::CodecType;
using ::aidl::android::hardware::bluetooth::audio::LatencyMode;
using ::aidl::android::hardware::bluetooth::audio::PortStatusCallbacks;
using ::aidl::android::hardware::bluetooth::audio::SbcAllocMethod;
using ::aidl::android::hardware::bluetooth::audio::SbcChannelMode;
using ::aidl::android::hardware::bluetooth::audio::SbcConfiguration;
using ::aidl::android::hardware::bluetooth::audio::toString;

namespace {

// Written to bytes 0-3 of the record; the layout of the bytes from offset 10 depends on this id.
constexpr uint32_t kCodecIdSbc = 1;
constexpr uint32_t kCodecIdAac = 2;
constexpr uint32_t kCodecIdOpus = 0x40;

// A2DP bit-width code: 16 → 1, 24 → 2, 32 → 4.
int A2dpBitWidth(int8_t bits) {
  switch (bits) {
    case 16:
      return 1;
    case 24:
      return 2;
    case 32:
      return 4;
  }
  LOG(WARNING) << "ConvertToUktBitsPerSample: unsupported bits_per_sample "
               << static_cast<char>(bits);
  // The callers do not treat 0 as an error, so an unknown width is logged and the conversion goes
  // on.
  return 0;
}

uint32_t ConvertToSbcSamplingFreq(int hz) {
  switch (hz) {
    case 16000:
      return 8;
    case 32000:
      return 4;
    case 44100:
      return 2;
    case 48000:
      return 1;
  }
  LOG(WARNING) << __func__ << ": unsupported sample rate " << hz;
  // Falls back to the code for 44100 Hz, so 22050, for example, also gives 2.
  return 2;
}

uint32_t ConvertToSbcChannelMode(SbcChannelMode mode) {
  switch (mode) {
    case SbcChannelMode::JOINT_STEREO:
      return 1;
    case SbcChannelMode::STEREO:
      return 2;
    case SbcChannelMode::DUAL:
      return 4;
    case SbcChannelMode::MONO:
      return 8;
    default:
      break;
  }
  LOG(WARNING) << __func__ << ": unsupported sbc channel mode " << toString(mode);
  // HalSbcToA2dpEncoder() refuses unknown modes before it calls this, so the 0 does not reach its
  // record.
  return 0;
}

// The codes run against the lengths: each step up in length halves the code, from 8 for 4 blocks
// to 1 for 16. An unknown length is treated as 16.
uint32_t ConvertToSbcBlockLength(int length) {
  switch (length) {
    case 4:
      return 8;
    case 8:
      return 4;
    case 12:
      return 2;
    case 16:
      return 1;
  }
  LOG(WARNING) << __func__ << ": unsupported block length " << length;
  return 1;
}

uint32_t ConvertToSbcSubBands(int bands) {
  switch (bands) {
    case 4:
      return 2;
    case 8:
      return 1;
  }
  LOG(WARNING) << __func__ << ": unsupported sub bands " << bands;
  // Any other number is treated as 8 subbands.
  return 1;
}

uint32_t ConvertToSbcAllocMethod(SbcAllocMethod method) {
  switch (method) {
    case SbcAllocMethod::ALLOC_MD_S:
      return 2;
    case SbcAllocMethod::ALLOC_MD_L:
      return 1;
  }
  LOG(WARNING) << __func__ << ": unsupported alloc method " << toString(method);
  // An unknown method gets the same code as ALLOC_MD_S.
  return 2;
}

uint32_t ConvertToAacSamplingFreq(int hz) {
  // One bit per rate in rising order, so each code is twice the one before; the highest, 0x800,
  // still fits in 12 bits, which the AAC word relies on.
  static constexpr struct {
    int hz;
    uint32_t code;
  } kRates[] = {{8000, 0x1},    {11025, 0x2},  {12000, 0x4},  {16000, 0x8},
                {22050, 0x10},  {24000, 0x20}, {32000, 0x40}, {44100, 0x80},
                {48000, 0x100}, {64000, 0x200}, {88200, 0x400}, {96000, 0x800}};
  for (const auto& rate : kRates) {
    if (rate.hz == hz) return rate.code;
  }
  LOG(WARNING) << __func__ << ": unsupported sample rate " << hz;
  // An unknown rate is encoded as 44100 Hz.
  return 0x80;
}

// The A2DP Opus table (whole-word values of bits 2-11).
uint64_t ConvertToOpusSamplingFreq(int hz) {
  switch (hz) {
    case 8000:
      return 0x80;
    case 12000:
      return 0xE00;
    case 16000:
      return 0x100;
    case 24000:
      return 0x40;
    case 32000:
      return 0x10;
    case 44100:
      return 0x4;
    case 48000:
      return 0x8;
  }
  LOG(WARNING) << "ConvertToUktSamplingFreq: unsupported sample rate " << hz;
  // The same value as for 44100 Hz. It is already in its final position, so the caller ORs it in
  // without a shift.
  return 0x4;
}

// Every mode other than MONO gives 3, not just stereo. The Opus word also uses this value, shifted
// to bit 12.
int ChannelSummary(ChannelMode mode) { return mode == ChannelMode::MONO ? 1 : 3; }

// Returns kBadConfig for an unknown channel mode before any byte of the record is written; by then
// the summary already names the SBC format.
int HalSbcToA2dpEncoder(const SbcConfiguration& sbc, A2dpEncoderRecord& record,
                        CodecSummary& summary) {
  summary.format = kFormatSbc;
  switch (sbc.channelMode) {
    case SbcChannelMode::JOINT_STEREO:
    case SbcChannelMode::STEREO:
    case SbcChannelMode::DUAL:
      summary.channel_mode = 3;
      break;
    case SbcChannelMode::MONO:
      summary.channel_mode = 1;
      break;
    default:
      return kBadConfig;
  }
  summary.bit_width = A2dpBitWidth(sbc.bitsPerSample);
  summary.sample_rate = sbc.sampleRateHz;
  const uint32_t freq = ConvertToSbcSamplingFreq(sbc.sampleRateHz);
  const uint32_t mode = ConvertToSbcChannelMode(sbc.channelMode);
  const uint32_t blocks = ConvertToSbcBlockLength(sbc.blockLength);
  const uint32_t bands = ConvertToSbcSubBands(sbc.numSubbands);
  const uint32_t alloc = ConvertToSbcAllocMethod(sbc.allocMethod);
  LOG(DEBUG) << __func__ << ": sizeof ukt_sbc_config = " << sizeof(uint32_t);
  LOG(DEBUG) << __func__ << ": sizeof samplerate " << sbc.sampleRateHz << " -> " << freq;
  LOG(DEBUG) << __func__ << ": sbc channelMode " << toString(sbc.channelMode) << " -> " << mode;
  LOG(DEBUG) << __func__ << ": sbc blockLength " << static_cast<int>(sbc.blockLength) << " -> "
             << blocks;
  LOG(DEBUG) << __func__ << ": sbc numSubbands " << static_cast<int>(sbc.numSubbands) << " -> "
             << bands;
  LOG(DEBUG) << __func__ << ": sbc allocMethod " << toString(sbc.allocMethod) << " -> " << alloc;
  LOG(DEBUG) << __func__ << ": sbc minBitpool " << sbc.minBitpool << " -> "
             << (sbc.minBitpool & 0xFF);
  LOG(DEBUG) << __func__ << ": sbc maxBitpool " << sbc.maxBitpool << " -> "
             << (sbc.maxBitpool & 0xFF);
  // Packs one field after another from bit 0. For 44100 Hz, joint stereo, 16 blocks, 8 subbands,
  // ALLOC_MD_L and bitpool 2 to 53 this is 2 | 0x10 | 0x100 | 0x1000 | 0x4000 | 0x20000 |
  // 0x35000000 = 0x35025112, stored as 12 51 02 35. The masks keep a bitpool above 255 out of the
  // neighbouring field.
  const uint32_t word = freq | mode << 4 | blocks << 8 | bands << 12 | alloc << 14 |
                        static_cast<uint32_t>(sbc.minBitpool & 0xFF) << 16 |
                        static_cast<uint32_t>(sbc.maxBitpool & 0xFF) << 24;
  PutLittleEndian(record.data(), 0, kCodecIdSbc, 4);
  PutLittleEndian(record.data(), 10, word, 4);
  return 0;
}

int HalAacToA2dpEncoder(const AacConfiguration& aac, int32_t bitrate, A2dpEncoderRecord& record,
                        CodecSummary& summary) {
  static constexpr uint32_t kFormats[] = {kFormatAacLc, kFormatAacLc, kFormatAacLtp,
                                          kFormatAacScalable};
  const int object_type = static_cast<int>(aac.objectType);
  // The value indexes kFormats, which has four entries, so anything outside 0 to 3 must be refused
  // before the lookup.
  if (object_type < 0 || object_type >= 4) return kBadConfig;
  summary.format = kFormats[object_type];
  summary.channel_mode = ChannelSummary(aac.channelMode);
  summary.bit_width = A2dpBitWidth(aac.bitsPerSample);
  summary.sample_rate = aac.sampleRateHz;
  const uint32_t freq = ConvertToAacSamplingFreq(aac.sampleRateHz);
  LOG(DEBUG) << __func__ << ": aac samplerate " << aac.sampleRateHz << " -> " << freq;
  LOG(DEBUG) << __func__ << ": aac objectType " << object_type << " -> "
             << static_cast<char>(object_type);
  PutLittleEndian(record.data(), 0, kCodecIdAac, 4);
  record[10] = static_cast<uint8_t>(object_type);
  // The rate code takes bits 0-11 and the channel mode bits 12-13. At 48000 Hz with a channel mode
  // value of 2 this is 0x100 | 0x2000 = 0x2100, stored as 00 21.
  PutLittleEndian(record.data(), 11, freq | (static_cast<uint32_t>(aac.channelMode) & 3) << 12, 2);
  record[13] = aac.variableBitRateEnabled ? 1 : 0;
  // Keeps the low 23 bits, so the top bit of the third byte stays clear. A bitrate of 320000 is
  // 0x04E200 and is stored as 00 E2 04. The full 32-bit value also goes to offset 4, in
  // ConvertA2dpCodecConfig().
  PutLittleEndian(record.data(), 14, static_cast<uint32_t>(bitrate) & 0x7FFFFF, 3);
  return 0;
}

}  // namespace

// The Opus frame-duration values (bits 16-23 of the Opus word); 0 and
// logged under `caller` for others.
uint64_t OpusFrameDuration(int us, const char* caller) {
  static constexpr struct {
    int us;
    uint64_t value;
  } kDurations[] = {{2500, 0},         {5000, 0x10000},   {10000, 0x20000},
                    {20000, 0x40000},  {40000, 0x80000},  {60000, 0x100000},
                    {80000, 0x200000}, {100000, 0x400000}, {120000, 0x800000}};
  // A duration must match exactly. 2500 us also maps to 0, so a zero result does not by itself
  // mean that the duration was unsupported.
  for (const auto& duration : kDurations) {
    if (duration.us == us) return duration.value;
  }
  LOG(ERROR) << caller << ": unsupported frame duration (" << us << " us)";
  return 0;
}

// Returns 0 on success and kBadConfig otherwise. `record` and `summary` are changed in place and
// may be partly filled after a failure, so the caller passes copies and decides what to keep.
int ConvertA2dpCodecConfig(const CodecConfiguration& config, A2dpEncoderRecord& record,
                           CodecSummary& summary) {
  using Tag = CodecConfiguration::CodecSpecific::Tag;
  int result = kBadConfig;
  switch (config.codecType) {
    case CodecType::SBC:
      // The codec type and the union's tag are separate fields and may disagree. The tag has to be
      // checked first, because get() is valid just for the member that is set.
      if (config.config.getTag() != Tag::sbcConfig) return kBadConfig;
      result = HalSbcToA2dpEncoder(config.config.get<Tag::sbcConfig>(), record, summary);
      break;
    case CodecType::AAC:
      if (config.config.getTag() != Tag::aacConfig) return kBadConfig;
      result = HalAacToA2dpEncoder(config.config.get<Tag::aacConfig>(), config.encodedAudioBitrate,
                                   record, summary);
      break;
    case CodecType::OPUS: {
      if (config.config.getTag() != Tag::opusConfig) return kBadConfig;
      const auto& opus = config.config.get<Tag::opusConfig>();
      // The Opus settings are optional inside the union, so a matching tag does not yet mean there
      // is a value to read.
      if (!opus.has_value()) {
        LOG(ERROR) << "HalOpusToA2dpEncoder: opus_config is empty";
        return kBadConfig;
      }
      LOG(DEBUG) << "HalOpusToA2dpEncoder: opus_config = " << opus->toString();
      summary.format = kFormatOpus;
      summary.channel_mode = ChannelSummary(opus->channelMode);
      summary.bit_width = A2dpBitWidth(opus->pcmBitDepth);
      summary.sample_rate = opus->samplingFrequencyHz;
      // Built in 64 bits because the last field starts at bit 40. For 24-bit samples, 48000 Hz,
      // two channels, 20000 us, 100 octets and 1 block it is 2 | 8 | 0x3000 | 0x40000 | 0x64000000
      // | 0x10000000000 = 0x1006404300A. The uint8_t cast keeps a negative block count from
      // spreading sign bits over the upper bytes.
      const uint64_t word =
          (static_cast<uint64_t>(summary.bit_width) & 3) |
          ConvertToOpusSamplingFreq(opus->samplingFrequencyHz) |
          static_cast<uint64_t>(summary.channel_mode) << 12 |
          OpusFrameDuration(opus->frameDurationUs, "HalOpusToA2dpEncoder") |
          (static_cast<uint64_t>(opus->octetsPerFrame) & 0xFFFF) << 24 |
          (static_cast<uint64_t>(static_cast<uint8_t>(opus->blocksPerSdu))) << 40;
      PutLittleEndian(record.data(), 0, kCodecIdOpus, 4);
      // Fills bytes 10-17. SBC ends at byte 13 and AAC at byte 16, and bytes that a codec does not
      // write keep what the passed record held.
      PutLittleEndian(record.data(), 10, word, 8);
      result = 0;
      break;
    }
    default:
      return kBadConfig;
  }
  // The fields common to all codecs are added only after the codec's own part has succeeded.
  if (result != 0) return result;
  PutLittleEndian(record.data(), 4, static_cast<uint32_t>(config.encodedAudioBitrate), 4);
  // Two bytes are stored, so only the low 16 bits of the MTU are kept.
  PutLittleEndian(record.data(), 8, static_cast<uint32_t>(config.peerMtu), 2);
  LOG(VERBOSE) << "GetCodecConfig: codec: " << summary.format
               << " channel mode: " << summary.channel_mode << " bit width: " << summary.bit_width
               << " sample rate: " << summary.sample_rate;
  return 0;
}

A2dpWrapper::A2dpWrapper(utils::mixer::Mixer* mixer, const BtTimeouts& timeouts)
    : SessionWrapper(mixer, SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH, LOG_TAG, "A2DP",
                     "", timeouts) {}

// Covers an object destroyed without TearDown(). The callbacks hold `this`, so a wrapper that
// still has a cookie must be unregistered before it goes; a cookie of 0 is taken as not
// registered.
A2dpWrapper::~A2dpWrapper() {
  StopPollingThread();
  if (cookie_ != 0) Unregister();
}

// Builds the functions that SetUp() registers. Each one first compares the cookie it is called
// with, and those that go on to act return early on a mismatch, so a call for another registration
// changes nothing.
PortStatusCallbacks A2dpWrapper::Callbacks() {
  PortStatusCallbacks callbacks;
  callbacks.control_result_cb_ = [this](uint16_t cookie, bool start_resp,
                                        BluetoothAudioStatus status) {
    if (!CheckCookie("ctrl_cb", cookie)) return;
    const State old_state = ApplyControlResult(start_resp, status);
    // True for everything but a successful resume: a suspend with any status, and a resume that
    // failed. The log below also needs the state from before the change, so a stream that was not
    // started stays quiet.
    const bool standby = !(start_resp && status == BluetoothAudioStatus::SUCCESS);
    LOG(INFO) << "ControlResultHandle: ctrl_cb: " << cookie << " "
              << (start_resp ? "resume" : "suspend") << " " << toString(status);
    if (standby && old_state == State::kStarted) {
      LOG(DEBUG) << "ControlResultHandle: ctrl_cb: " << cookie << " sent EVENT_READY_STATE_CHANGE";
    }
  };
  callbacks.session_changed_cb_ = [this](uint16_t cookie) {
    if (!CheckCookie("session_cb", cookie)) return;
    const bool ready = ApplySessionChanged();
    LOG(INFO) << "SessionChangedHandle: session_cb: " << cookie << " "
              << (ready ? "opened" : "closed");
    if (!ready) {
      LOG(DEBUG) << "SessionChangedHandle: session_cb: " << cookie
                 << " sent EVENT_READY_STATE_CHANGE";
    } else {
      // Passes the stored mode to the session that has just opened; SetLatencyMode() checks it
      // again, as the supported modes may differ now.
      SetLatencyMode(latency_mode_);
    }
  };
  callbacks.audio_configuration_changed_cb_ = [this](uint16_t cookie) {
    CheckCookie("codec_changed_cb", cookie);
  };
  callbacks.low_latency_mode_allowed_cb_ = [this](uint16_t cookie, bool allowed) {
    if (!CheckCookie("low_latency_allowed_cb", cookie)) return;
    LOG(INFO) << "operator(): low_latency_allowed_cb: " << cookie << " "
              << (allowed ? "allowed" : "disallowed") << " sent EVENT_LATENCY_MODE_CHANGE";
  };
  return callbacks;
}

// Registration comes first, and if it fails nothing else is started. The result of reading the
// codec is not checked, so SetUp() can succeed without a valid record. The polling thread starts
// last, when the rest is in place.
bool A2dpWrapper::SetUp() {
  if (!Register(Callbacks())) return false;
  if (!stack_closed_) GetCodecConfig();
  StartPollingThread("bt-polling-delay");
  return true;
}

void A2dpWrapper::TearDown() {
  LOG(INFO) << __func__ << ": " << this << " cookie " << cookie_;
  // The thread is stopped before the stream and the registration, so that it does not run while
  // they are being taken down.
  StopPollingThread();
  StopStream();
  Unregister();
}

int A2dpWrapper::GetCodecConfig() {
  LOG(VERBOSE) << __func__;
  const AudioConfiguration config = BluetoothAudioSessionControl::GetAudioConfig(session_type_);
  if (config.getTag() != AudioConfiguration::a2dpConfig) {
    LOG(ERROR) << __func__ << ": " << cookie_ << " invalid";
    // Without an A2DP configuration the summary is cleared, but the stored record keeps its last
    // contents.
    SetSummary({});
    return kBadConfig;
  }
  CodecSummary summary = codec_summary();
  // Held from the copy to the store, so two calls at the same time cannot overwrite each other's
  // record halfway.
  std::lock_guard lock(record_mutex_);
  // The conversion works on a copy, so a configuration that fails in the middle leaves `record_`
  // as it was.
  A2dpEncoderRecord record = record_;
  const int result =
      ConvertA2dpCodecConfig(config.get<AudioConfiguration::a2dpConfig>(), record, summary);
  // Published even when the conversion failed, unlike the record, so the summary can describe a
  // configuration that was refused.
  SetSummary(summary);
  if (result == 0) record_ = record;
  return result;
}

A2dpEncoderRecord A2dpWrapper::encoder_record() const {
  std::lock_guard lock(record_mutex_);
  return record_;
}

// Returns an empty list when there is no session, which the two methods below treat as low latency
// not being supported.
std::vector<A2dpWrapper::AudioLatencyMode> A2dpWrapper::GetSupportedLatencyModes() {
  std::vector<AudioLatencyMode> modes;
  auto session = Session();
  if (session == nullptr) return modes;
  for (LatencyMode mode : session->GetSupportedLatencyModes()) {
    if (mode == LatencyMode::LOW_LATENCY) {
      modes.push_back(AudioLatencyMode::LOW);
    } else if (mode == LatencyMode::FREE) {
      modes.push_back(AudioLatencyMode::FREE);
    } else {
      LOG(WARNING) << __func__ << ": ignore " << toString(mode);
    }
  }
  return modes;
}

// A mode the session does not list is replaced by FREE. With no session the list is empty, so
// asking for LOW stores FREE.
void A2dpWrapper::SetLatencyMode(AudioLatencyMode mode) {
  LOG(VERBOSE) << __func__;
  const auto supported = GetSupportedLatencyModes();
  const AudioLatencyMode effective =
      std::find(supported.begin(), supported.end(), mode) != supported.end()
          ? mode
          : AudioLatencyMode::FREE;
  const LatencyMode library =
      effective == AudioLatencyMode::LOW ? LatencyMode::LOW_LATENCY : LatencyMode::FREE;
  if (effective != latency_mode_) {
    LOG(INFO) << __func__ << ": " << cookie_ << " " << state() << " mode "
              << static_cast<int>(latency_mode_.load()) << " -> " << toString(library);
  }
  // The session is told even when the mode is unchanged, which is what lets a newly opened session
  // receive the stored mode.
  if (auto session = Session(); session != nullptr) session->SetLatencyMode(library);
  // Holds the mode in effect, not the one asked for, and this is the value passed on when a
  // session opens.
  latency_mode_ = effective;
}

// Answers whether low latency can be used and does not switch to it. With `low_latency_` off the
// session is not asked at all.
bool A2dpWrapper::RequestLowLatency() {
  if (!low_latency_) return false;
  const auto supported = GetSupportedLatencyModes();
  return std::find(supported.begin(), supported.end(), AudioLatencyMode::LOW) != supported.end();
}

std::string A2dpWrapper::StartLogSuffix() const {
  return " mode " + std::to_string(static_cast<int>(latency_mode_.load()));
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
