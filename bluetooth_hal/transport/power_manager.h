#pragma once

#include <string>

namespace bluetooth_hal::transport {

// The controller's power switch (rfkill) and the kernel's low-power-mode
// nodes, with paths from the HAL configuration. Not thread-safe: the owning
// transport serialises calls (its LPM mutex).
class PowerManager {
 public:
  virtual ~PowerManager();

  // Switches the Bluetooth rfkill on or off; true when no rfkill of the
  // configured type exists (power is not ours to control).
  virtual bool PowerControl(bool on);
  virtual bool SetupLowPowerMode();
  virtual void TeardownLowPowerMode();
  virtual bool ResumeFromLowPowerMode();
  virtual bool SuspendToLowPowerMode();
  virtual bool IsLowPowerModeSetupCompleted() const { return lpm_waking_fd_ >= 0; }
  virtual bool ConfigRxWakelockTime(int ms);

 protected:
  int lpm_waking_fd_ = -1;

 private:
  std::string GetRfkillStatePath();
};

}  // namespace bluetooth_hal::transport
