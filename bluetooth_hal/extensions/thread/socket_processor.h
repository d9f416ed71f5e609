#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth_hal/hal_packet/hal_packet.h"

namespace bluetooth_hal::thread {

enum class SocketMode : int32_t {
  kSockModeStream = 1,     // 0x40, 16-bit little-endian length, payload
  kSockModeSeqPacket = 5,  // one payload per datagram
};

enum class SocketDirection : int32_t { kSend = 0, kReceive = 1 };

using PayloadCallback = std::function<void(const hci::HalPacket&)>;

// The Thread radio socket: one listening Unix socket, at most one client,
// and the framing of its payloads. One per process (Initialize/GetProcessor).
// Send runs on the HCI receive path and never blocks: a client that does not
// read loses frames. Recv runs on the daemon thread and never waits for bytes
// that have not arrived. Only a client whose credentials match the allowed
// uid or gid is accepted.
class SocketProcessor {
 public:
  static void Initialize(const std::string& socket_path,
                         std::optional<PayloadCallback> hal_packet_cb);
  static void Cleanup();
  static SocketProcessor* GetProcessor();

  virtual ~SocketProcessor() = default;

  virtual bool Send(const std::vector<uint8_t>& data) = 0;
  virtual bool Recv() = 0;
  virtual bool OpenServer() = 0;
  virtual void CloseServer() = 0;
  virtual void CloseClient() = 0;
  virtual int AcceptClient() = 0;
  virtual void SetServerSocket(int fd) = 0;
  virtual void SetClientSocket(int fd) = 0;
  virtual void SetSocketMode(SocketMode mode) = 0;
  virtual int GetServerSocket() = 0;
  virtual int GetClientSocket() = 0;
  virtual bool IsSocketFileExisted() = 0;
  virtual int OpenSocketFileMonitor() = 0;
  virtual void CloseSocketFileMonitor() = 0;
  virtual int GetSocketFileMonitor() = 0;
  // The peer credentials a client must have (uid or gid).
  virtual void SetAllowedPeer(uid_t uid, gid_t gid) = 0;
};

}  // namespace bluetooth_hal::thread
