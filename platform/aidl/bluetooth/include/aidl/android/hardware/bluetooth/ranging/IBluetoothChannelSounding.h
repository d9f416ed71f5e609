/*
 * Models the channel-sounding HAL as three cooperating binder interfaces and the values they
 * exchange. A client queries IBluetoothChannelSounding for its abilities, then calls openSession
 * with the link's parameters and a callback. It receives a session object, feeds that object raw
 * measurements through writeRawData, and gets distances back through the callback's onResult.
 * Closing starts at the session and is reported through the callback.
 */
#pragma once

#include <aidl/android/hardware/bluetooth/ranging/ChannelSoudingRawData.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The platform's channel-sounding HAL (package android.hardware.bluetooth.ranging):
// the parts the service and the stack use.
namespace aidl::android::hardware::bluetooth::ranging {

// The low half is declared first, so positional initialisation takes it first: Uuid{1, 2} has
// least significant bits 1 and most significant bits 2.
struct Uuid {
  int64_t leastSignificantBits = 0;
  int64_t mostSignificantBits = 0;
  bool operator==(const Uuid&) const = default;
};

// Lists of these are nullable and so are their entries, so a reader must test the list and then
// the entry before using a record.
struct VendorSpecificData {
  Uuid characteristicUuid;
  std::vector<uint8_t> opaqueValue;
};
using VendorSpecificDataList = std::optional<std::vector<std::optional<VendorSpecificData>>>;

enum class SessionType : int32_t { SOFTWARE_STACK_DATA_PARSING = 0 };
enum class CsSecurityLevel : int32_t { NOT_SUPPORTED = 0, ONE = 1, TWO = 2, THREE = 3, FOUR = 4 };
enum class ResultType : int32_t { RESULT_METERS = 0 };
// Shared by the open and close paths, so one value can explain a success, a failure or a request
// to close.
enum class Reason : int32_t {
  LOCAL_STACK_REQUEST = 0,
  HAL_INITIATED = 1,
  HARDWARE_INITIATED = 2,
  ERROR_INVALID_PARAMETER = 3,
  ERROR_UNKNOWN = 4,
  REMOTE_REQUEST = 5,
};
enum class Role : int32_t { INITIATOR = 0, REFLECTOR = 1 };

// The defaults describe an initiator with zero handles and no vendor data; a caller has to fill in
// the handles of its own link.
struct BluetoothChannelSoundingParameters {
  SessionType sessionType = SessionType::SOFTWARE_STACK_DATA_PARSING;
  int32_t aclHandle = 0;
  int32_t l2capCid = 0;
  int32_t realTimeProcedureDataAttHandle = 0;
  Role role = Role::INITIATOR;
  VendorSpecificDataList vendorSpecificData;
};

struct RangingResult {
  double resultMeters = 0.0;
  double errorMeters = 0.0;
  // An int8_t is a character type to C++ streams, so widen it to int before logging it.
  int8_t confidenceLevel = 0;
};

class IBluetoothChannelSoundingSessionCallback : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor =
      "android.hardware.bluetooth.ranging.IBluetoothChannelSoundingSessionCallback";
  // Opening ends in this call or in onOpenFailed, and closing likewise has onClose and
  // onCloseFailed, so a client should handle both outcomes of both operations.
  virtual ::ndk::ScopedAStatus onOpened(Reason in_reason) = 0;
  virtual ::ndk::ScopedAStatus onOpenFailed(Reason in_reason) = 0;
  virtual ::ndk::ScopedAStatus onResult(const RangingResult& in_result) = 0;
  virtual ::ndk::ScopedAStatus onClose(Reason in_reason) = 0;
  virtual ::ndk::ScopedAStatus onCloseFailed(Reason in_reason) = 0;
};
class BnBluetoothChannelSoundingSessionCallback
    : public ::ndk::BnCInterface<IBluetoothChannelSoundingSessionCallback> {};

class IBluetoothChannelSoundingSession : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor =
      "android.hardware.bluetooth.ranging.IBluetoothChannelSoundingSession";
  // The replies use the same doubly nullable list as the vendor data given to openSession.
  virtual ::ndk::ScopedAStatus getVendorSpecificReplies(VendorSpecificDataList* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getSupportedResultTypes(std::vector<ResultType>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus isAbortedProcedureRequired(bool* _aidl_return) = 0;
  // Takes one procedure's data from both sides by reference; a session that computes later must
  // keep a copy.
  virtual ::ndk::ScopedAStatus writeRawData(const ChannelSoudingRawData& in_rawData) = 0;
  virtual ::ndk::ScopedAStatus close(Reason in_reason) = 0;
};
class BnBluetoothChannelSoundingSession
    : public ::ndk::BnCInterface<IBluetoothChannelSoundingSession> {};

class IBluetoothChannelSounding : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor =
      "android.hardware.bluetooth.ranging.IBluetoothChannelSounding";
  static std::shared_ptr<IBluetoothChannelSounding> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothChannelSounding>(binder);
  }
  virtual ::ndk::ScopedAStatus getVendorSpecificData(VendorSpecificDataList* _aidl_return) = 0;
  // The optional wraps the whole list, so an absent list can be told apart from an empty one.
  virtual ::ndk::ScopedAStatus getSupportedSessionTypes(
      std::optional<std::vector<SessionType>>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getMaxSupportedCsSecurityLevel(CsSecurityLevel* _aidl_return) = 0;
  // The session comes back through the out pointer, while the callback carries the later notices,
  // so the two objects together make up one session.
  virtual ::ndk::ScopedAStatus openSession(
      const BluetoothChannelSoundingParameters& in_params,
      const std::shared_ptr<IBluetoothChannelSoundingSessionCallback>& in_callback,
      std::shared_ptr<IBluetoothChannelSoundingSession>* _aidl_return) = 0;
};
class BnBluetoothChannelSounding : public ::ndk::BnCInterface<IBluetoothChannelSounding> {};

}  // namespace aidl::android::hardware::bluetooth::ranging
