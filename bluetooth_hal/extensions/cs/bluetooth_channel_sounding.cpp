// Runs channel sounding sessions for binder clients and, on connections with one-sided PCT,
// injects fake ranging notifications toward the host stack. Opening a session turns the client's
// vendor data into two feature flags, records the connection under its ACL handle and may send a
// vendor command. The receive path later looks up that record for the CS events it monitors and
// decides whether to inject. Separately, a session passes raw data through its estimator and
// reports the distance to its callback. The handler's mutex_ guards the state shared by binder
// threads and the receive path, while estimator access has its own mutex.
#define LOG_TAG "bluetooth_hal.extensions.cs"

#include "bluetooth_hal/extensions/cs/bluetooth_channel_sounding.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <android-base/stringprintf.h>

#include <string>

#include "bluetooth_hal/config/cs_config_loader.h"
#include "bluetooth_hal/extensions/command_waiter.h"
#include "bluetooth_hal/hci/hci_router.h"

namespace bluetooth_hal::extensions::channel_sounding {
namespace {

using hci::HalPacket;
using EstimatorInterface = ::bluetooth_hal::channel_sounding::ChannelSoundingDistanceEstimatorInterface;

constexpr char kVendorByte1Property[] = "bluetooth.vendor.cs.vendor_specific_data_byte_1";
constexpr uint16_t kMode0Opcode = 0xFF0B;
constexpr uint8_t kCsSubeventResult = 0x31;
constexpr uint8_t kCsProcedureEnableComplete = 0x30;

// Reset does nothing; every distance and confidence is 0.
class DefaultEstimator : public EstimatorInterface {
 public:
  void ResetVariables() override {}
  double EstimateDistance(const ranging::ChannelSoudingRawData&) override { return 0.0; }
  double GetConfidenceLevel() override { return 0.0; }
};

// Two upper-case digits per byte without separators: 0A FF becomes "0AFF".
std::string Hex(const uint8_t* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += android::base::StringPrintf("%02X", bytes[i]);
  return text;
}

// Prints the bytes least significant first, so the text is the reverse of the usual UUID notation.
// The lowest byte of leastSignificantBits comes first and the highest byte of mostSignificantBits
// last.
std::string UuidText(const ranging::Uuid& uuid) {
  uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(uuid.leastSignificantBits) >> (8 * i));
    bytes[8 + i] = static_cast<uint8_t>(static_cast<uint64_t>(uuid.mostSignificantBits) >> (8 * i));
  }
  return Hex(bytes, sizeof(bytes));
}

::ndk::ScopedAStatus Result(bool ok) {
  return ok ? ::ndk::ScopedAStatus::ok() : ::ndk::ScopedAStatus::fromServiceSpecificError(-22);
}

}  // namespace

// Accepts the data only when the capability record is first and the command record second; the
// same records in the other order do not match. A true result guarantees that both entries hold
// values and that the first has at least 5 bytes, which callers rely on when they index it without
// further checks.
bool IsUuidMatched(const ranging::VendorSpecificDataList& data) {
  if (!data.has_value()) {
    LOG(WARNING) << __func__ << ": No value.";
    return false;
  }
  if (data->size() < 2 || !(*data)[0].has_value() || !(*data)[1].has_value()) {
    LOG(WARNING) << __func__ << ": Invalid size.";
    return false;
  }
  if (!((*data)[0]->characteristicUuid == kUuidSpecialRangingSettingCapability)) {
    LOG(WARNING) << __func__ << ": uuid0 doesn't match kUuidSpecialRangingSettingCapability.";
    return false;
  }
  if ((*data)[0]->opaqueValue.size() < 5) {
    LOG(WARNING) << __func__ << ": Invalid data for kUuidSpecialRangingSettingCapability.";
    return false;
  }
  if (!((*data)[1]->characteristicUuid == kUuidSpecialRangingSettingCommand)) {
    LOG(WARNING) << __func__ << ": uuid0 doesn't match kUuidSpecialRangingSettingCommand.";
    return false;
  }
  return true;
}

