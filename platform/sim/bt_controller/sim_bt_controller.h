#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/sim/bt_controller/hci_builders.h"

namespace platform::sim {

// A Bluetooth controller speaking H4 on a pseudo-terminal. The terminal side
// is linked at a device path under the path root ("/dev/ttySAC16" by
// default), so the HAL opens it like a UART. Every command gets a Command
// Complete unless a script says otherwise: after bring-up it answers the
// commands a stack sends to a Bluetooth 5.3 phone controller with the data
// of phone_controller_profile.h (a wrong parameter length gets status 0x12,
// an unknown opcode 0x01). Local loopback (Write Loopback Mode 1) reports
// one ACL and one SCO handle with Connection Complete, returns every later
// command but the few the Core specification exempts as a Loopback Command
// event and echoes ACL and SCO data; leaving it disconnects both handles.
// Data packets are recorded. Bring-up commands change its state: Write RAM
// fills patch RAM, Launch RAM starts the patch (and drops the line back to
// 115200), Update Baud Rate switches the line after its reply, Write BD
// address and Set Sleep Mode are kept. With the line-speed check on, a
// packet sent while the host's speed differs from the controller's is
// garbled: counted, not answered. Thread-safe; one reader thread answers in
// arrival order.
//   controller.Expect(opcode::kReset).Reply(CommandStatus(opcode::kReset, 0));
//   controller.Expect(opcode::kWriteRam).NoReply();
class SimBtController {
 public:
  // One scripted answer, used by the next command with its opcode.
  class Expectation {
   public:
    Expectation& Reply(Packet packet);  // replaces the default reply; may be called again to add
    Expectation& Delay(std::chrono::milliseconds delay);
    Expectation& NoReply();

   private:
    friend class SimBtController;
    std::mutex* mutex_ = nullptr;  // the controller's: scripts are read by its reader
    std::vector<Packet> replies_;
    bool custom_ = false;
    std::chrono::milliseconds delay_{0};
  };

  explicit SimBtController(std::string_view device_path = "/dev/ttySAC16");
  ~SimBtController();
  SimBtController(const SimBtController&) = delete;
  SimBtController& operator=(const SimBtController&) = delete;

  // False when the pseudo-terminal or the link could not be made.
  bool ok() const { return ok_; }
  const std::string& terminal_path() const { return terminal_path_; }

  Expectation& Expect(uint16_t opcode);
  // Bytes to the host as they stand (packets, garbage).
  void SendToHost(const Bytes& bytes);
  // Drops partial input, forgets scripts and reports a hardware error.
  void SimulateReset();
  // Closes the controller's side of the line, as a peer that goes away: the
  // host then reads end of file. Nothing is read or answered afterwards.
  void Disconnect();

  // Everything the host sent, one packet each, in order.
  std::vector<Packet> Received();
  std::vector<uint16_t> ReceivedOpcodes();
  bool WaitForReceived(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The speed the host last set on its side of the line.
  uint32_t HostBaudRate();

  // Controller state built by the bring-up commands.
  void SetChipId(uint8_t chip_id);
  // Power off and on (what the HAL's rfkill switch does): input in flight and
  // a partly received packet are dropped, the line drops back to 115200, the
  // patch, loopback and event masks are gone (recorded packets, patch bytes
  // and counts are kept for the tests).
  void PowerCycle();
  void SetLineSpeedCheck(bool enabled);
  uint32_t ControllerBaudRate();
  // Data bytes of every Write RAM, in order (addresses dropped).
  Bytes PatchRam();
  int LaunchCount();
  // True between a Set Download Config that enables fast download and Launch RAM.
  bool FastDownload();
  // Six bytes, least significant first; empty until written.
  Bytes BdAddress();
  Bytes SleepModeParameters();
  int GarbledPackets();
  // Replies written while more host bytes were already waiting: a host that
  // keeps one command in flight never leaves any.
  int OverlappingCommands();
  // The name Read Local Name returns.
  static constexpr char kLocalName[] = "Zorbel BT sim";
  uint8_t LoopbackMode();
  Bytes EventMask();
  Bytes LeEventMask();

  // The handles local loopback reports.
  static constexpr uint16_t kLoopbackAclHandle = 0x0001;
  static constexpr uint16_t kLoopbackScoHandle = 0x0002;

 private:
  void StopReader();
  void ReaderLoop();
  void HandleBytes(const uint8_t* data, size_t size) REQUIRES(input_mutex_);
  void HandlePacket(const Packet& packet);
  Packet DefaultReply(uint16_t opcode);
  // State changes that go before the reply to `packet`; the events that
  // follow the reply are added to `after`.
  void ApplyCommand(const Packet& packet, std::vector<Packet>* after);
  // In local loopback: whether `opcode` is looped back instead of answered.
  bool LoopsBack(uint16_t opcode);
  void ResetStandardState() REQUIRES(mutex_);

  bool ok_ = false;
  std::string terminal_path_;
  std::string link_path_;
  android::base::unique_fd master_;
  android::base::unique_fd slave_;  // keeps the line up while the HAL has it closed
  android::base::unique_fd stop_;
  std::mutex write_mutex_;
  std::mutex mutex_;
  std::condition_variable received_cv_;
  std::map<uint16_t, std::deque<Expectation>> script_ GUARDED_BY(mutex_);
  std::vector<Packet> received_ GUARDED_BY(mutex_);
  uint8_t chip_id_ GUARDED_BY(mutex_) = 196;
  bool line_speed_check_ GUARDED_BY(mutex_) = false;
  uint32_t controller_rate_ GUARDED_BY(mutex_) = 115200;
  Bytes patch_ram_ GUARDED_BY(mutex_);
  int launch_count_ GUARDED_BY(mutex_) = 0;
  // Set by Set Download Config (00 01) until Launch RAM or a power cycle.
  bool fast_download_ GUARDED_BY(mutex_) = false;
  Bytes bd_address_ GUARDED_BY(mutex_);
  Bytes sleep_mode_ GUARDED_BY(mutex_);
  int garbled_ GUARDED_BY(mutex_) = 0;
  int overlapping_ GUARDED_BY(mutex_) = 0;
  // Unhandled bytes of the current read (reader thread only).
  size_t unread_in_buffer_ = 0;
  uint8_t loopback_mode_ GUARDED_BY(mutex_) = 0;
  Bytes event_mask_ GUARDED_BY(mutex_);
  Bytes le_event_mask_ GUARDED_BY(mutex_);
  // Held by the reader while it reads and handles input, and by PowerCycle.
  std::mutex input_mutex_;
  Packet partial_ GUARDED_BY(input_mutex_);
  std::thread reader_;
};

}  // namespace platform::sim
