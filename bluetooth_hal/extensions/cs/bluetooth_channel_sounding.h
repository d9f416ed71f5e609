#pragma once

#include <aidl/android/hardware/bluetooth/ranging/IBluetoothChannelSounding.h>
#include <android-base/thread_annotations.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "bluetooth_hal/hci/hci_router_client.h"
#include "bthal/aidl/channel_sounding/channel_sounding_distance_estimator_interface.h"

namespace bluetooth_hal::extensions::channel_sounding {

namespace ranging = ::aidl::android::hardware::bluetooth::ranging;
using EstimatorFactory = std::function<
    std::unique_ptr<::bluetooth_hal::channel_sounding::ChannelSoundingDistanceEstimatorInterface>()>;

inline constexpr ranging::Uuid kUuidSpecialRangingSettingCapability{
    static_cast<int64_t>(0x00100000018F0000), static_cast<int64_t>(0xF1359C5F80000080)};
inline constexpr ranging::Uuid kUuidSpecialRangingSettingCommand{
    static_cast<int64_t>(0x00100000028F0000), static_cast<int64_t>(0xF1359C5F80000080)};

// True when the list carries the capability record (with at least 5 bytes)
// and the command record, in that order.
bool IsUuidMatched(const ranging::VendorSpecificDataList& data);

// One ranging session: feeds each procedure's raw data to its estimator and
// reports the distance. Binder threads call it. The estimator is the
// session's own, or one shared with other sessions under a shared mutex.
class BluetoothChannelSoundingSession : public ranging::BnBluetoothChannelSoundingSession {
 public:
  BluetoothChannelSoundingSession(
      std::shared_ptr<ranging::IBluetoothChannelSoundingSessionCallback> callback,
      const EstimatorFactory& factory);
  BluetoothChannelSoundingSession(
      std::shared_ptr<ranging::IBluetoothChannelSoundingSessionCallback> callback,
      std::shared_ptr<::bluetooth_hal::channel_sounding::ChannelSoundingDistanceEstimatorInterface>
          estimator,
      std::shared_ptr<std::mutex> estimator_mutex);

  ::ndk::ScopedAStatus getVendorSpecificReplies(ranging::VendorSpecificDataList* out) override;
  ::ndk::ScopedAStatus getSupportedResultTypes(std::vector<ranging::ResultType>* out) override;
  ::ndk::ScopedAStatus isAbortedProcedureRequired(bool* out) override;
  ::ndk::ScopedAStatus writeRawData(const ranging::ChannelSoudingRawData& raw) override;
  ::ndk::ScopedAStatus close(ranging::Reason reason) override;

  void HandleVendorSpecificData(const ranging::VendorSpecificDataList& data);
  bool IsOneSidedPct() const { return one_sided_pct_; }
  bool IsMode0ChannelMap() const { return mode0_channel_map_; }

 private:
  std::shared_ptr<ranging::IBluetoothChannelSoundingSessionCallback> callback_;
  bool uuid_matched_ = false;
  bool one_sided_pct_ = false;
  bool mode0_channel_map_ = false;
  // One procedure at a time per estimator.
  std::shared_ptr<std::mutex> estimator_mutex_;
  std::shared_ptr<::bluetooth_hal::channel_sounding::ChannelSoundingDistanceEstimatorInterface>
      estimator_;  // used under *estimator_mutex_
};

// Sends the calibration commands, opens sessions, enables the mode-0 channel
// map and injects a ranging-data notification per procedure for peers with
// one-sided phase-correction reporting. Binder threads call it; monitor and
// command callbacks come on the receive path; one mutex guards the records.
class BluetoothChannelSoundingHandler : public hci::HciRouterClient {
 public:
  explicit BluetoothChannelSoundingHandler(EstimatorFactory factory);

  bool GetVendorSpecificData(ranging::VendorSpecificDataList* out);
  bool GetSupportedSessionTypes(std::optional<std::vector<ranging::SessionType>>* out);
  bool OpenSession(const ranging::BluetoothChannelSoundingParameters& parameters,
                   const std::shared_ptr<ranging::IBluetoothChannelSoundingSessionCallback>& callback,
                   std::shared_ptr<ranging::IBluetoothChannelSoundingSession>* out);

  static hci::HalPacket BuildEnableMode0ChannelMapCommand(uint16_t handle, uint8_t enable);
  static hci::HalPacket BuildRasNotification(
      const ranging::BluetoothChannelSoundingParameters& parameters, uint16_t procedure_counter);

  void OnCommandCallback(const hci::HalPacket& packet) override;
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothEnabled() override {}
  void OnBluetoothDisabled() override {}

 private:
  struct Connection {
    ranging::BluetoothChannelSoundingParameters parameters;
    uint16_t last_injected_counter = 0xFFFF;
    bool one_sided_pct = false;
  };

  const EstimatorFactory factory_;
  std::mutex mutex_;
  std::unordered_map<uint16_t, Connection> connections_ GUARDED_BY(mutex_);
  std::array<uint8_t, 4> vendor_capability_ GUARDED_BY(mutex_){};
};

// The channel-sounding HAL service; a false from the handler becomes the
// service-specific error -22.
class BluetoothChannelSounding : public ranging::BnBluetoothChannelSounding {
 public:
  explicit BluetoothChannelSounding(EstimatorFactory factory);

  ::ndk::ScopedAStatus getVendorSpecificData(ranging::VendorSpecificDataList* out) override;
  ::ndk::ScopedAStatus getSupportedSessionTypes(
      std::optional<std::vector<ranging::SessionType>>* out) override;
  ::ndk::ScopedAStatus getMaxSupportedCsSecurityLevel(ranging::CsSecurityLevel* out) override;
  ::ndk::ScopedAStatus openSession(
      const ranging::BluetoothChannelSoundingParameters& parameters,
      const std::shared_ptr<ranging::IBluetoothChannelSoundingSessionCallback>& callback,
      std::shared_ptr<ranging::IBluetoothChannelSoundingSession>* out) override;

 private:
  std::unique_ptr<BluetoothChannelSoundingHandler> handler_;
};

}  // namespace bluetooth_hal::extensions::channel_sounding
