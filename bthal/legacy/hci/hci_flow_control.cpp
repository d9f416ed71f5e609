// Carries HCI packets between the stack and the transport behind shim, and paces the commands. A
// command joins tx_queue_ and is written at once only if it is alone there; otherwise
// HciEventPostProcess writes it later, once events have acknowledged the head and granted credits.
// An incoming event goes through OnEvent to the receive watchers, to the stack's callback unless a
// watcher consumed it, then to the post watchers and the queue. Writing a queued command leads
// back through shim into SetBusy, which marks the head as sent. After Halt, sends and
// registrations are refused until a new object is constructed.
#define LOG_TAG "bthal.flowcontrol"

#include "bthal/legacy/hci/hci_flow_control.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

#include <algorithm>

#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/debug/vnd_snoop_logger.h"
#include "bthal/legacy/hci/btbcm_protocol.h"
#include "bthal/legacy/hci/shim.h"

namespace android::hardware::bluetooth::hci {
namespace {

using android::base::StringPrintf;
using V1_1::velkhost::VndSnoopLogger;
using V1_1::velkhost::debug::DebugCentral;

constexpr uint8_t kCommandComplete = 0x0E;
constexpr uint8_t kCommandStatus = 0x0F;
constexpr uint8_t kLoopbackCommand = 0x19;

// How many commands the event lets the host send: byte 2 of Command Complete, byte 3 of Command
// Status, whose status byte comes first. A Loopback Command event counts as 1. Other events, and
// those too short to hold the count, give 0 and so release nothing from the queue.
uint8_t Credits(const std::vector<uint8_t>& event) {
  switch (event[0]) {
    case kCommandComplete:
      return event.size() > 2 ? event[2] : 0;
    case kCommandStatus:
      return event.size() > 3 ? event[3] : 0;
    case kLoopbackCommand:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

std::mutex HciFlowControl::mutex_;
std::atomic<bool> HciFlowControl::halted_{false};

std::string BufferToHexString(const uint8_t* data, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    if (i > 0) text += ' ';
    text += StringPrintf("%02x", data[i]);
  }
  return text;
}

std::string BufferToHexString(const std::vector<uint8_t>& bytes) {
  return BufferToHexString(bytes.data(), bytes.size());
}

uint16_t hci_event_extract_command_opcode(const std::vector<uint8_t>& event) {
  size_t offset = 0;
  if (event.empty()) return 0;
  // Offsets count from the event code, and the opcode is stored low byte first. For 0E 04 01 03 0C
  // 00 the offset is 3, so bytes 03 0C give opcode 0x0C03.
  switch (event[0]) {
    case kCommandComplete:
      offset = 3;
      break;
    case kCommandStatus:
      offset = 4;
      break;
    case kLoopbackCommand:
      offset = 2;
      break;
    default:
      return 0;
  }
  if (event.size() < offset + 2) {
    DebugCentral::Get().ReportBqrError(V1_1::velkhost::debug::kHostInvalidHciEvent,
                                       "Invalid HCI event: " + BufferToHexString(event));
  }
  return static_cast<uint16_t>(event[offset] | (event[offset + 1] << 8));
}

HciFlowControl::HciFlowControl(PacketCallback event_cb, PacketCallback acl_cb,
                               PacketCallback sco_cb, PacketCallback iso_cb,
                               PacketCallback thread_cb)
    : event_cb_(std::move(event_cb)) {
  // The flag is static and outlives each object, so a new one must clear the halt left by the
  // last. This comes before the callbacks are installed because events may arrive from then on,
  // and receive watchers are skipped while it is set.
  halted_ = false;
  // Only events are routed through this object; the other packet kinds go from the transport
  // straight to the stack's callbacks. The lambda holds a raw this, which is why the destructor
  // has to remove the callbacks.
  shim::InitializeCallback([this](const std::vector<uint8_t>& event) { OnEvent(event); },
                           std::move(acl_cb), std::move(sco_cb), std::move(iso_cb),
                           std::move(thread_cb));
}

HciFlowControl::~HciFlowControl() { shim::DeinitializeCallback(); }

size_t HciFlowControl::Send(uint8_t type, const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (halted_) {
    LOG(WARNING) << "Send: called after being halted!";
    return 0;
  }
  if (data == nullptr) {
    LOG(WARNING) << "Send: Null data pointer provided!";
    return 0;
  }
  if (type == 1) {
    tx_queue_.push_back(Entry{std::vector<uint8_t>(data, data + length), false});
    // The new entry is already counted, so a size of 2 means another command is ahead of it. The
    // full length is returned because the bytes are accepted, though not yet written.
    if (tx_queue_.size() >= 2) {
      LOG(DEBUG) << "Send: HCI CMD Frame <" << BufferToHexString(data, length) << "> enqueued";
      return length;
    }
    LOG(VERBOSE) << "Send: HCI Command <" << BufferToHexString(data, length) << "> sending...";
  }
  BtBcmProtocol::Get().LpmWakeUp();
  return shim::Send(type, data, length, type == 1);
}

// Bypasses the queue, so the command flag passed on is false: true would run SetBusy and mark an
// unrelated queue head as sent. The reply to such a command does not release a sent head with a
// different opcode.
size_t HciFlowControl::SendNoAck(uint8_t type, const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (halted_) {
    LOG(WARNING) << "SendNoAck: called after being halted!";
    return 0;
  }
  BtBcmProtocol::Get().LpmWakeUp();
  return shim::Send(type, data, length, false);
}

size_t HciFlowControl::SendBatch(const uint8_t* data, size_t length) {
  // The lock lives only inside this block. The fallback below calls SendNoAck, which takes the
  // same non-recursive mutex and would deadlock if it were still held.
  if (!batch_fallback_) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (halted_) {
      LOG(WARNING) << "SendBatch: called after being halted!";
      return 0;
    }
    BtBcmProtocol::Get().LpmWakeUp();
    const size_t sent = shim::SendBatch(data, length, false);
    if (sent != 0) return sent;
  }
  // Nothing resets this flag, so after one refused batch this object sends every later batch
  // packet by packet.
  batch_fallback_ = true;
  // Packet by packet: [type][opcode u16][length][parameters].
  for (size_t at = 0; at + 4 <= length;) {
    // The parameter length is the fourth byte, and 4 covers the type, opcode and length bytes. For
    // 01 03 0C 00 the packet is 4 bytes, of which SendNoAck gets type 1 and the 3 bytes that
    // follow.
    const size_t packet = static_cast<size_t>(data[at + 3]) + 4;
    if (at + packet > length) break;  // a torn last packet is not sent
    SendNoAck(data[at], data + at + 1, packet - 1);
    at += packet;
  }
  return length;
}

// Stores the bare pointer, so the watcher must stay alive until it is unregistered. Watchers are
// called in registration order, and one registered twice is called twice.
void HciFlowControl::RegisterEventWatcher(HciEventWatcher* watcher) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (halted_) {
    LOG(WARNING) << "RegisterEventWatcher: called after being halted!";
    return;
  }
  receive_watchers_.push_back(watcher);
  if (watcher->post) post_watchers_.push_back(watcher);
}

// Removes one entry per list, so a watcher registered twice needs two calls. Once halted it
// removes nothing; watchers must therefore leave before Halt.
void HciFlowControl::UnregisterEventWatcher(HciEventWatcher* watcher) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (halted_) {
    LOG(WARNING) << "UnregisterEventWatcher: called after being halted!";
    return;
  }
  for (auto* list : {&receive_watchers_, &post_watchers_}) {
    const auto it = std::find(list->begin(), list->end(), watcher);
    if (it != list->end()) list->erase(it);
  }
}

