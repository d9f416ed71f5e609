#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace android::hardware::bluetooth::conf {

// The legacy stack's device switches from "/vendor/etc/bluetooth/bt_vendor.conf"
// and its overlay. The process instance (Get()) is filled once, on first use
// before any other thread exists, and only read afterwards; no lock.
struct Config {
  bool FastDownloadDisable = false;
  bool SarBackOffHighResolution = false;
  bool SarBleNonConnection = false;
  int32_t BigHammerBtRegOnDelay = 100;
  std::string UartPort = "/dev/ttySAC16";
  bool AccelBtDisable = false;
  bool ThreadDispatcherEnabled = false;
  bool UktPowerPinCtrlCheckEnable = false;
  std::vector<int32_t> UserialTypePriority = {1};
  std::vector<std::string> HwStageDoesNotCtrlPowerPinFromUkt;
  std::vector<std::string> HwStageWithOldChipFwNoLongerSupport;
  std::vector<std::string> BtOffloadCap;
  std::string BtOffloadTrunkGroup;
  std::string CsCalibrationTableName;
  int32_t UserialTypeFallback = 1;
  int32_t MaxOzfRecoveryTimeInSeconds = 15;
  int32_t MinOzfDisconnectionIntervalInSeconds = 3600;
  bool is_user_debug_or_eng_build = false;
  bool ApmUartSkipSuspend = false;
  bool BqrEnergyReportLogging = false;
  bool BtHalRecoveryByRestart = false;
  bool SkipUnimplementedPacket = false;
  bool SilentRecoverUnimplementedPacket = false;
  uint32_t KernelRxWakelockTimeInMilliseconds = 0;

  static constexpr char kConfigPath[] = "/vendor/etc/bluetooth/bt_vendor.conf";
  static constexpr char kOverlayPath[] = "/vendor/etc/bluetooth/bt_vendor_overlay.conf";

  // The process instance: defaults, the build flag, then both files.
  static Config& Get();

  // Reads the build type, then the file and its overlay (later values win).
  void Startup();
  // Reads one file into this instance; a missing file leaves the values.
  void LoadConfig(const char* path);
  // Items between "-" separators; `text` is cut in place.
  static std::vector<std::string> Split(char* text);

  std::vector<int32_t> GetUserialTypePriority() const;
  bool IsAcceleratedBtOnSupported() const;
  bool IsThreadDispatcherEnabled() const;
  bool IsZBuildDevice() const;

 private:
  void StoreConfigValue(const char* key, const char* value);
};

}  // namespace android::hardware::bluetooth::conf
