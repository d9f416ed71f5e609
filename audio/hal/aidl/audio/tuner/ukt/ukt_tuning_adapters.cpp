// Each adapter logs under its own class name: LOG_TAG is redefined before
// each section (the logging macros read it where they are used), and the
// shared helpers log under the tag their caller passes.
#define LOG_TAG log_tag

#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"

#include <android-base/logging.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt {

namespace {

using Address = UktTuningCommands::Address;
constexpr auto kOutput = UktTuningCommands::AddressType::kOutput;
constexpr auto kInput = UktTuningCommands::AddressType::kInput;

// Two bytes of kind, two of total length, four of id and four of payload length. MakeBulkBlock
// uses this sum for its limit check and its length field, so it must change together with the
// fields appended there.
constexpr size_t kBulkHeaderSize = 12;
constexpr uint16_t kBulkKindPlain = 0;
constexpr uint16_t kBulkKindSet = 2;
constexpr uint16_t kBulkKindSetGet = 3;

// Writes the low `width` bytes of `value`, least significant first, whatever the host's byte
// order: 0x1234 with width 2 becomes 34 12. Higher bytes are dropped without notice. The width
// must not exceed 4, because shifting a 32-bit value by 32 is undefined.
void Append(std::vector<uint8_t>& bytes, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> Bytes(const void* data, size_t size) {
  // Null data gives an empty payload whatever `size` says, so SetBulk(nullptr, 100) still sends a
  // block, made of the 12 header bytes alone.
  if (data == nullptr) return {};
  const auto* begin = static_cast<const uint8_t*>(data);
  return {begin, begin + size};
}

// Logs the telephony family's failure line.
bool Report(bool ok, const char* operation, const Address& address, const char* log_tag) {
  // The result is handed back unchanged, so a caller can wrap its command call and return in one
  // expression. The operation name comes from the caller because __func__ in here would name this
  // helper.
  if (!ok) {
    LOG(ERROR) << operation << ": failed with block: " << int{address.block}
               << ", component id:" << int{address.component};
  }
  return ok;
}

// A headed bulk block to `address`; refused (logged) when too long.
bool SendBulk(UktTuningCommands* commands, const char* operation, const Address& address,
              uint16_t kind, uint32_t id, const std::vector<uint8_t>& payload,
              const char* log_tag) {
  // Missing commands fail without a log line, unlike an oversized payload or a refused write.
  if (commands == nullptr) return false;
  auto block = MakeBulkBlock(kind, id, payload);
  if (!block.has_value()) {
    LOG(ERROR) << operation << ": " << payload.size() + kBulkHeaderSize
               << " bytes do not fit one block, not sent";
    return false;
  }
  return Report(commands->SetParameterBulk(address, block->data(), block->size()), operation,
                address, log_tag);
}

}  // namespace

std::optional<std::vector<uint8_t>> MakeBulkBlock(uint16_t kind, uint32_t id,
                                                  const std::vector<uint8_t>& payload) {
  const size_t total = kBulkHeaderSize + payload.size();
  // The total travels in a 16-bit field, so a longer block is refused rather than cut: 65523
  // payload bytes make 65535 and pass, 65524 do not.
  if (total > std::numeric_limits<uint16_t>::max()) return std::nullopt;
  std::vector<uint8_t> block;
  block.reserve(total);
  Append(block, kind, 2);
  // Counts the header as well, whereas the last header field counts only the payload: a 24-byte
  // payload gives 36 here and 24 there.
  Append(block, static_cast<uint32_t>(total), 2);
  Append(block, id, 4);
  Append(block, static_cast<uint32_t>(payload.size()), 4);
  block.insert(block.end(), payload.begin(), payload.end());
  return block;
}

#undef LOG_TAG
#define LOG_TAG "AHal::UktFmTuningAdapter"

// Builds the fixed 24-byte record that WriteConfiguration sends. The band sits at byte 6, mic at
// 12, aec at 14 and dl_ch at 20, so removing or resizing an append, filler included, shifts the
// fields after it. The arguments are cut to 16 bits without a check: -1 is stored as 0xFFFF.
std::vector<uint8_t> CreateVoiceConfiguration(int mic, int band, int aec, int dl_ch) {
  LOG(INFO) << __func__ << ": band:" << band << ", mic:" << mic << ", dl_ch:" << dl_ch
            << ", aec:" << aec;
  std::vector<uint8_t> record;
  Append(record, 0xFFFFFFFF, 4);
  Append(record, 0xFFFF, 2);
  Append(record, static_cast<uint16_t>(band), 2);
  Append(record, 0xFFFFFFFF, 4);
  Append(record, static_cast<uint16_t>(mic), 2);
  Append(record, static_cast<uint16_t>(aec), 2);
  Append(record, 0xFFFFFFFF, 4);
  Append(record, static_cast<uint16_t>(dl_ch), 2);
  Append(record, 0, 2);
  return record;
}

namespace {
constexpr Address kFmAddress{19, 3, kOutput};
constexpr Address kFmMcpsAddress{19, 31, kOutput};
constexpr uint32_t kFmTuningId = 16;
constexpr uint32_t kFmVolumeTableId = 17;
constexpr int kMcpsThreshold = 450;
}  // namespace

bool UktFmTuningAdapter::SetBulk(const void* data, size_t size) {
  return SendBulk(commands_, __func__, kFmAddress, kBulkKindSet, kFmTuningId, Bytes(data, size),
                  LOG_TAG);
}

// Builds its block here instead of going through SendBulk, which has no way to return a reply. The
// reply buffer and its size are handed straight to the command.
bool UktFmTuningAdapter::SetGetBulk(const void* data, size_t size, void* reply,
                                    size_t& reply_size) {
  if (commands_ == nullptr) return false;
  auto block = MakeBulkBlock(kBulkKindSetGet, kFmTuningId, Bytes(data, size));
  if (!block.has_value()) {
    LOG(ERROR) << __func__ << ": " << size + kBulkHeaderSize
               << " bytes do not fit one block, not sent";
    return false;
  }
  return Report(
      commands_->SetGetParameterBulk(kFmAddress, block->data(), block->size(), reply, reply_size),
      __func__, kFmAddress, LOG_TAG);
}

bool UktFmTuningAdapter::SetParameter(int id, int value) {
  if (commands_ == nullptr) return false;
  return Report(commands_->SetParameter(kFmAddress, id, value), __func__, kFmAddress, LOG_TAG);
}

// With null commands `value` is left untouched, so callers must look at the result before using
// it.
bool UktFmTuningAdapter::GetParameter(int id, int& value) {
  if (commands_ == nullptr) return false;
  return Report(commands_->GetParameter(kFmAddress, id, value), __func__, kFmAddress, LOG_TAG);
}

// Sends the same address, kind and id as SetBulk and WriteDownLinkTuningBuffer; only the operation
// name in the log differs. The header therefore does not tell uplink from downlink.
bool UktFmTuningAdapter::WriteUpLinkTuningBuffer(const void* data, size_t size) {
  return SendBulk(commands_, __func__, kFmAddress, kBulkKindSet, kFmTuningId, Bytes(data, size),
                  LOG_TAG);
}

bool UktFmTuningAdapter::WriteDownLinkTuningBuffer(const void* data, size_t size) {
  return SendBulk(commands_, __func__, kFmAddress, kBulkKindSet, kFmTuningId, Bytes(data, size),
                  LOG_TAG);
}

bool UktFmTuningAdapter::WriteConfiguration(int mic, int band, int aec, int dl_ch) {
  // SendBulk repeats this check, but testing first keeps CreateVoiceConfiguration from logging a
  // configuration that cannot be sent.
  if (commands_ == nullptr) return false;
  return SendBulk(commands_, __func__, kFmAddress, kBulkKindPlain, kFmTuningId,
                  CreateVoiceConfiguration(mic, band, aec, dl_ch), LOG_TAG);
}

// The payload is `a`, `b` and then the table, which leaves room for at most 65515 table bytes. A
// null table still sends the two leading words.
bool UktFmTuningAdapter::WriteVolumeTable(const void* table, size_t size, uint32_t a, uint32_t b) {
  std::vector<uint8_t> payload;
  Append(payload, a, 4);
  Append(payload, b, 4);
  auto bytes = Bytes(table, size);
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  return SendBulk(commands_, __func__, kFmAddress, kBulkKindPlain, kFmVolumeTableId, payload,
                  LOG_TAG);
}

// The threshold selects the parameter id, not the value: 449 writes id 1 and 450 writes id 0, both
// with value 0.
bool UktFmTuningAdapter::SetMcps(int mcps) {
  if (commands_ == nullptr) return false;
  return Report(commands_->SetParameter(kFmMcpsAddress, mcps < kMcpsThreshold ? 1 : 0, 0), __func__,
                kFmMcpsAddress, LOG_TAG);
}

#undef LOG_TAG
#define LOG_TAG "AHal::UktQuorv3TuningAdapter"

namespace {
constexpr Address kQuorv3Address{19, 24, kOutput};
}  // namespace

// Unlike the Fm adapter, the direction is carried by the block id: 19 for uplink here, 20 for
// downlink below. The address and kind are the same for both.
bool UktQuorv3TuningAdapter::WriteUpLinkTuningBuffer(const void* data, size_t size) {
  return SendBulk(commands_, __func__, kQuorv3Address, kBulkKindSet, 19, Bytes(data, size),
                  LOG_TAG);
}

bool UktQuorv3TuningAdapter::WriteDownLinkTuningBuffer(const void* data, size_t size) {
  return SendBulk(commands_, __func__, kQuorv3Address, kBulkKindSet, 20, Bytes(data, size),
                  LOG_TAG);
}

#undef LOG_TAG
#define LOG_TAG "AHal::UktRecordTuningAdapter"

// The package chooses block and component, while the direction is fixed to input. The data goes
// out as given, without the bulk header that SendBulk adds, so the caller must supply the complete
// content.
bool UktRecordTuningAdapter::WriteTuningBuffer(const TuningPackage& package, const void* data,
                                               size_t size) {
  if (commands_ == nullptr) return false;
  const Address address{package.block, package.component, kInput};
  if (!commands_->SetParameterBulk(address, data, size)) {
    LOG(ERROR) << __func__ << ": failed with block: " << int{address.block}
               << ", component id:" << int{address.component};
    return false;
  }
  return true;
}

bool UktRecordTuningAdapter::WriteMicrophoneFieldDimension(float zoom) {
  if (commands_ == nullptr) return false;
  int32_t bits = 0;
  static_assert(sizeof(bits) == sizeof(zoom));
  // The parameter is an integer, so the float's bit pattern is sent rather than its converted
  // value: 1.5f goes out as 0x3FC00000, where a cast would give 1. Copying the bytes avoids
  // reading a float through an integer pointer, which the language does not allow.
  std::memcpy(&bits, &zoom, sizeof(bits));
  const Address address{134, 6, kInput};
  if (!commands_->SetParameter(address, 16, bits)) {
    LOG(ERROR) << __func__ << ": failed with block: 134, component id:6";
    return false;
  }
  return true;
}

#undef LOG_TAG
#define LOG_TAG "AHal::UktMicrophoneCompensationAdapter"

bool UktMicrophoneCompensationAdapter::WriteTuningBuffer(const void* data, size_t size) {
  if (commands_ == nullptr) {
    LOG(ERROR) << __func__ << ": tuning commands module is nullptr.";
    return false;
  }
  return commands_->SetParameterBulk(Address{139, 41, kInput}, data, size);
}

bool UktMicrophoneCompensationAdapter::SetModuleStatus(bool on) {
  if (commands_ == nullptr) {
    LOG(ERROR) << __func__ << ": tuning commands module is nullptr.";
    return false;
  }
  // The status is a common command that carries only the input direction, not the block and
  // component that WriteTuningBuffer addresses. A failure is returned without being logged here.
  return commands_->SendCommonCommand(kInput, on ? 355 : 356);
}

#undef LOG_TAG
#define LOG_TAG "AHal::UktTelephonySpeakerCompensationTuningBridge"

namespace {
constexpr Address kSpeakerCompensationAddress{19, 39, kOutput};
}  // namespace

// Packs the entries back to back into one block, each as an id, a byte length and the raw floats.
// The first pass adds up the expected size and the second builds the block. Two entries of four
// floats, types 0 and 1, give two records of 8 + 16 bytes, 48 in total.
bool UktTelephonySpeakerCompensationTuningBridge::WriteTuningData(
    const std::vector<CompensationData>& list) {
  if (list.size() != 2 || commands_ == nullptr) {
    LOG(WARNING) << __func__ << ": invalid parameters";
  }
  // Entries that are empty or hold an odd number of floats are left out. Both passes must apply
  // this same test, or the size comparison before sending fails.
  auto kept = [](const CompensationData& entry) {
    return !entry.data.empty() && entry.data.size() % 2 == 0;
  };
  size_t total = 0;
  for (const auto& entry : list) {
    if (kept(entry)) total += entry.data.size() * sizeof(float) + 8;
  }
  if (total == 0) {
    LOG(WARNING) << __func__ << ": no valid data";
    return false;
  }
  std::vector<uint8_t> block;
  block.reserve(total);
  for (const auto& entry : list) {
    if (!kept(entry)) continue;
    uint32_t id = 0;
    if (entry.type == 0) {
      id = 16;
    } else if (entry.type == 1) {
      id = 17;
    } else {
      LOG(WARNING) << __func__ << ": invalid type";
      continue;
    }
    const size_t length = entry.data.size() * sizeof(float);
    Append(block, id, 4);
    Append(block, static_cast<uint32_t>(length), 4);
    // The floats are copied as they lie in memory, in the host's byte order, while Append fixes
    // the order of the two words before them.
    const auto* bytes = reinterpret_cast<const uint8_t*>(entry.data.data());
    block.insert(block.end(), bytes, bytes + length);
  }
  // An entry of unknown type was counted in the first pass but skipped in the second, so the sizes
  // differ and the whole list is refused. Nothing is sent in part.
  if (block.size() != total) {
    LOG(INFO) << __func__ << ": invalid data " << block.size() << ": " << total;
    return false;
  }
  // Null commands only raised a warning at the top, so this check has to stay ahead of the call
  // below.
  if (commands_ == nullptr) return false;
  if (!commands_->SetParameterBulk(kSpeakerCompensationAddress, block.data(), block.size())) {
    LOG(ERROR) << __func__ << ": failed with block: 19, component id:39, size = " << total;
    return false;
  }
  LOG(INFO) << __func__ << ": update tuning with size " << total;
  return true;
}

// Sends one record shaped like those of WriteTuningData, to the same address: id 0, length 4, then
// the status as a 32-bit 1 or 0. That makes the 12 bytes named in the log lines.
bool UktTelephonySpeakerCompensationTuningBridge::SetModuleStatus(bool on) {
  if (commands_ == nullptr) return false;
  std::vector<uint8_t> record;
  Append(record, 0, 4);
  Append(record, 4, 4);
  Append(record, on ? 1 : 0, 4);
  if (!commands_->SetParameterBulk(kSpeakerCompensationAddress, record.data(), record.size())) {
    LOG(ERROR) << __func__ << ": failed with block: 19, component id:39, size = 12";
    return false;
  }
  LOG(INFO) << __func__ << ": update tuning with size 12";
  return true;
}

#undef LOG_TAG
#define LOG_TAG "AHal::UktPellavoxAdapter"

namespace {
constexpr Address kPellavoxAddress{138, 33, kOutput};
constexpr Address kPellavoxMuteAddress{19, 34, kOutput};
constexpr char kModuleLoad[] = "PVX Module Load";
constexpr char kOnVoip[] = "Enable PVX ON VOIP";
}  // namespace

UktPellavoxAdapter::UktPellavoxAdapter(UktTuningCommands* commands, utils::mixer::Mixer* mixer)
    : commands_(commands), mixer_(mixer) {
  // Undoes a module that is still loaded when the adapter is created: it is first moved off VoIP
  // if it was there, then unloaded. A control that cannot be read does not compare equal to 1, so
  // it triggers no write. The results are ignored, and the unload is tried even if the move
  // failed.
  if (mixer_ != nullptr && mixer_->GetIntegerValue(kModuleLoad) == 1) {
    if (mixer_->GetIntegerValue(kOnVoip) == 1) Move(false);
    Load(false);
  }
}

// Only sets parameter 0 on the DSP. It neither loads the module nor checks that it is loaded; that
// is Load's part, through the mixer.
bool UktPellavoxAdapter::Enable(bool on) {
  if (commands_ == nullptr) return false;
  if (!Report(commands_->SetParameter(kPellavoxAddress, 0, on ? 1 : 0), __func__, kPellavoxAddress,
              LOG_TAG)) {
    return false;
  }
  LOG(INFO) << __func__ << (on ? ": Enabled" : ": Disabled");
  return true;
}

bool UktPellavoxAdapter::Load(bool load) {
  if (mixer_ == nullptr) return false;
  if (!mixer_->SetIntegerValue(kModuleLoad, load ? 1 : 0)) {
    LOG(ERROR) << __func__ << (load ? ": Failed to Load module." : ": Failed to Unload module.");
    return false;
  }
  LOG(INFO) << __func__ << (load ? ": Load" : ": Unload");
  return true;
}

// The line is logged before anything is sent, so it records the request and not its success.
// Muting writes -100 and unmuting 0, at a different address from the one Enable uses.
bool UktPellavoxAdapter::Mute(bool mute) {
  LOG(INFO) << __func__ << (mute ? ": Mute" : ": Unmute");
  if (commands_ == nullptr) return false;
  return Report(commands_->SetParameter(kPellavoxMuteAddress, 5, mute ? -100 : 0), __func__,
                kPellavoxMuteAddress, LOG_TAG);
}

// One control covers both directions: 1 moves to VoIP and 0 back to the cellular side.
bool UktPellavoxAdapter::Move(bool to_voip) {
  if (mixer_ == nullptr) return false;
  if (!mixer_->SetIntegerValue(kOnVoip, to_voip ? 1 : 0)) {
    LOG(ERROR) << __func__ << (to_voip ? ": Failed to move(true)" : ": Failed to move(false)");
    return false;
  }
  LOG(INFO) << __func__ << (to_voip ? ": MoveToVoip" : ": MoveToCell");
  return true;
}

// Shares Enable's address but uses parameter 20. A refused write is returned without a log line.
bool UktPellavoxAdapter::BandwidthExtension(bool on) {
  if (commands_ == nullptr) return false;
  return commands_->SetParameter(kPellavoxAddress, 20, on ? 1 : 0);
}

namespace {

#undef LOG_TAG
// The helper below logs under its `log_tag` parameter, so the macro must name that parameter until
// the helper ends.
#define LOG_TAG log_tag

// Uses `commands` without a null check, so each caller tests it first. The data is sent without an
// added bulk header, and the size logged is that of the data sent, not of the reply.
bool WriteReadBuffer(UktTuningCommands* commands, const Address& address, const void* data,
                     size_t size, void* reply, size_t& reply_size, const char* log_tag) {
  if (!commands->SetGetParameterBulk(address, data, size, reply, reply_size)) {
    LOG(ERROR) << "WriteReadTuningBuffer: failed to update tuning";
    return false;
  }
  LOG(INFO) << "WriteReadTuningBuffer: updated tuning with size " << size;
  return true;
}

#undef LOG_TAG
#define LOG_TAG "AHal::UktPlaybackTuningAdapter"

// Yields the same block numbers that UktPlaybackTuningAdapter picks by instance, 16 and 18, but
// from a plain integer. Other values give nullopt, which callers must reject before building an
// address.
std::optional<uint8_t> SinkBlock(int32_t target) {
  if (target == 0) return 16;
  if (target == 1) return 18;
  return std::nullopt;
}

}  // namespace

bool UktPlaybackTuningAdapter::WriteReadTuningBuffer(InstanceId instance, const void* data,
                                                     size_t size, void* reply, size_t& reply_size) {
  if (commands_ == nullptr) return false;
  uint8_t block = 0;
  if (instance == InstanceId::kLoudspeaker) {
    block = 16;
  } else if (instance == InstanceId::kUsb) {
    block = 18;
  } else {
    LOG(ERROR) << __func__ << ": Invalid device";
    return false;
  }
  return WriteReadBuffer(commands_, Address{block, 2, kOutput}, data, size, reply, reply_size,
                         LOG_TAG);
}

#undef LOG_TAG
#define LOG_TAG "AHal::UktWavesNxAdapter"

// The instance is ignored: every one writes to the same fixed address.
bool UktWavesNxAdapter::WriteReadTuningBuffer(InstanceId, const void* data, size_t size,
                                              void* reply, size_t& reply_size) {
  if (commands_ == nullptr) return false;
  return WriteReadBuffer(commands_, Address{22, 42, kOutput}, data, size, reply, reply_size,
                         LOG_TAG);
}

#undef LOG_TAG
#define LOG_TAG "AHal::UktQuenbirlTuningAdapter"

namespace {
constexpr uint8_t kQuenbirlComponent = 25;
constexpr float kSilenceVolume = 1e-06f;
}  // namespace

bool UktQuenbirlTuningAdapter::WriteReadTuningBuffer(QuenbirlTargetConfig target, const void* data,
                                                     size_t size, void* reply, size_t& reply_size) {
  if (commands_ == nullptr) return false;
  // The cast relies on the numeric values of QuenbirlTargetConfig, so renumbering that enum would
  // change which block is written.
  auto block = SinkBlock(static_cast<int32_t>(target));
  if (!block.has_value()) {
    LOG(ERROR) << __func__ << ": Invalid device";
    return false;
  }
  return WriteReadBuffer(commands_, Address{*block, kQuenbirlComponent, kOutput}, data, size, reply,
                         reply_size, LOG_TAG);
}

// Converts a linear volume to hundredths of a decibel: 1.0 gives 0, 0.5 gives about -6.02 dB and
// so -602. Only the low end is limited; 2.0 gives 602.
int32_t UktQuenbirlTuningAdapter::MediaVolumeValue(float volume) {
  // Silence and NaN take the floor instead of an unrepresentable -inf.
  if (!(volume >= kSilenceVolume)) volume = kSilenceVolume;
  const float decibels = 20.0f * std::log10(volume);
  // The cast drops the fraction toward zero, so -602.06 becomes -602.
  return static_cast<int32_t>(static_cast<double>(decibels) * 100.0);
}

bool UktQuenbirlTuningAdapter::WriteMediaVolume(QuenbirlTargetConfig target, float volume) {
  if (commands_ == nullptr) return false;
  auto block = SinkBlock(static_cast<int32_t>(target));
  if (!block.has_value()) {
    LOG(ERROR) << __func__ << ": Invalid device";
    return false;
  }
  const Address address{*block, kQuenbirlComponent, kOutput};
  const int32_t value = MediaVolumeValue(volume);
  if (!commands_->SetParameter(address, 17, value)) {
    LOG(ERROR) << __func__ << ": failed to update tuning address " << address.ToString()
               << ", key 17, value " << value;
    return false;
  }
  return true;
}

#undef LOG_TAG
#define LOG_TAG "AHal::UktTransauralTuningAdapter"

bool UktTransauralTuningAdapter::Enable(const std::string& device) {
  return WriteToDsp(__func__, device, 1);
}

bool UktTransauralTuningAdapter::Disable(const std::string& device) {
  return WriteToDsp(__func__, device, 0);
}

// Does the work of Enable and Disable, which differ only in the value written to key 16. The
// device name must match exactly, and it is checked before the commands, so an unknown name is
// logged even when those are null. `operation` names the public call in the write failure line.
bool UktTransauralTuningAdapter::WriteToDsp(const char* operation, const std::string& device,
                                            int value) {
  uint8_t block = 0;
  if (device == "usb-dock") {
    block = 18;
  } else if (device == "speaker") {
    block = 16;
  } else {
    LOG(ERROR) << __func__ << ": Invalid device";
    return false;
  }
  if (commands_ == nullptr) return false;
  const Address address{block, component_, kOutput};
  if (!commands_->SetParameter(address, 16, value)) {
    LOG(ERROR) << operation << ": failed to update tuning address " << address.ToString()
               << ", key 16, value " << value;
    return false;
  }
  return true;
}

#undef LOG_TAG
#define LOG_TAG "AHal::UktMultipleChannelPostProcessSwitchBridge"

bool UktMultipleChannelPostProcessSwitchBridge::Switch(int value) {
  // A negative value is refused without a log line, whereas 0 is passed on like any other value.
  if (value < 0 || commands_ == nullptr) return false;
  const Address address{22, 43, kOutput};
  if (!commands_->SetParameter(address, 0, value)) {
    LOG(ERROR) << __func__ << ": failed to update tuning address " << address.ToString()
               << ", key 0, value " << value;
    return false;
  }
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt
