#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "bluetooth_hal/transport/data_processor.h"
#include "bluetooth_hal/transport/power_manager.h"
#include "bluetooth_hal/transport/transport_interface.h"
#include "bluetooth_hal/transport/uart_manager.h"
#include "bluetooth_hal/util/timer_manager.h"

namespace bluetooth_hal::transport {

// The framework's UART H4 transport: powers the controller through rfkill,
// opens the UART, reads H4 on the data processor's thread, follows the HAL
// state with the UART speed and low-power mode. Initialize/Cleanup come from
// the router; Send runs on the TX worker; the idle timer on the timer thread.
class TransportUartH4 : public TransportInterface,
                        public virtual Subscriber,
                        public virtual UartManager,
                        public virtual PowerManager {
 public:
  static constexpr std::chrono::milliseconds kDefaultIdleTime{500};

  explicit TransportUartH4(std::chrono::milliseconds idle_time = kDefaultIdleTime,
                           util::TimerManager& timers = util::TimerManager::GetManager());
  ~TransportUartH4() override;

  bool Initialize(TransportInterfaceCallback* callback) override;
  void Cleanup() override;
  bool IsTransportActive() const override { return uart_fd_ >= 0; }
  bool Send(const hci::HalPacket& packet) override;
  TransportType GetInstanceTransportType() const override { return TransportType::kUartH4; }

  virtual bool ResumeFromLowPowerMode() override;
  virtual bool SuspendToLowPowerMode() override;
  virtual bool IsLowPowerModeSetupCompleted() const override;
  void NotifyHalStateChange(HalState state) override;
  virtual bool SetupLowPowerMode() override;
  virtual void TeardownLowPowerMode() override;

 private:
  void SetBaudRateForState(uart::BaudRate rate, HalState state);
  // The idle timer ran out: suspends unless a later send restarted the idle
  // time (Cancel() cannot stop a callback already taken off the timer list).
  void OnIdle(uint64_t generation);

  // What the idle timer's callback reaches; outlives the transport, since a
  // callback already taken off the timer list is not stopped by Cancel().
  struct IdleTarget {
    explicit IdleTarget(TransportUartH4* owner) : transport(owner) {}
    std::mutex mutex;
    TransportUartH4* transport GUARDED_BY(mutex);
  };

  const std::chrono::milliseconds idle_time_;
  const std::shared_ptr<IdleTarget> idle_target_ = std::make_shared<IdleTarget>(this);
  TransportInterfaceCallback* callback_ = nullptr;
  std::unique_ptr<DataProcessor> data_processor_;
  mutable std::recursive_mutex lpm_mutex_;
  util::Timer idle_timer_;
  bool resumed_ GUARDED_BY(lpm_mutex_) = false;
  // Counts the sends that (re)started the idle time; an expiry suspends only
  // when no send came after its schedule and none is under way.
  uint64_t idle_generation_ GUARDED_BY(lpm_mutex_) = 0;
  int sends_in_flight_ GUARDED_BY(lpm_mutex_) = 0;
  bool transport_wakelock_enabled_ = true;
};

}  // namespace bluetooth_hal::transport
