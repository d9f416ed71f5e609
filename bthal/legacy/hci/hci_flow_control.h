#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace android::hardware::bluetooth::hci {

using PacketCallback = std::function<void(const std::vector<uint8_t>&)>;

// Observes or consumes HCI events on their way to the stack. Event bytes
// begin at the event code (no H4 type byte). Both callbacks run on the
// transport's receive thread with the flow-control mutex held: they must not
// send or register.
class HciEventWatcher {
 public:
  HciEventWatcher(std::string name, uint8_t event_code, uint16_t opcode, bool post, bool log)
      : name(std::move(name)), event_code(event_code), opcode(opcode), post(post), log(log) {}
  virtual ~HciEventWatcher() = default;
  // True when the watcher consumed the event.
  virtual bool OnEventReceive(const std::vector<uint8_t>& event) = 0;
  virtual void OnEventPost(const std::vector<uint8_t>& event) = 0;

  const std::string name;
  const uint8_t event_code;
  const uint16_t opcode;  // Command Complete / Status only; 0 matches all
  const bool post;
  const bool log;
};

// The legacy stack's single gateway to the controller: at most one HCI
// command in flight (the rest queue until the controller acknowledges the
// one sent), commands that expect no acknowledgement, and event watchers.
// One process-wide mutex serialises every send, every registration and the
// event path; the stack's event callback runs without it.
class HciFlowControl {
 public:
  HciFlowControl(PacketCallback event_cb, PacketCallback acl_cb, PacketCallback sco_cb,
                 PacketCallback iso_cb, PacketCallback thread_cb);
  ~HciFlowControl();
  HciFlowControl(const HciFlowControl&) = delete;
  HciFlowControl& operator=(const HciFlowControl&) = delete;

  // `data` follows the H4 type byte. Commands queue; returns the bytes
  // accepted, 0 when halted or data is null.
  size_t Send(uint8_t type, const uint8_t* data, size_t length);
  size_t SendNoAck(uint8_t type, const uint8_t* data, size_t length);
  // Consecutive H4 command packets in one transfer, or one by one when the
  // transport refuses batches.
  size_t SendBatch(const uint8_t* data, size_t length);

  void RegisterEventWatcher(HciEventWatcher* watcher);
  void UnregisterEventWatcher(HciEventWatcher* watcher);
  void Halt();
  // Called with the mutex held, just before a queued command is written.
  void SetBusy();
  bool IsBusy() const { return busy_; }

  // The wrapped event callback (the receive thread's entry).
  void OnEvent(const std::vector<uint8_t>& event);

 private:
  struct Entry {
    std::vector<uint8_t> bytes;
    bool sent = false;
  };

  static bool Matches(const HciEventWatcher& watcher, uint8_t code, uint16_t opcode);
  bool HciEventPreProcess(const std::vector<uint8_t>& event);
  void HciEventPostProcess(const std::vector<uint8_t>& event);

  static std::mutex mutex_;
  static std::atomic<bool> halted_;

  PacketCallback event_cb_;
  std::deque<Entry> tx_queue_ GUARDED_BY(mutex_);
  std::vector<HciEventWatcher*> receive_watchers_ GUARDED_BY(mutex_);
  std::vector<HciEventWatcher*> post_watchers_ GUARDED_BY(mutex_);
  bool batch_fallback_ = false;
  std::atomic<bool> busy_{false};
};

// The opcode an event carries (Command Complete, Command Status, Loopback
// Command), 0 for other events. A too-short event is reported as error 0x82.
uint16_t hci_event_extract_command_opcode(const std::vector<uint8_t>& event);

// Bytes as "%02x" groups separated by single spaces.
std::string BufferToHexString(const uint8_t* data, size_t length);
std::string BufferToHexString(const std::vector<uint8_t>& bytes);

}  // namespace android::hardware::bluetooth::hci
