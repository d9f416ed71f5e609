#pragma once

#include <cstdint>

namespace bluetooth_hal::uart {

// UART speed in bits per second: 115200, 3000000 or 4000000.
using BaudRate = uint32_t;

}  // namespace bluetooth_hal::uart

namespace bluetooth_hal::transport {

// The UART device node (path from the HAL configuration). Not thread-safe:
// its owner serialises open, close and speed changes.
class UartManager {
 public:
  virtual ~UartManager();

  // Opens the port and puts it in raw mode with hardware flow control at
  // 115200. A port that cannot be configured is closed again: false.
  virtual bool Open();
  virtual void Close();
  virtual bool SetUartSkipSuspend(bool enable);
  virtual void UpdateBaudRate(uart::BaudRate rate) const;
  virtual int GetFd() { return uart_fd_; }

 protected:
  int uart_fd_ = -1;
};

}  // namespace bluetooth_hal::transport