// Gives the session an estimator and a mutex of its own. A missing factory, or one that returns
// null, leads to the default estimator, so writeRawData can use the pointer unchecked.
BluetoothChannelSoundingSession::BluetoothChannelSoundingSession(
    std::shared_ptr<ranging::IBluetoothChannelSoundingSessionCallback> callback,
    const EstimatorFactory& factory)
    : callback_(std::move(callback)), estimator_mutex_(std::make_shared<std::mutex>()) {
  if (factory) estimator_ = factory();
  if (estimator_ == nullptr) estimator_ = std::make_unique<DefaultEstimator>();
}

// Takes an estimator together with the mutex that protects it, so sessions sharing one estimator
// must also share that mutex. Neither may be null, because writeRawData dereferences both.
BluetoothChannelSoundingSession::BluetoothChannelSoundingSession(
    std::shared_ptr<ranging::IBluetoothChannelSoundingSessionCallback> callback,
    std::shared_ptr<EstimatorInterface> estimator, std::shared_ptr<std::mutex> estimator_mutex)
    : callback_(std::move(callback)),
      estimator_mutex_(std::move(estimator_mutex)),
      estimator_(std::move(estimator)) {}

// Derives the two feature flags from the client's data. Call it before reading the flags or asking
// for replies; without a match it leaves the flags as they were.
void BluetoothChannelSoundingSession::HandleVendorSpecificData(
    const ranging::VendorSpecificDataList& data) {
  uuid_matched_ = IsUuidMatched(data);
  if (!uuid_matched_) return;
  // The property overrides the client's byte. When it is unset, not a number or outside 0 to 255,
  // the byte from the first record is used. A value of 2 turns one-sided PCT off and the mode 0
  // channel map on.
  const int byte1 = android::base::GetIntProperty<int>(kVendorByte1Property,
                                                      (*data)[0]->opaqueValue[1], 0, 255);
  LOG(INFO) << __func__ << ": vendor_specific_data_byte_1: " << byte1;
  one_sided_pct_ = (byte1 & 0x01) != 0;
  LOG(INFO) << __func__ << (one_sided_pct_ ? ": Support 1-side PCT." : ": Do not support Inline PCT.");
  mode0_channel_map_ = (byte1 & 0x02) != 0;
  LOG(INFO) << __func__
            << (mode0_channel_map_ ? ": Support mode 0 Channel Map."
                                   : ": Do not support mode 0 Channel Map.");
}

