/*
 * Declares the vendor atoms for USB usage and the loggers that produce them, gathered behind one
 * collector. Callers reach a logger through the collector's accessors and report starts and ends
 * by interface name; the logger measures the time between and passes a finished atom to the
 * metric. All three loggers work on the same metric object, and each holds its own copy of the
 * clock, which can be replaced to control time. Limits and thresholds are constructor arguments,
 * with the values in use defined on the collector.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "audio/hal/aidl/audio/device/usb/capability.h"
#include "audio/hal/aidl/audio/metric/atom/atom.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {
// A forward declaration is enough because the loggers hold only references to it; code that calls
// the metric needs the full header.
class AudioMetric;
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric

// The USB device's usage log: connection results, device capabilities,
// direct PCM polling and applied configurations, written as vendor atoms
// through the audio metric. No locks: the USB device and its card poller
// call them one at a time (router mutex, poller mutex).
namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb::log_collector {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Gives the two enums a common scope. Their numbers are sent as they are in the atom, so existing
// values must not be renumbered.
struct VendorAudioUsbConnectionState {
  enum class ConnectionState : int32_t {
    kUnknown = 0,
    kFailedToReadCardIdPcmId = 1,
    kFailedToReadUsbId = 2,
    kFailedToReadBusIdDeviceId = 3,
    kFailedToAddNewDevice = 4,
    kFailedToParseUsbCapability = 5,
    kFailedToParseUsbCapabilityIsEmpty = 6,
    kFailedToAddNewDeviceCapability = 7,
    kFailedToAddAlreadyConnectedPortId = 8,
    kSuccess = 9,
  };
  // The numbering is independent of ConnectionState: success is 2 here and 9 there, so a bare
  // number means nothing without its kind.
  enum class DisconnectionState : int32_t {
    kUnknown = 0,
    kFailedPortIdNotConnected = 1,
    kSuccess = 2,
  };
};
using ConnectionState = VendorAudioUsbConnectionState::ConnectionState;
using DisconnectionState = VendorAudioUsbConnectionState::DisconnectionState;

// Result of one connection or one disconnection; the variant ensures that exactly one of the two
// is held.
class UsbConnectionStateAtom : public metric::atom::Atom {
 public:
  // Either enum converts to the variant, so callers pass the state directly.
  explicit UsbConnectionStateAtom(std::variant<ConnectionState, DisconnectionState> state)
      : state_(state) {}
  std::string ToString() const override;
  std::vector<metric::VendorAtom> GetStatsdVendorAtoms() const override;

 private:
  std::variant<ConnectionState, DisconnectionState> state_;
};

class DirectUsbAccessAtom : public metric::atom::Atom {
 public:
  explicit DirectUsbAccessAtom(int32_t duration_second) : duration_second_(duration_second) {}
  std::string ToString() const override;
  std::vector<metric::VendorAtom> GetStatsdVendorAtoms() const override;

 private:
  // Whole seconds, already truncated by the logger.
  int32_t duration_second_;
};

// One applied configuration together with the whole seconds it stayed enabled.
class UsbConfigAtom : public metric::atom::Atom {
 public:
  UsbConfigAtom(bool is_playback, bool has_hifi, int32_t sample_rate, int32_t channel,
                PcmType pcm_type, int32_t duration_second)
      : is_playback_(is_playback),
        has_hifi_(has_hifi),
        sample_rate_(sample_rate),
        channel_(channel),
        pcm_type_(pcm_type),
        duration_second_(duration_second) {}
  std::string ToString() const override;
  std::vector<metric::VendorAtom> GetStatsdVendorAtoms() const override;

 private:
  bool is_playback_;
  bool has_hifi_;
  int32_t sample_rate_;
  int32_t channel_;
  PcmType pcm_type_;
  int32_t duration_second_;
};

// Plain data that From fills in; the playback and capture lists carry the same values, and
// is_playback says which side was meant.
struct UsbDeviceCapabilityAtom : public metric::atom::Atom {
  std::vector<int32_t> playback_supported_modes;
  std::vector<int32_t> capture_supported_modes;
  std::vector<int32_t> playback_data_packet_interval;
  std::vector<int32_t> capture_data_packet_interval;
  std::vector<int32_t> playback_supported_sample_rates;
  std::vector<int32_t> capture_supported_sample_rates;
  int32_t playback_supported_channel_count = 0;
  int32_t capture_supported_channel_count = 0;
  std::vector<int32_t> playback_supported_pcm_types;
  std::vector<int32_t> capture_supported_pcm_types;
  bool is_big_endian = false;
  bool is_playback = false;
  int32_t duration_second = 0;

  // Every value of `capability` in both the playback and the capture fields.
  static UsbDeviceCapabilityAtom From(const DeviceCapability& capability, bool is_playback,
                                      int32_t duration_second);
  std::string ToString() const override;
  std::vector<metric::VendorAtom> GetStatsdVendorAtoms() const override;
};

// Connections and disconnections with their results; the capabilities of
// the first `max_device_records` distinct devices; the last `max_events`.
class UsbConnectionLogger : public utils::Dumpable {
 public:
  // What is remembered of one device. A direction stays empty until an interface of that direction
  // has been logged.
  struct UsbCapabilityDetails {
    std::string raw_capability;
    std::optional<DeviceCapability> playback;
    std::optional<DeviceCapability> capture;
  };

  UsbConnectionLogger(size_t max_device_records, size_t max_events, metric::AudioMetric& metric,
                      WallClock clock = {});

  void LogConnection(const std::string& name, const DeviceCapability& capability,
                     const std::string& raw_capability, ConnectionState state);
  // For results that come without a capability; it adds an event but starts no connection time.
  void LogConnection(ConnectionState state);
  void LogDisconnection(const std::string& name, const DeviceCapability& capability,
                        DisconnectionState state);
  void LogDisconnection(DisconnectionState state);

  void Dump(const utils::DumpsysInfo& info) override;

 private:
  struct ConnectionEvent {
    std::chrono::system_clock::time_point time;
    std::string usb_id;
    // Kept as an atom so that the dump shows the same text the atom gives the metric.
    UsbConnectionStateAtom atom;
    bool is_playback;
  };

  std::chrono::system_clock::time_point Now() const;
  void AddEvent(std::string usb_id, UsbConnectionStateAtom atom, bool is_playback);

  const size_t max_device_records_;
  const size_t max_events_;
  // Not owned; the metric has to outlive the logger.
  metric::AudioMetric& metric_;
  // May be empty, in which case the system clock is read.
  WallClock clock_;
  // Keyed by usb_id, and kept after the device is disconnected so that the dump can list earlier
  // devices.
  std::unordered_map<std::string, UsbCapabilityDetails> device_records_;
  // Keyed by interface name; an entry exists from the logged connection until the logged
  // disconnection.
  std::unordered_map<std::string, std::chrono::system_clock::time_point> connection_times_;
  // Oldest event in front, which is also the order of the dump.
  std::deque<ConnectionEvent> events_;
};

// How long interfaces were served by direct PCM polling.
class DirectUsbAccessLogger {
 public:
  DirectUsbAccessLogger(int64_t threshold_seconds, metric::AudioMetric& metric,
                        WallClock clock = {});
  void RecordDirectUsbAccessStart(const std::string& name);
  void RecordDirectUsbAccessEnd(const std::string& name);

 private:
  // Holds the interfaces whose access has started and not yet ended, by name.
  std::unordered_map<std::string, std::chrono::system_clock::time_point> start_times_;
  const int64_t threshold_seconds_;
  metric::AudioMetric& metric_;
  WallClock clock_;
};

// How long an applied configuration stayed enabled.
class ConfigLogger {
 public:
  ConfigLogger(int64_t threshold_seconds, metric::AudioMetric& metric, WallClock clock = {});
  void LogUsbConfig(const std::string& name, bool is_playback, bool has_hifi, int32_t sample_rate,
                    int32_t channel_count, PcmType pcm_type);
  void LogEnable(const std::string& name);
  void LogDisable(const std::string& name);

 private:
  // The configuration as it was first logged, held until a long enough use has been written.
  struct Entry {
    bool is_playback;
    bool has_hifi;
    int32_t sample_rate;
    int32_t channel_count;
    PcmType pcm_type;
    // Empty until the first LogEnable; LogDisable does nothing while it is unset.
    std::optional<std::chrono::system_clock::time_point> enable_time;
  };

  const int64_t threshold_seconds_;
  metric::AudioMetric& metric_;
  WallClock clock_;
  std::unordered_map<std::string, Entry> configs_;
};

// Owns the three loggers and builds them with the limits below.
class LogCollecter : public utils::Dumpable {
 public:
  // Bounds on the memory used for the dump; the metric still receives each event beyond them.
  static constexpr size_t kMaxDeviceRecords = 2;
  static constexpr size_t kMaxEvents = 50;
  // Both thresholds are in seconds and inclusive: access of exactly 10 s is written.
  static constexpr int64_t kDirectAccessThresholdSeconds = 10;
  static constexpr int64_t kConfigThresholdSeconds = 5;

  explicit LogCollecter(metric::AudioMetric& metric, WallClock clock = {});

  void Dump(const utils::DumpsysInfo& info) override;

  // The references point to members, so they are valid only as long as the collector lives.
  UsbConnectionLogger& connection_logger() { return connection_logger_; }
  DirectUsbAccessLogger& direct_access_logger() { return direct_access_logger_; }
  ConfigLogger& config_logger() { return config_logger_; }

 private:
  UsbConnectionLogger connection_logger_;
  DirectUsbAccessLogger direct_access_logger_;
  ConfigLogger config_logger_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb::log_collector
