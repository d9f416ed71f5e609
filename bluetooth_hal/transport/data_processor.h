#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "bluetooth_hal/transport/hci_packetizer.h"
#include "bluetooth_hal/util/fd_watcher.h"

namespace bluetooth_hal::transport {

// Reads H4 from one UART descriptor on the watcher's thread, cuts it into
// packets and hands each to the callback there; writes outgoing bytes on the
// caller's thread. Does not own the descriptor but makes it non-blocking, so
// a read never outlasts the readiness select() saw, and a write that finds
// the output full waits for room. Unparseable data or a read error ends the
// process (the service restarts). End of file or a hung-up line (EIO: the
// peer went away) ends reading once: the descriptor is no longer watched and
// `on_closed` runs on the watcher's thread.
class DataProcessor {
 public:
  using ClosedCallback = std::function<void()>;

  DataProcessor(int fd, HciPacketizer::PacketReadyCallback on_packet_ready,
                ConnectionTracker* connections = nullptr, ClosedCallback on_closed = nullptr);
  ~DataProcessor();
  DataProcessor(const DataProcessor&) = delete;
  DataProcessor& operator=(const DataProcessor&) = delete;

  void StartProcessing();
  // Writes every byte unless the descriptor fails; returns the count written.
  size_t Send(std::span<const uint8_t> data);

 private:
  void Recv(int fd);
  // Whether the output buffer has no room right now.
  bool OutputFull() const;
  // Waits for room in the output buffer (or an error the next write sees).
  void WaitUntilWritable() const;

  const int fd_;
  const ClosedCallback on_closed_;
  HciPacketizer packetizer_;
  util::FdWatcher watcher_;
};

}  // namespace bluetooth_hal::transport
