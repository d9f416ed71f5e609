/*
 * Plays the co-processor between a simulated ring and a UART. Handle takes messages from the ring,
 * writes their HCI bytes to the UART, acts on control messages and records what it saw. ReaderLoop
 * works the other way on its own thread, cutting the UART's byte stream into H4 packets for the
 * ring. The records and the restore state are shared with the test's thread under mutex_, and
 * changed_ wakes a test that waits for a control message.
 */
#include "bthal/bluetooth_hal/transport/ykw/testing/sim_ukt_bt_bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::transport::testing {
namespace {

namespace fbs = bt::fbs::helper;
using Bytes = std::vector<uint8_t>;

speed_t Speed(uint32_t rate) {
  switch (rate) {
    case 115200:
      return B115200;
    case 3000000:
      return B3000000;
    case 4000000:
      return B4000000;
    // B0 marks a rate that is not supported here; Handle then leaves the UART's speed as it is.
    default:
      return B0;
  }
}

// Complete H4 packets at the front of `bytes`: their total length, or 0.
size_t H4Length(const Bytes& bytes) {
  if (bytes.empty()) return 0;
  // The length comes from the header alone and may exceed the bytes held, so the caller must
  // compare the two. Zero means the header is still incomplete. An event starting 04 0E 04 gives 3
  // + 4 = 7 with only three bytes present.
  switch (bytes[0]) {
    case 0x04:
      return bytes.size() >= 3 ? 3 + bytes[2] : 0;
    case 0x02:
    case 0x05:
      // The length is little-endian and masked to 14 bits: bytes 10 01 give 0x0110, or 272, so the
      // packet takes 277 bytes.
      return bytes.size() >= 5 ? 5 + ((bytes[3] | (bytes[4] << 8)) & 0x3FFF) : 0;
    case 0x03:
      return bytes.size() >= 4 ? 4 + bytes[3] : 0;
    default:
      return 1;  // not H4: skipped a byte at a time
  }
}

uint32_t KindOf(uint8_t type) {
  switch (type) {
    case 0x04:
      return fbs::kRxEventKind;
    case 0x02:
      return fbs::kRxAclKind;
    case 0x03:
      return fbs::kRxScoKind;
    case 0x05:
      return fbs::kRxIsoKind;
    default:
      return 0;
  }
}

}  // namespace

SimUktBtBridge::SimUktBtBridge(platform::sim::SimUktRing& ukt, std::string_view uart_path)
    : ukt_(ukt) {
  // With O_NONBLOCK a full terminal returns EAGAIN, which WriteUart handles by waiting. If the
  // open fails, the bridge still runs and records messages.
  uart_.reset(platform::OpenPath(uart_path, O_RDWR | O_NOCTTY | O_NONBLOCK));
  if (uart_.ok()) {
    termios tty{};
    if (tcgetattr(uart_.get(), &tty) == 0) {
      // Raw mode stops the terminal layer from translating or line-buffering binary HCI bytes.
      cfmakeraw(&tty);
      cfsetspeed(&tty, B115200);
      tcsetattr(uart_.get(), TCSANOW, &tty);
    }
  }
  stop_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  ukt_.SetMessageHandler([this](const auto& message) { Handle(message); });
  // A transaction gets Handle's answer, which is empty for anything but RestoreUart; the plain
  // message handler above discards it.
  ukt_.SetTransactionHandler([this](const auto& message) {
    return std::make_optional(std::make_pair(uint8_t{0}, Handle(message)));
  });
  reader_ = std::thread([this] { ReaderLoop(); });
}

SimUktBtBridge::~SimUktBtBridge() {
  // The handlers capture this object, so they are removed first. The event then wakes the reader
  // from a poll without timeout, and the join keeps the descriptors open until the thread has left
  // its loop.
  ukt_.SetMessageHandler(nullptr);
  ukt_.SetTransactionHandler(nullptr);
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(stop_.get(), &one, sizeof(one));
  reader_.join();
}

void SimUktBtBridge::WriteUart(const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size && uart_.ok()) {
    const ssize_t n = write(uart_.get(), data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      // Waits up to 100 ms for room and then tries again from the first unsent byte; an error
      // other than EAGAIN or EINTR drops the rest.
      pollfd out{uart_.get(), POLLOUT, 0};
      poll(&out, 1, 100);
    }
  }
}

