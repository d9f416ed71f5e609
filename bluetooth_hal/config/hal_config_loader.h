/*
 * Splits the HAL settings into an interface for callers and an implementation that holds the
 * values. The inline getters return members directly, while those defined elsewhere consult system
 * properties or work out their answer. Loading writes the members in place, so a reference
 * obtained from a getter shows the effect of later loads too. An implementation constructed
 * directly, without GetLoader(), stays on its defaults until one of the load calls succeeds.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth_hal/hal_packet/transport_type.h"

namespace bluetooth_hal::config {

inline constexpr char kHalConfigPath[] = "/vendor/etc/bluetooth/hal_config.json";

// Device-specific switches of the Bluetooth HAL from hal_config.json, each
// with a compiled-in default that holds when the file or the field is absent.
// Process-wide (GetLoader(), loaded once from kHalConfigPath at creation).
// Loads overlay values on the current ones and are expected at start-up;
// getters take no lock and may be called from any thread. Property-based
// answers are read on every call through AndroidBaseWrapper.
class HalConfigLoader {
 public:
  // Blocks while another thread is performing the first load. The loader keeps ownership of the
  // returned object.
  static HalConfigLoader& GetLoader();

  virtual ~HalConfigLoader() = default;

  // False when the file at kHalConfigPath is unreadable or malformed; GetLoader() drops this
  // result and goes on with the defaults.
  virtual bool LoadConfig() = 0;
  // False (values unchanged) when the file cannot be read or parsed.
  virtual bool LoadConfigFromFile(std::string_view path) = 0;
  // Takes the JSON text itself. Successive calls add up: a field missing from the second text
  // keeps its value from the first. A success may also write the event-mask and LDAC properties.
  virtual bool LoadConfigFromString(std::string_view content) = 0;
  // Multi-line text for logs, with booleans as 0 or 1. It covers live property answers as well as
  // loaded values.
  virtual std::string DumpConfigToString() = 0;

  virtual bool IsFastDownloadEnabled() = 0;
  virtual bool IsSarBackoffHighResolutionEnabled() = 0;
  virtual int GetBtRegOnDelayMs() = 0;
  // Refers to the loader's own string; copy it if it must survive a later load unchanged.
  virtual const std::string& GetBtUartDevicePort() = 0;
  // The configured order, or only the fallback type while fallback is on.
  virtual const std::vector<transport::TransportType>& GetTransportTypePriority() = 0;
  virtual bool IsAcceleratedBtOnSupported() = 0;
  virtual bool IsThreadDispatcherEnabled() = 0;
  virtual bool IsBtPowerControlledByLpp() = 0;
  virtual const std::vector<std::string>& GetHwStagesWithoutLppControlBtPowerPin() = 0;
  virtual const std::vector<std::string>& GetUnsupportedHwStages() = 0;
  virtual int GetVendorTransportCrashIntervalSec() = 0;
  virtual bool IsHpUartSkipSuspendSupported() = 0;
  virtual bool IsEnergyControllerLoggingSupported() = 0;
  virtual bool IsBtHalRestartRecoverySupported() = 0;
  virtual bool IsBleNonConnectionSarEnabled() = 0;
  virtual int GetKernelRxWakelockTimeMilliseconds() = 0;
  virtual bool IsLowPowerModeSupported() = 0;
  // Reports the switch only: true does not mean that a fallback applies, because the fallback type
  // may be kUnknown.
  virtual bool IsTranportFallbackEnabled() = 0;
  virtual bool IsBtSnoopLogFullModeOn() = 0;
  virtual int GetUartBaudRate(transport::TransportType type) = 0;
  virtual bool IsUserDebugOrEngBuild() = 0;
  virtual const std::string& GetLpmEnableProcNode() = 0;
  virtual const std::string& GetLpmWakingProcNode() = 0;
  virtual const std::string& GetLpmWakelockCtrlProcNode() = 0;
  virtual const std::string& GetRfkillFolderPrefix() = 0;
  virtual const std::string& GetRfkillTypeBluetooth() = 0;
  virtual bool IsEnhancedPacketValidationSupported() = 0;
};

class HalConfigLoaderImpl : public HalConfigLoader {
 public:
  // Sets every default and caches the build type; loads nothing.
  HalConfigLoaderImpl();

  bool LoadConfig() override;
  bool LoadConfigFromFile(std::string_view path) override;
  bool LoadConfigFromString(std::string_view content) override;
  std::string DumpConfigToString() override;

  bool IsFastDownloadEnabled() override { return fast_download_enabled_; }
  bool IsSarBackoffHighResolutionEnabled() override {
    return sar_backoff_high_resolution_enabled_;
  }
  int GetBtRegOnDelayMs() override { return reg_on_delay_ms_; }
  const std::string& GetBtUartDevicePort() override { return uart_device_port_; }
  const std::vector<transport::TransportType>& GetTransportTypePriority() override;
  bool IsAcceleratedBtOnSupported() override { return accelerated_bt_on_enabled_; }
  bool IsThreadDispatcherEnabled() override { return thread_dispatcher_enabled_; }
  bool IsBtPowerControlledByLpp() override { return bt_power_controlled_by_lpp_; }
  const std::vector<std::string>& GetHwStagesWithoutLppControlBtPowerPin() override {
    return hw_stages_without_lpp_control_bt_power_pin_;
  }
  const std::vector<std::string>& GetUnsupportedHwStages() override {
    return unsupported_hw_stages_;
  }
  int GetVendorTransportCrashIntervalSec() override {
    return vendor_transport_crash_interval_sec_;
  }
  bool IsHpUartSkipSuspendSupported() override { return hp_uart_skip_suspend_enabled_; }
  bool IsEnergyControllerLoggingSupported() override {
    return energy_controller_logging_enabled_;
  }
  bool IsBtHalRestartRecoverySupported() override { return self_restart_recovery_enabled_; }
  bool IsBleNonConnectionSarEnabled() override { return ble_non_connection_sar_enabled_; }
  int GetKernelRxWakelockTimeMilliseconds() override { return kernel_rx_wakelock_time_ms_; }
  bool IsLowPowerModeSupported() override { return low_power_mode_enabled_; }
  bool IsTranportFallbackEnabled() override;
  bool IsBtSnoopLogFullModeOn() override;
  int GetUartBaudRate(transport::TransportType type) override;
  bool IsUserDebugOrEngBuild() override;
  const std::string& GetLpmEnableProcNode() override { return lpm_enable_proc_node_; }
  const std::string& GetLpmWakingProcNode() override { return lpm_waking_proc_node_; }
  const std::string& GetLpmWakelockCtrlProcNode() override {
    return lpm_wakelock_ctrl_proc_node_;
  }
  const std::string& GetRfkillFolderPrefix() override { return rfkill_folder_prefix_; }
  const std::string& GetRfkillTypeBluetooth() override { return rfkill_type_bluetooth_; }
  bool IsEnhancedPacketValidationSupported() override {
    return enhanced_packet_validation_supported_;
  }

 private:
  // The event mask and the LDAC mode have no member here: their values go to system properties, so
  // getters and the dump do not show them.
  void UpdateBqrEventMask(const std::string& mask);
  void UpdateLdacQualityMode(const std::string& mode);

  // The switches start off, so a feature is reported as enabled only after a load sets its field
  // to true.
  bool fast_download_enabled_ = false;
  bool sar_backoff_high_resolution_enabled_ = false;
  bool accelerated_bt_on_enabled_ = false;
  bool thread_dispatcher_enabled_ = false;
  bool bt_power_controlled_by_lpp_ = false;
  bool hp_uart_skip_suspend_enabled_ = false;
  bool energy_controller_logging_enabled_ = false;
  bool self_restart_recovery_enabled_ = false;
  bool ble_non_connection_sar_enabled_ = false;
  bool low_power_mode_enabled_ = false;
  bool enhanced_packet_validation_supported_ = false;
  // Milliseconds. An explicit 0 in the JSON replaces this default; only an absent field keeps it.
  int32_t reg_on_delay_ms_ = 100;
  int32_t vendor_transport_crash_interval_sec_ = 225;
  int32_t kernel_rx_wakelock_time_ms_ = 0;
  // Takes effect only while the fallback property is on. kUnknown, stored for an out-of-range JSON
  // value, disables the fallback whatever the property says.
  transport::TransportType transport_fallback_type_ = transport::TransportType::kUartH4;
  std::string uart_device_port_ = "/dev/ttySAC16";
  std::string lpm_enable_proc_node_ = "/proc/bluetooth/sleep/lpm";
  std::string lpm_waking_proc_node_ = "/proc/bluetooth/sleep/btwrite";
  std::string lpm_wakelock_ctrl_proc_node_ = "/proc/bluetooth/sleep/wakelock_ctrl";
  // A prefix and not a full path: Linux numbers the entries, as in /sys/class/rfkill/rfkill0.
  std::string rfkill_folder_prefix_ = "/sys/class/rfkill/rfkill";
  std::string rfkill_type_bluetooth_ = "bluetooth";
  // An empty JSON list does not clear this, so the configured order always has at least one entry.
  std::vector<transport::TransportType> transport_type_priority_ = {
      transport::TransportType::kUartH4};
  // Backs the reference that GetTransportTypePriority() returns in fallback mode. Empty until that
  // first happens, then it holds one entry.
  std::vector<transport::TransportType> fallback_priority_;
  std::vector<std::string> hw_stages_without_lpp_control_bt_power_pin_;
  std::vector<std::string> unsupported_hw_stages_;
  // The constructor overwrites this with the build type found at that moment; loads do not refresh
  // it.
  bool is_user_debug_or_eng_build_ = false;
};

}  // namespace bluetooth_hal::config
