// Moves HCI packets over one descriptor in H4 form, where a type byte precedes each packet.
// Outgoing packets leave through Send, which loops until type byte and payload are written or a
// write fails. Incoming bytes go from one read through ProcessBytes, which alternates between
// picking a type byte and feeding the packetizer; a finished packet comes back through
// OnPacketReady to the callback of its type. The current type and the partly filled packet survive
// between reads, so a packet may be split anywhere. A byte that is no accepted type leads to
// resynchronising, dropping, or a delayed or immediate exception report, depending on
// configuration.
#define LOG_TAG "bthal.hci_h4"

#include "bthal/legacy/hci/h4_protocol.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/bt_activities_logger.h"
#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/hci/bt_hw_control.h"
#include "bthal/legacy/hci/shim.h"
#include "platform/power/power.h"

namespace android::hardware::bluetooth::hci {
namespace {

using android::base::StringPrintf;
using V1_1::velkhost::BtActivitiesLogger;
using V1_1::velkhost::debug::DebugCentral;

// Names the lock taken by the recovery request and released by its timer thread; both must use the
// same string.
constexpr char kH4WakeLock[] = "bthal_h4_wakelock";
// Caps a single read, not a packet: a read may hold several packets or only a piece of one.
constexpr size_t kReadBufferSize = 65536;
// Shared by every H4Protocol in the process and never cleared once set, so at most one recovery
// timer is started.
std::atomic<bool> recovery_requested{false};

void Health(const std::string& message) { DebugCentral::Get().HealthTrack(message); }

// Command packets are left out because they travel from host to controller only. Every type
// accepted here needs a case in HeaderLength, PayloadLength and OnPacketReady.
bool IsAcceptedType(uint8_t type) {
  return type == kHciPacketTypeAclData || type == kHciPacketTypeScoData ||
         type == kHciPacketTypeEvent || type == kHciPacketTypeIsoData ||
         type == kHciPacketTypeThread;
}

// Event code -> required parameter length; 0 marks the codes checked otherwise.
int ExpectedEventLength(uint8_t code) {
  switch (code) {
    case 0x03: return 11;
    case 0x04: return 10;
    case 0x05: return 4;
    case 0x0C: return 8;
    case 0x0D: return 21;
    case 0x0F: return 4;
    case 0x12: return 8;
    case 0x14: return 6;
    case 0x17: return 6;
    case 0x1B: return 3;
    case 0x23: return 13;
    case 0x2E: return 11;
    case 0x30: return 3;
    case 0x38: return 4;
    case 0x39: return 2;
    case 0x0E:
    case 0x13:
    case 0x3E:
    case 0xFF:
      return 0;
    default:
      // An unlisted code makes IsValidPacketStart refuse the event, so resynchronisation skips
      // events missing from this table.
      return -1;
  }
}

}  // namespace

// The type byte is not counted, since ProcessBytes consumes it before the packetizer sees any
// data.
size_t HciPacketizer::HeaderLength(HciPacketType type) {
  switch (type) {
    case kHciPacketTypeAclData:
    case kHciPacketTypeIsoData:
    case kHciPacketTypeThread:
      return 4;
    case kHciPacketTypeScoData:
      return 3;
    case kHciPacketTypeEvent:
      return 2;
    default:
      return 0;
  }
}

// Needs the complete header, as it indexes up to h[3]. Two-byte lengths are little-endian: h[2] =
// 0x34 and h[3] = 0x01 give 0x0134, or 308 bytes.
size_t HciPacketizer::PayloadLength(HciPacketType type, const std::vector<uint8_t>& h) {
  switch (type) {
    case kHciPacketTypeAclData:
    case kHciPacketTypeThread:
      return h[2] | (h[3] << 8);
    case kHciPacketTypeIsoData:
      // The ISO length has 14 bits; the mask drops the two upper bits of h[3], which are not part
      // of the length.
      return h[2] | ((h[3] & 0x3F) << 8);
    case kHciPacketTypeScoData:
      return h[2];
    case kHciPacketTypeEvent:
      return h[1];
    default:
      return 0;
  }
}

// Takes at most the rest of one packet and returns how much it used, leaving later bytes to the
// caller. For the event 0E 04 01 03 0C 00 the header takes two bytes, h[1] asks for four more, and
// the call returns 6. If the data stops early, missing_ and state_ record where the next call
// resumes.
size_t HciPacketizer::OnDataReady(HciPacketType type, const uint8_t* data,
                                  const size_t& length) {
  size_t consumed = 0;
  if (state_ == State::kHeader) {
    // An empty packet_ marks a new packet. With part of a header already stored, missing_ holds
    // what is still due and must not be reset.
    if (packet_.empty()) missing_ = HeaderLength(type);
    const size_t take = std::min(missing_, length);
    packet_.insert(packet_.end(), data, data + take);
    consumed = take;
    missing_ -= take;
    if (missing_ > 0) return consumed;
    missing_ = PayloadLength(type, packet_);
    state_ = State::kPayload;
  }
  // Runs in the same call as the end of the header, so a packet with a zero-length payload
  // completes at once instead of waiting for another byte.
  const size_t take = std::min(missing_, length - consumed);
  packet_.insert(packet_.end(), data + consumed, data + consumed + take);
  consumed += take;
  missing_ -= take;
  if (missing_ == 0) {
    // The callback reads packet_ through GetPacket, so clearing has to come after it.
    on_packet_ready_();
    packet_.clear();
    state_ = State::kHeader;
  }
  return consumed;
}

// The descriptor is borrowed and never closed here. The packetizer's lambda holds this object's
// address, so the object must stay where it was built: a copy's packetizer would report to the
// original.
H4Protocol::H4Protocol(int fd, PacketCallback event_cb, PacketCallback acl_cb,
                       PacketCallback sco_cb, PacketCallback iso_cb, PacketCallback thread_cb)
    : fd_(fd),
      event_cb_(std::move(event_cb)),
      acl_cb_(std::move(acl_cb)),
      sco_cb_(std::move(sco_cb)),
      iso_cb_(std::move(iso_cb)),
      thread_cb_(std::move(thread_cb)),
      packetizer_([this] { OnPacketReady(); }) {}

// Success is a return value of length + 1. After an error or a zero-byte write the smaller count
// reached so far is returned, so callers must compare.
size_t H4Protocol::Send(uint8_t type, const uint8_t* data, size_t length) {
  DebugCentral& centre = DebugCentral::Get();
  size_t total = length + 1;
  size_t written = 0;
  while (written < total) {
    iovec iov[2];
    int count = 0;
    if (written == 0) {
      iov[count++] = {&type, 1};
      iov[count++] = {const_cast<uint8_t*>(data), length};
    } else {
      // The written count includes the type byte, so the payload offset is one less. With length
      // 10 and 4 bytes written, 3 payload bytes are out and the write resumes at data + 3 with 7
      // left.
      iov[count++] = {const_cast<uint8_t*>(data) + (written - 1), total - written};
    }
    const ssize_t result = writev(fd_, iov, count);
    // Nothing was written in these cases, so the same range is tried again at once, without
    // waiting.
    if (result < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (result < 0) {
      LOG(ERROR) << "Send error writing to UART (" << strerror(errno) << ")";
      centre.UpdateRecord(0x4F, StringPrintf("%s: error writing to UART (%s)", "Send",
                                             strerror(errno)));
      return written;
    }
    // Without this exit a write that keeps returning zero would loop forever.
    if (result == 0) {
      LOG(ERROR) << "Send zero bytes written - something went wrong...";
      centre.UpdateRecord(0x4F, "Send: zero bytes written - something went wrong...");
      return written;
    }
    written += static_cast<size_t>(result);
    if (written < total) {
      const std::string message =
          StringPrintf("%s: %d/%d bytes written - retrying remaining %d bytes", "Send",
                       static_cast<int>(written), static_cast<int>(total),
                       static_cast<int>(total - written));
      LOG(WARNING) << message;
      centre.UpdateRecord(0x4F, message);
    }
  }
  return written;
}

// Does one read per call and blocks the calling thread for five seconds after EOF or a tolerated
// error. The buffer is allocated once per thread and reused.
void H4Protocol::OnDataReady(int fd) {
  static thread_local std::vector<uint8_t> buffer(kReadBufferSize);
  std::fill(buffer.begin(), buffer.end(), 0);
  const ssize_t count = TEMP_FAILURE_RETRY(read(fd, buffer.data(), buffer.size()));
  if (count == 0) {
    LOG(ERROR) << "OnDataReady: Unexpected EOF reading the packet type!";
    DebugCentral::Get().UpdateRecord(0x50, "OnDataReady: Unexpected EOF reading the packet type!");
    // A descriptor at EOF keeps reporting readable, so the pause stops a polling caller from
    // spinning.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return;
  }
  if (count < 0) {
    // LOG(FATAL) aborts the process, so the lines below run only while the shim is not
    // initialised.
    if (shim::IsInitialized()) {
      LOG(FATAL) << "OnDataReady: Read packet type error: " << strerror(errno);
    }
    LOG(ERROR) << "OnDataReady: read failed (" << strerror(errno) << "), not ready to read!";
    DebugCentral::Get().UpdateRecord(
        0x50, StringPrintf("%s: read failed (%s), not reay to read!", "OnDataReady",
                           strerror(errno)));
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return;
  }
  ProcessBytes(buffer.data(), static_cast<size_t>(count));
}

// For 04 0E 04 01 03 0C 00, the 04 sets type_, the packetizer takes the other six bytes, and
// OnPacketReady resets type_ so that the next byte is read as a type again. If the data ends right
// after the 04, type_ stays set and the next call goes straight to the packetizer.
void H4Protocol::ProcessBytes(const uint8_t* data, size_t count) {
  size_t at = 0;
  while (at < count) {
    if (type_ != kHciPacketTypeUnknown) {
      at += packetizer_.OnDataReady(type_, data + at, count - at);
      continue;
    }
    if (IsAcceptedType(data[at])) {
      type_ = static_cast<HciPacketType>(data[at]);
      ++at;
      continue;
    }
    at = HandleUnimplementedType(data, count, at);
  }
}

// Called by the packetizer from inside ProcessBytes, while type_ still names the finished packet.
// The callback gets header and payload without the type byte, and the packet is cleared after it
// returns.
void H4Protocol::OnPacketReady() {
  const std::vector<uint8_t>& packet = packetizer_.GetPacket();
  const PacketCallback* callback = nullptr;
  switch (type_) {
    case kHciPacketTypeAclData:
      callback = &acl_cb_;
      break;
    case kHciPacketTypeScoData:
      callback = &sco_cb_;
      break;
    case kHciPacketTypeEvent:
      callback = &event_cb_;
      break;
    case kHciPacketTypeIsoData:
      callback = &iso_cb_;
      break;
    case kHciPacketTypeThread:
      callback = &thread_cb_;
      break;
    default:
      LOG(FATAL) << "OnPacketReady: Unimplemented packet type " << static_cast<int>(type_);
  }
  type_ = kHciPacketTypeUnknown;
  // A type with no callback set is consumed and dropped, which keeps the stream in step.
  if (*callback) (*callback)(packet);
}

// SkipUnimplementedPacket is looked at first: it resynchronises on ordinary devices and requests a
// dump on zbuild ones. Without it, the bytes are dropped quietly only if
// SilentRecoverUnimplementedPacket is set and no device is connected; otherwise the exception is
// reported. Returning count discards the rest of this read, and the next read starts at a type
// byte.
size_t H4Protocol::HandleUnimplementedType(const uint8_t* data, size_t count, size_t at) {
  const conf::Config& config = conf::Config::Get();
  const uint8_t* rest = data + at;
  const size_t rest_size = count - at;
  const bool zbuild = config.IsZBuildDevice();
  LOG(ERROR) << StringPrintf("%s: Unimplemented Packet Type: %d detected! bytes_read: %zd, "
                             "zbuild: %d",
                             "OnDataReady", rest[0], static_cast<ssize_t>(count), zbuild);
  const std::string message = StringPrintf(
      "Host Received Unimplemented Packet Type: %d, bytes_read: %zd, packet: %s", rest[0],
      static_cast<ssize_t>(count), BufferToHexString(rest, rest_size).c_str());
  LOG(ERROR) << "OnDataReady: " << message;
  DebugCentral::Get().UpdateRecord(0x50, message);
  Health(message);

  if (config.SkipUnimplementedPacket) {
    if (!zbuild) {
      // In 00 FF 04 05 04 00 40 00 13 the first two bytes start nothing, but 04 05 04 is an event
      // of code 0x05 with its required length 4, so parsing resumes at offset 2. The byte at
      // offset 0 was already refused by IsAcceptedType, which covers every type matched here, so a
      // resume always moves forward.
      for (size_t offset = 0; offset < rest_size; ++offset) {
        if (!IsValidPacketStart(rest + offset, rest_size - offset)) continue;
        if (offset > 0) {
          const std::string found = StringPrintf(
              "%s: Found valid packet type [%02x] at offset %zu. Filtered %zu preceding invalid "
              "bytes: [ %s ]",
              "FindValidPacketType", rest[offset], offset, offset,
              BufferToHexString(rest, offset).c_str());
          LOG(WARNING) << "FindValidPacketType: " << found << ", filter-for-recovery!";
          DebugCentral::Get().UpdateRecord(0x50, found);
          Health(found + " filter-for-recovery!");
        }
        return at + offset;
      }
      const std::string dropped = StringPrintf(
          "%s: No valid packet start found. Discarding %zd bytes: [ %s ]", "FindValidPacketType",
          static_cast<ssize_t>(rest_size), BufferToHexString(rest, rest_size).c_str());
      LOG(ERROR) << dropped;
      LOG(ERROR) << "FindValidPacketType: No valid packet type found in the received data.";
      LOG(ERROR) << "OnDataReady: " << message << ", drop-for-recovery!";
      DebugCentral::Get().UpdateRecord(
          0x50, StringPrintf("%s: drop-for-recovery! %s", "OnDataReady", message.c_str()));
      Health(message + " drop-for-recovery!");
      return count;
    }
    RequestFirmwareDumpAndRecovery(message);
    LOG(ERROR) << "OnDataReady: drop this unimplemented type packet!";
    return count;
  }
  if (config.SilentRecoverUnimplementedPacket &&
      !BtActivitiesLogger::Get().HasConnectedDevices()) {
    LOG(ERROR) << "OnDataReady: " << message << ", drop the packet!";
    DebugCentral::Get().UpdateRecord(
        0x50, StringPrintf("%s: %s, drop the packet!", "OnDataReady", message.c_str()));
    return count;
  }
  shim::CatchException(V1_1::velkhost::debug::kHostUnimplementedPacketType, message);
  return count;
}

// Only the first caller gets past the exchange; later ones just have their bytes dropped. The
// exception is reported six seconds later whether or not the command was sent.
void H4Protocol::RequestFirmwareDumpAndRecovery(const std::string& message) {
  if (recovery_requested.exchange(true)) {
    LOG(WARNING) << "RequestFirmwareDumpAndRecovery: Unimplemented packet type detected, "
                    "recovery already initiated. Only dropping packet.";
    return;
  }
  // Held through the six-second wait so that system suspend does not hold up the timer.
  acquire_wake_lock(PARTIAL_WAKE_LOCK, kH4WakeLock);
  LOG(INFO) << "RequestFirmwareDumpAndRecovery: LpmWakeUp()";
  hwcontrol::BtHwControl::Get().LpmWakeUp();
  // Opcode 0xFD5B in little-endian order, then a parameter length of zero. Send adds the type
  // byte, hence the expected count of 4.
  const uint8_t command[] = {0x5B, 0xFD, 0x00};
  const size_t sent = Send(kHciPacketTypeCommand, command, sizeof(command));
  if (sent == 4) {
    LOG(INFO) << "RequestFirmwareDumpAndRecovery: Successfully sent 0xfd5b command.";
  } else {
    LOG(ERROR) << StringPrintf("%s: Failed to send 0xfd5b command, sent %zu of %zu bytes.",
                               "RequestFirmwareDumpAndRecovery", sent, static_cast<size_t>(4));
    DebugCentral::Get().UpdateRecord(
        0x4F, "RequestFirmwareDumpAndRecovery: Failed to send 0xfd5b command.");
  }
  LOG(INFO) << "RequestFirmwareDumpAndRecovery: Set a 6-sec recovery timer for unimplemented "
               "packet type.";
  // The detached thread outlives this call, so it copies the message and does not capture this;
  // the H4Protocol may be gone when it wakes.
  std::thread([message] {
    std::this_thread::sleep_for(std::chrono::seconds(6));
    LOG(ERROR) << " 6-sec recovery timer expired. Calling abort() for recovery.";
    hwcontrol::BtHwControl::Get().LpmSuspend();
    // Released before CatchException because that call may not return.
    release_wake_lock(kH4WakeLock);
    shim::CatchException(V1_1::velkhost::debug::kHostUnimplementedPacketType, message);
  }).detach();
}

// A plausibility test on the first few bytes, not a check of the whole packet. The caller must
// supply at least one byte; each case checks available before reading further, and a candidate too
// short to judge is refused.
bool H4Protocol::IsValidPacketStart(const uint8_t* b, size_t available) {
  switch (b[0]) {
    case kHciPacketTypeThread:
      // Six bytes are the type, the four header bytes and the first payload byte, b[5], which is
      // tested below.
      if (available < 6) return false;
      if (b[1] != 0 || b[2] != 0) {
        Health(StringPrintf("%s: Detected THREAD packet with invalid reserved bytes. Expected "
                            "[00 00], got [%02x %02x].",
                            "IsValidPacketStart", b[1], b[2]));
        return false;
      }
      if ((b[5] & 0xF0) != 0x80) {
        Health(StringPrintf("%s: Detected THREAD packet with invalid byte 5 value. Expected "
                            "range [80-8f], got [0x%02x].",
                            "IsValidPacketStart", b[5]));
        return false;
      }
      return true;
    case kHciPacketTypeAclData: {
      if (available < 3) return false;
      // The handle is the low 12 bits; the upper four bits of b[2] are flags. For 02 0B 20 the
      // handle is 0x00B.
      const uint16_t handle = static_cast<uint16_t>(b[1] | ((b[2] & 0x0F) << 8));
      if (!BtActivitiesLogger::Get().IsValidConnectedHandle(handle)) {
        Health(StringPrintf("%s: Detected HCI_PACKET_TYPE_ACL_DATA with unknown connection "
                            "handle: 0x%04x",
                            "IsValidPacketStart", handle));
        return false;
      }
      Health(StringPrintf("%s: valid acl packet [%02x %02x %02x] found.", "IsValidPacketStart",
                          b[0], b[1], b[2]));
      return true;
    }
    case kHciPacketTypeEvent: {
      if (available < 3) return false;
      const uint8_t code = b[1];
      const int expected = ExpectedEventLength(code);
      if (expected < 0) {
        Health(StringPrintf("%s: Detected HCI_PACKET_TYPE_EVENT with invalid Event Code: 0x%02x",
                            "IsValidPacketStart", code));
        return false;
      }
      if (expected > 0) {
        // b[2] is the event's parameter length. An event with a fixed length is accepted on it
        // alone, even if its parameters have not all arrived.
        if (b[2] == expected) return true;
        Health(StringPrintf("%s: Event (0x%02x) with invalid param length. Expected %u, got %u.",
                            "IsValidPacketStart", code, static_cast<unsigned>(expected), b[2]));
        return false;
      }
      // The remaining codes vary in length and are judged by their first parameter, b[3], so one
      // more byte is needed.
      if (available < 4) return false;
      switch (code) {
        case 0x0E:
          if (b[3] == 1) return true;
          Health(StringPrintf("%s: Detected Command Complete Event (0x0E) with unexpected Num HCI "
                              "Command Packets. Expected 1, got %u.",
                              "IsValidPacketStart", b[3]));
          return false;
        case 0x13: {
          const auto connected = BtActivitiesLogger::Get().ConnectedDevices().size();
          LOG(INFO) << "connected device count: " << connected;
          // The event carries a handle count, taken to be at most one per connected device. With
          // none connected, only a count of zero passes.
          if (b[3] <= connected) return true;
          Health(StringPrintf("%s: Detected 'Num Completed Packets' event (0x13) with more "
                              "handles (%u) than connected devices (%zu).",
                              "IsValidPacketStart", b[3], connected));
          return false;
        }
        case 0x3E:
          if (b[3] >= 0x01 && b[3] <= 0x29) return true;
          Health(StringPrintf("%s: Detected LE Meta Event (0x3E) with invalid subevent code: "
                              "0x%02x",
                              "IsValidPacketStart", b[3]));
          return false;
        // Reached only by 0xFF, since the other codes that ExpectedEventLength maps to 0 have
        // their own case. Another code given 0 there needs a case here too, or it would be tested
        // against this vendor list.
        default:  // 0xFF
          if (b[3] == 0x1B || b[3] == 0x57 || b[3] == 0x58 || b[3] == 0x6A) return true;
          Health(StringPrintf("%s: Detected Vendor Specific Event (0xFF) with invalid or "
                              "unhandled subevent code: 0x%02x",
                              "IsValidPacketStart", b[3]));
          return false;
      }
    }
    // SCO and ISO types also end here, so resynchronisation never resumes on one of those packets.
    default:
      return false;
  }
}

}  // namespace android::hardware::bluetooth::hci