Bytes SimUktBtBridge::Handle(const platform::sim::SimUktRing::ApMessage& message) {
  const Bytes& p = message.payload;
  if (p.size() < 4) return {};
  // Little-endian, so 27 00 00 00 gives 39. The top byte is widened before the shift so that a set
  // high bit does not overflow int.
  const uint32_t kind = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
  if (kind == fbs::kHciPacketKind && p.size() >= 6) {
    // [command flag][H4 type][packet]
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the UART write, so a test that sees the controller's reply finds the
      // command already listed.
      forwarded_.emplace_back(p.begin() + 5, p.end());
      changed_.notify_all();
    }
    WriteUart(p.data() + 5, p.size() - 5);
    return {};
  }
  if (kind != fbs::kControlMessageKind) return {};
  auto control = fbs::DecodeControlMessage(p.data() + 4, p.size() - 4);
  if (!control) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++dropped_;
    changed_.notify_all();
    return {};
  }
  Bytes answer;
  switch (control->type) {
    case bt::fbs::Payload_BatchedHciCommands: {
      const Bytes& commands = control->commands;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each command is a type byte, two opcode bytes, a length byte and its parameters. 01 03
        // 0C 00 01 05 10 00 therefore splits at offsets 0 and 4. A last command whose length runs
        // past the end is recorded shortened, and a tail under four bytes is not recorded.
        for (size_t at = 0; at + 4 <= commands.size();) {
          const size_t size = std::min<size_t>(4 + commands[at + 3], commands.size() - at);
          forwarded_.emplace_back(commands.begin() + at, commands.begin() + at + size);
          at += size;
        }
      }
      // The batch goes out in one piece and without the lock, since WriteUart may wait.
      WriteUart(commands.data(), commands.size());
      break;
    }
    case bt::fbs::Payload_SetBaudRate: {
      termios tty{};
      const speed_t speed = Speed(control->value);
      if (speed != B0 && tcgetattr(uart_.get(), &tty) == 0) {
        cfsetspeed(&tty, speed);
        tcsetattr(uart_.get(), TCSANOW, &tty);
      }
      break;
    }
    case bt::fbs::Payload_RestoreUart: {
      flatbuffers::FlatBufferBuilder builder;
      // This lock must end with the case's braces, because the same non-recursive mutex is taken
      // again after the switch.
      std::lock_guard<std::mutex> lock(mutex_);
      fbs::EncodeRestoreUartResp(builder, restore_state_);
      answer.assign(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
      break;
    }
    default:
      break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded after the action, so when WaitForControl reports a SetBaudRate, the speed change has
  // already been attempted.
  control_.push_back(std::move(*control));
  changed_.notify_all();
  return answer;
}

void SimUktBtBridge::ReaderLoop() {
  Bytes pending;
  uint8_t buffer[4096];
  while (true) {
    pollfd fds[2] = {{stop_.get(), POLLIN, 0}, {uart_.get(), POLLIN, 0}};
    // Without an open UART only the stop event is polled, and the second entry's revents stays
    // zero.
    if (poll(fds, uart_.ok() ? 2 : 1, -1) < 0) continue;
    if (fds[0].revents & POLLIN) return;
    if (!(fds[1].revents & POLLIN)) continue;
    const ssize_t n = read(uart_.get(), buffer, sizeof(buffer));
    if (n <= 0) continue;
    pending.insert(pending.end(), buffer, buffer + n);
    // One read may bring several packets or part of one; an incomplete packet stays in pending
    // until more bytes arrive.
    while (true) {
      const size_t length = H4Length(pending);
      if (length == 0 || length > pending.size()) break;
      const uint32_t kind = KindOf(pending[0]);
      if (kind != 0) {
        // Four kind bytes replace the single H4 type byte, hence 3 + length. The seven-byte event
        // 04 0E 04 01 03 0C 00 becomes ten bytes starting 08 00 00 00 0E.
        Bytes payload(3 + length, 0);
        payload[0] = static_cast<uint8_t>(kind);
        std::copy(pending.begin() + 1, pending.begin() + length, payload.begin() + 4);
        ukt_.SendToAp(payload);
      }
      pending.erase(pending.begin(), pending.begin() + length);
    }
  }
}

std::vector<bt::fbs::helper::ControlMessage> SimUktBtBridge::ControlMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return control_;
}

bool SimUktBtBridge::WaitForControl(bt::fbs::Payload type, size_t count,
                                    std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts the whole record, including messages that came before the call, so waiting for a second
  // message of one type needs a count of 2.
  return changed_.wait_for(lock, timeout, [&] {
    return static_cast<size_t>(std::count_if(control_.begin(), control_.end(),
                                             [&](const auto& m) { return m.type == type; })) >=
           count;
  });
}

int SimUktBtBridge::DroppedMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

std::vector<std::vector<uint8_t>> SimUktBtBridge::ForwardedPackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return forwarded_;
}

void SimUktBtBridge::SetRestoreState(bt::fbs::RestoreState state) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Applies to RestoreUart requests handled from now on; answers already built keep the earlier
  // state.
  restore_state_ = state;
}

}  // namespace bluetooth_hal::transport::testing