void HciFlowControl::Halt() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (halted_) {
    LOG(WARNING) << "Halt: called after being halted!";
    return;
  }
  halted_ = true;
}

// Takes no lock, since the sending path that leads here already holds the mutex.
void HciFlowControl::SetBusy() {
  if (tx_queue_.empty()) {
    LOG(WARNING) << "SetBusy: called with empty tx queue!";
    return;
  }
  tx_queue_.front().sent = true;
  busy_ = true;
}

bool HciFlowControl::Matches(const HciEventWatcher& watcher, uint8_t code, uint16_t opcode) {
  if (watcher.event_code != code) return false;
  // The mask folds 0x0E and 0x0F together, the two codes for which a watcher's opcode counts.
  // Events with other codes, Loopback Command included, match on the code alone.
  if ((code & 0xFE) != kCommandComplete) return true;
  return watcher.opcode == 0 || watcher.opcode == opcode;
}

void HciFlowControl::OnEvent(const std::vector<uint8_t>& received) {
  const std::vector<uint8_t> event = received;
  // Byte 1 counts the parameters after the two header bytes, so 0E 04 must be followed by exactly
  // 4 bytes, 6 in all.
  if (event.size() < 2 || static_cast<size_t>(event[1]) + 2 != event.size()) {
    DebugCentral::Get().ReportBqrError(
        V1_1::velkhost::debug::kHostInvalidHciEvent,
        "Invalid / un-reassembled HCI event: " + BufferToHexString(event));
  }
  // A consumed event never reaches the stack's callback, so it is captured for the snoop log here.
  // It still goes on to post-processing, because it may acknowledge the command in flight.
  if (HciEventPreProcess(event)) {
    VndSnoopLogger::GetInstance().Capture(event, VndSnoopLogger::kIncoming,
                                          VndSnoopLogger::kEvent);
    LOG(DEBUG) << "OnHciEventReady: HCI Event <" << BufferToHexString(event) << "> handled";
  } else if (event_cb_) {
    event_cb_(event);
  }
  HciEventPostProcess(event);
}