::ndk::ScopedAStatus BluetoothChannelSoundingSession::getVendorSpecificReplies(
    ranging::VendorSpecificDataList* out) {
  LOG(INFO) << __func__;
  // Without a match the call still succeeds and leaves the output untouched.
  if (!uuid_matched_) {
    LOG(INFO) << __func__ << ": UUID doesn't matched, ignore.";
    return ::ndk::ScopedAStatus::ok();
  }
  std::vector<std::optional<ranging::VendorSpecificData>> replies;
  replies.push_back(ranging::VendorSpecificData{kUuidSpecialRangingSettingCapability,
                                                {0x01, 0x00, 0x00, 0x00, 0x00}});
  // In this reply 1 means the feature is on and 2 that it is off: byte 1 answers for one-sided PCT
  // and byte 6 for the mode 0 channel map. With only the channel map on, they are 2 and 1.
  replies.push_back(ranging::VendorSpecificData{
      kUuidSpecialRangingSettingCommand,
      {0x01, static_cast<uint8_t>(one_sided_pct_ ? 1 : 2), 0x00, 0x00, 0x00, 0x00,
       static_cast<uint8_t>(mode0_channel_map_ ? 1 : 2)}});
  *out = std::move(replies);
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus BluetoothChannelSoundingSession::getSupportedResultTypes(
    std::vector<ranging::ResultType>* out) {
  *out = {ranging::ResultType::RESULT_METERS};
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus BluetoothChannelSoundingSession::isAbortedProcedureRequired(bool* out) {
  *out = false;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus BluetoothChannelSoundingSession::writeRawData(
    const ranging::ChannelSoudingRawData& raw) {
  // Data without step channels never reaches the estimator and produces no result callback, yet
  // the caller gets ok.
  if (raw.stepChannels.empty()) {
    LOG(WARNING) << "writeRawData" << " in_rawData.stepChannels is empty, skip";
    return ::ndk::ScopedAStatus::ok();
  }
  ranging::RangingResult result;
  {
    // Reset, estimate and confidence form one unit, since the confidence belongs to the estimate
    // just made. Another session using the same estimator between these calls would mix up the
    // results. The lock is released before the client callback runs, so a slow client does not
    // hold up other sessions.
    std::lock_guard<std::mutex> lock(*estimator_mutex_);
    estimator_->ResetVariables();
    result.resultMeters = estimator_->EstimateDistance(raw);
    // Scales the confidence to percent and drops the fraction: 0.5 becomes 50 and 0.999 becomes
    // 99.
    result.confidenceLevel = static_cast<int8_t>(static_cast<int>(estimator_->GetConfidenceLevel() * 100));
  }
  // The callback's status is dropped on purpose of the cast, so a failed delivery does not fail
  // writeRawData.
  if (callback_ != nullptr) (void)callback_->onResult(result);
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus BluetoothChannelSoundingSession::close(ranging::Reason reason) {
  if (callback_ != nullptr) (void)callback_->onClose(reason);
  return ::ndk::ScopedAStatus::ok();
}

BluetoothChannelSoundingHandler::BluetoothChannelSoundingHandler(EstimatorFactory factory)
    : factory_(std::move(factory)) {
  // Registers one monitor per sub-event of the LE Meta event 0x3E. The filter compares byte 3, the
  // sub-event code that follows the packet type, event code and length, and
  // OnMonitorPacketCallback reads the same byte to tell the two apart.
  for (uint8_t sub_event : {kCsSubeventResult, kCsProcedureEnableComplete}) {
    RegisterMonitor(hci::HciMonitor(hci::HciMonitorType::kEvent, 0x3E,
                                    hci::PacketDirection::kControllerToHost, {{3, sub_event}}),
                    hci::MonitorMode::kMonitor);
  }
}

HalPacket BluetoothChannelSoundingHandler::BuildEnableMode0ChannelMapCommand(uint16_t handle,
                                                                            uint8_t enable) {
  // Opcode 0xFF0B and the handle both go low byte first. The first 0x04 is the parameter length,
  // covering the second 0x04, the two handle bytes and enable. Handle 0x0123 with enable 1 gives
  // 01 0B FF 04 04 23 01 01.
  return HalPacket{0x01, 0x0B, 0xFF, 0x04, 0x04, static_cast<uint8_t>(handle),
                   static_cast<uint8_t>(handle >> 8), enable};
}

// Builds a complete ACL packet holding an ATT notification (0x1B) on the L2CAP channel 0x0004,
// addressed to the client's real-time data attribute. Apart from the two handles and the counter,
// its content is fixed.
HalPacket BluetoothChannelSoundingHandler::BuildRasNotification(
    const ranging::BluetoothChannelSoundingParameters& parameters, uint16_t counter) {
  const auto handle = static_cast<uint16_t>(parameters.aclHandle);
  const auto att = static_cast<uint16_t>(parameters.realTimeProcedureDataAttHandle);
  // The lengths are nested and must change with the payload: 16 counts the ATT opcode, attribute
  // handle and 13 value bytes, and 20 adds the 4-byte L2CAP header. The 0x20 sets the packet
  // boundary flag above the 12-bit handle, so the handle must not use those upper bits. Only the
  // low 12 bits of the counter are sent, with 0x10 added to the upper byte: 0x0ABC becomes BC 1A.
  return HalPacket{0x02,
                   static_cast<uint8_t>(handle),
                   static_cast<uint8_t>((handle >> 8) | 0x20),
                   20, 0,
                   16, 0,
                   0x04, 0x00,
                   0x1B,
                   static_cast<uint8_t>(att), static_cast<uint8_t>(att >> 8),
                   0x03,
                   static_cast<uint8_t>(counter),
                   static_cast<uint8_t>(((counter >> 8) & 0x0F) | 0x10),
                   0xE0, 0x01,
                   0x53,
                   0, 0, 0, 0,
                   0,
                   0xE7, 0x00};
}

// Queries nothing and leaves the output list untouched; its effect is to send the configured
// calibration commands. It does not wait for them, as their completions arrive in
// OnCommandCallback. An empty configuration also counts as success.
bool BluetoothChannelSoundingHandler::GetVendorSpecificData(ranging::VendorSpecificDataList*) {
  const auto& commands = config::CsConfigLoader::GetLoader().GetCsCalibrationCommands();
  if (commands.empty()) {
    LOG(WARNING) << __func__ << ": No calibration commands are found.";
    return true;
  }
  LOG(INFO) << __func__ << ": Send calibration commands.";
  for (const HalPacket& command : commands) SendCommand(command);
  return true;
}

bool BluetoothChannelSoundingHandler::GetSupportedSessionTypes(
    std::optional<std::vector<ranging::SessionType>>* out) {
  *out = std::vector<ranging::SessionType>{ranging::SessionType::SOFTWARE_STACK_DATA_PARSING};
  return true;
}

bool BluetoothChannelSoundingHandler::OpenSession(
    const ranging::BluetoothChannelSoundingParameters& parameters,
    const std::shared_ptr<ranging::IBluetoothChannelSoundingSessionCallback>& callback,
    std::shared_ptr<ranging::IBluetoothChannelSoundingSession>* out) {
  if (parameters.vendorSpecificData.has_value()) {
    for (const auto& record : *parameters.vendorSpecificData) {
      if (!record.has_value()) continue;
      LOG(INFO) << __func__ << ": vendorSpecificData uuid:" << UuidText(record->characteristicUuid)
                << ", data:" << Hex(record->opaqueValue.data(), record->opaqueValue.size());
    }
  }
  if (IsUuidMatched(parameters.vendorSpecificData) &&
      (*parameters.vendorSpecificData)[0]->opaqueValue[0] == 1) {
    return true;
  }
  auto session = ::ndk::SharedRefBase::make<BluetoothChannelSoundingSession>(callback, factory_);
  session->HandleVendorSpecificData(parameters.vendorSpecificData);
  // The key has to equal the 12-bit handle that OnMonitorPacketCallback extracts from events,
  // otherwise the connection is not found there.
  const auto handle = static_cast<uint16_t>(parameters.aclHandle);
  if (session->IsOneSidedPct()) LOG(INFO) << __func__ << ": Enable fake notification.";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces an earlier record for the same handle, so a reopened session starts with the new
    // parameters. 0xFFFF marks that no notification has been injected yet. The lock covers only
    // this update and is released before the command is sent and the client is called.
    connections_[handle] = Connection{parameters, 0xFFFF, session->IsOneSidedPct()};
  }
  if (session->IsMode0ChannelMap()) {
    LOG(INFO) << __func__ << ": Enable mode 0 channel map.";
    SendCommand(BuildEnableMode0ChannelMapCommand(handle, 1));
  }
  *out = session;
  if (callback != nullptr) (void)callback->onOpened(ranging::Reason::LOCAL_STACK_REQUEST);
  return true;
}

void BluetoothChannelSoundingHandler::OnCommandCallback(const HalPacket& packet) {
  const bool success = IsCommandSuccess(packet);
  LOG(success ? INFO : WARNING) << __func__ << ": Recv VSE <" << packet.ToString(16) << "> "
                                << (success ? "[Success]" : "[Failed]");
  // Narrows the completions to successful replies for the mode 0 opcode with 1 in byte 7. The size
  // test stands before the read of packet[7], so a short event is rejected without reading past
  // its end.
  if (!success || packet.GetEventCode() != hci::kCommandCompleteEventCode ||
      packet.GetCommandOpcodeFromGeneratedEvent() != kMode0Opcode || packet.size() < 8 ||
      packet[7] != 1) {
    return;
  }
  // The four capability bytes occupy 8 to 11, so at least 12 bytes are needed.
  if (packet.size() < 12) {
    LOG(WARNING) << __func__ << ": Invalid event size.";
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < 4; ++i) vendor_capability_[i] = packet[8 + i];
}

// Keeps the injection state per connection: a procedure-enable event rearms it and a subevent
// result may trigger a notification. Handles without a record, or without one-sided PCT, are
// ignored.
void BluetoothChannelSoundingHandler::OnMonitorPacketCallback(hci::MonitorMode,
                                                             const HalPacket& packet) {
  if (packet.size() < 4) return;
  const uint8_t sub_event = packet[3];
  std::lock_guard<std::mutex> lock(mutex_);
  if (sub_event == kCsProcedureEnableComplete && packet.size() >= 7) {
    // A status byte at index 4 pushes the handle to bytes 5 and 6 here, whereas the subevent
    // result below has it at 4 and 5. The mask keeps the 12 handle bits.
    const auto handle = static_cast<uint16_t>((packet[5] | (packet[6] << 8)) & 0x0FFF);
    auto it = connections_.find(handle);
    // Forgets the last counter, so that a newly enabled procedure which starts at the same number
    // still gets its notification.
    if (it != connections_.end() && it->second.one_sided_pct) it->second.last_injected_counter = 0xFFFF;
    return;
  }
  if (sub_event != kCsSubeventResult || packet.size() < 11) return;
  const auto handle = static_cast<uint16_t>((packet[4] | (packet[5] << 8)) & 0x0FFF);
  const auto counter = static_cast<uint16_t>(packet[9] | (packet[10] << 8));
  auto it = connections_.find(handle);
  if (it == connections_.end() || !it->second.one_sided_pct) return;
  // Several subevent results can carry the same procedure counter, and only the first of a run
  // injects a notification. Counters 5, 5, 6 produce two, one for 5 and one for 6.
  if (it->second.last_injected_counter == counter) {
    LOG(DEBUG) << "HandleCsSubevent"
               << ": Skip duplicate fake notification, procedure_counter: " << counter;
    return;
  }
  LOG(DEBUG) << "HandleCsSubevent"
             << ": Send fake notification, connection_handle:" << handle
             << ", procedure_counter:" << counter;
  // Recorded before sending, still under the lock, so the next result with this counter is seen as
  // a duplicate.
  it->second.last_injected_counter = counter;
  hci::HciRouter::GetRouter().SendPacketToStack(BuildRasNotification(it->second.parameters, counter));
}

BluetoothChannelSounding::BluetoothChannelSounding(EstimatorFactory factory)
    : handler_(hci::MakeRouterClient<BluetoothChannelSoundingHandler>(std::move(factory))) {}

::ndk::ScopedAStatus BluetoothChannelSounding::getVendorSpecificData(
    ranging::VendorSpecificDataList* out) {
  return Result(handler_->GetVendorSpecificData(out));
}

::ndk::ScopedAStatus BluetoothChannelSounding::getSupportedSessionTypes(
    std::optional<std::vector<ranging::SessionType>>* out) {
  return Result(handler_->GetSupportedSessionTypes(out));
}

::ndk::ScopedAStatus BluetoothChannelSounding::getMaxSupportedCsSecurityLevel(
    ranging::CsSecurityLevel* out) {
  *out = ranging::CsSecurityLevel::ONE;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus BluetoothChannelSounding::openSession(
    const ranging::BluetoothChannelSoundingParameters& parameters,
    const std::shared_ptr<ranging::IBluetoothChannelSoundingSessionCallback>& callback,
    std::shared_ptr<ranging::IBluetoothChannelSoundingSession>* out) {
  LOG(INFO) << __func__ << ": openSession";
  // Rejected before the handler runs, so a null callback creates no connection record and sends no
  // command.
  if (callback == nullptr) {
    return ::ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT,
                                                              "Invalid nullptr callback");
  }
  return Result(handler_->OpenSession(parameters, callback, out));
}

}  // namespace bluetooth_hal::extensions::channel_sounding