bool HciFlowControl::HciEventPreProcess(const std::vector<uint8_t>& event) {
  const uint8_t code = event[0];
  const uint16_t opcode = hci_event_extract_command_opcode(event);
  std::lock_guard<std::mutex> lock(mutex_);
  if (halted_) {
    LOG(WARNING) << "HciEventPreProcess: called after being halted!";
    return false;
  }
  bool consumed = false;
  for (HciEventWatcher* watcher : receive_watchers_) {
    if (!Matches(*watcher, code, opcode)) continue;
    // Each matching watcher is called even after an earlier one consumed the event; a single true
    // is enough to keep it from the stack.
    const bool handled = watcher->OnEventReceive(event);
    consumed = consumed || handled;
    if (watcher->log) {
      LOG(INFO) << "HciEventPreProcess: HCI Event " << StringPrintf("%#hx", code) << " Opcode "
                << StringPrintf("%#x", opcode) << " Length " << event.size()
                << (handled ? " handled by " : " unhandled by ") << watcher->name;
    }
    LOG(VERBOSE) << "HciEventPreProcess: HCI Event " << StringPrintf("%#hx", code) << " Opcode "
                 << StringPrintf("%#x ", opcode) << (handled ? "handled" : "unhandled") << " <"
                 << BufferToHexString(event) << ">";
  }
  return consumed;
}

void HciFlowControl::HciEventPostProcess(const std::vector<uint8_t>& event) {
  const uint8_t code = event[0];
  const uint16_t opcode = hci_event_extract_command_opcode(event);
  const uint8_t credits = Credits(event);
  LOG(VERBOSE) << "HciEventPostProcess: HCI Event " << StringPrintf("%#hx", code) << " Opcode "
               << StringPrintf("%#x", opcode) << " credits " << static_cast<int>(credits) << " <"
               << BufferToHexString(event) << ">";
  std::lock_guard<std::mutex> lock(mutex_);
  // Runs ahead of the halted check, so post watchers still see events after Halt, unlike receive
  // watchers.
  for (HciEventWatcher* watcher : post_watchers_) {
    if (Matches(*watcher, code, opcode)) watcher->OnEventPost(event);
  }
  if (halted_) {
    LOG(WARNING) << "HciEventPostProcess: called after being halted!";
    return;
  }
  if (tx_queue_.empty()) return;
  Entry* head = &tx_queue_.front();
  // A sent head leaves only on an event with its own opcode. An unsent head is one that was left
  // waiting for credits. Say A is in flight and B queued: if A completes with 0 credits, A is
  // popped and B waits; a later 0E 03 01 00 00 carries opcode 0 and 1 credit, and B is written.
  if (head->sent) {
    const uint16_t head_opcode =
        head->bytes.size() >= 2 ? static_cast<uint16_t>(head->bytes[0] | (head->bytes[1] << 8))
                                : 0;
    if (head_opcode != opcode) {
      // Opcode 0 comes from events that answer no particular command, so a mismatch there is
      // normal and not logged.
      if (opcode != 0) {
        LOG(WARNING) << "HciEventPostProcess: HCI CMD Frame and Event not matched <"
                     << BufferToHexString(head->bytes) << "> <" << BufferToHexString(event) << ">";
      }
      return;
    }
    LOG(VERBOSE) << "HciEventPostProcess: HCI CMD Frame <" << BufferToHexString(head->bytes)
                 << "> finished";
    busy_ = false;
    tx_queue_.pop_front();
    if (tx_queue_.empty()) return;
    head = &tx_queue_.front();
  }
  if (credits == 0) return;
  LOG(DEBUG) << "HciEventPostProcess: HCI CMD Frame <" << BufferToHexString(head->bytes)
             << "> dequeued";
  BtBcmProtocol::Get().LpmWakeUp();
  // Copy: the send marks the head through SetBusy.
  const std::vector<uint8_t> bytes = head->bytes;
  shim::Send(1, bytes.data(), bytes.size(), true);
}

}  // namespace android::hardware::bluetooth::hci
