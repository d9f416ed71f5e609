/*
 * Replaces the co-processor transport under the shim, so that tests run without the hardware link.
 * Constructing a side installs it and destroying it clears the shim's pointer, so it must outlive
 * the shim's use of it. The base class copies outgoing packets into lists for the test to read,
 * and the test pushes events in on its own thread. The derived class talks H4 over a terminal
 * instead and receives through a watcher. There UserialOpen has to come before InitializeCallback,
 * which hands the descriptor of that moment to the protocol and the watcher.
 */
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bthal/legacy/hci/async_fd_watcher.h"
#include "bthal/legacy/hci/h4_protocol.h"
#include "bthal/legacy/hci/shim.h"
#include "platform/paths/path_resolver.h"

namespace android::hardware::bluetooth::hci::testing {

// A co-processor side that records what the shim sends and lets a test
// deliver controller packets synchronously. Installed for its lifetime.
class FakeCoprocessorSide : public shim::CoprocessorSide {
 public:
  FakeCoprocessorSide() { shim::SetCoprocessorSide(this); }
  ~FakeCoprocessorSide() override { shim::SetCoprocessorSide(nullptr); }

  bool PrepareTransport() override { return true; }
  void PrepareTransportAsync() override {}
  bool IsTransportDead() override { return false; }
  bool PowerControl(bool, bool) override { return true; }
  bool UserialOpen(bool open) override {
    open_ = open;
    return true;
  }
  void Deinitialize() override { open_ = false; }
  void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback, PacketCallback,
                          PacketCallback) override {
    event_ = std::move(event);
    acl_ = std::move(acl);
  }
  void DeinitializeCallback() override { event_ = nullptr; }
  size_t SendHci(uint8_t type, const uint8_t* data, size_t length, bool command) override {
    // Busy is set before the packet is visible in `sent`, so a thread that wakes and answers with
    // a Command Complete finds the command already in flight.
    if (command) shim::SetFlowControlBusy();
    std::vector<uint8_t> packet = {type};
    packet.insert(packet.end(), data, data + length);
    std::lock_guard<std::mutex> lock(sent_mutex_);
    sent.push_back(std::move(packet));
    sent_cv_.notify_all();
    return length + 1;
  }
  // Waits up to 5 s until `count` packets were sent from any thread; `sent`
  // may be read afterwards (while nothing else sends).
  bool WaitForSent(size_t count) {
    std::unique_lock<std::mutex> lock(sent_mutex_);
    // The count includes packets sent before the call, so earlier sends can satisfy it at once;
    // false means the 5 s ran out.
    return sent_cv_.wait_for(lock, std::chrono::seconds(5), [&] { return sent.size() >= count; });
  }
  size_t SendHciBatch(const uint8_t* data, size_t length, bool) override {
    // A refused batch is not recorded, and the caller sees 0 bytes taken.
    if (!accept_batches) return 0;
    batches.emplace_back(data, data + length);
    return length;
  }
  void BaudrateChange(shim::UartBaudRate) override {}
  bool LpmEnable(bool) override { return false; }
  bool IsUserialReady() override { return open_; }
  bool IsLpmRunning() override { return false; }
  void GetChreDebugDump(int, const std::string&, const std::string&) override {}

  // An event as the controller sends it (no H4 type byte).
  void DeliverEvent(const std::vector<uint8_t>& event) {
    if (event_) event_(event);
  }

  std::vector<std::vector<uint8_t>> sent;  // H4 type byte first
  std::vector<std::vector<uint8_t>> batches;
  bool accept_batches = true;

 private:
  bool open_ = false;
  std::mutex sent_mutex_;
  std::condition_variable sent_cv_;
  PacketCallback event_;
  PacketCallback acl_;
};

// A co-processor side whose link is the simulated controller's line: H4 on
// the terminal, batches written in one transfer, as the co-processor would
// pass them through.
class SimLinkCoprocessorSide : public FakeCoprocessorSide {
 public:
  explicit SimLinkCoprocessorSide(const std::string& port = "/dev/ttySAC16") : port_(port) {}
  ~SimLinkCoprocessorSide() override { Close(); }

  bool UserialOpen(bool open) override {
    if (!open) {
      Close();
      return true;
    }
    fd_ = platform::OpenPath(port_, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return false;
    termios attributes{};
    tcgetattr(fd_, &attributes);
    // Raw mode stops the terminal from echoing or translating bytes, which would corrupt binary
    // packets.
    cfmakeraw(&attributes);
    cfsetspeed(&attributes, B115200);
    tcsetattr(fd_, TCSANOW, &attributes);
    return FakeCoprocessorSide::UserialOpen(true);
  }
  void Deinitialize() override {
    Close();
    FakeCoprocessorSide::Deinitialize();
  }
  void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                          PacketCallback iso, PacketCallback thread) override {
    h4_ = std::make_unique<H4Protocol>(fd_, std::move(event), std::move(acl), std::move(sco),
                                       std::move(iso), std::move(thread));
    // The callback dereferences h4_, so the protocol object has to exist before reading starts.
    watcher_.WatchFdForNonBlockingReads(fd_, [this](int fd) { h4_->OnDataReady(fd); });
  }
  void DeinitializeCallback() override {
    // The watcher stops before h4_ goes, since its callback still uses it.
    watcher_.stopThread();
    h4_.reset();
  }
  size_t SendHci(uint8_t type, const uint8_t* data, size_t length, bool command) override {
    if (command) shim::SetFlowControlBusy();
    return h4_ == nullptr ? 0 : h4_->Send(type, data, length);
  }
  size_t SendHciBatch(const uint8_t* data, size_t length, bool flag) override {
    FakeCoprocessorSide::SendHciBatch(data, length, flag);
    size_t written = 0;
    // write() may take part of the data: of 100 bytes with 60 taken, the next turn sends 40 from
    // offset 60. On an error the count so far is returned.
    while (written < length) {
      const ssize_t count = write(fd_, data + written, length - written);
      if (count <= 0) return written;
      written += static_cast<size_t>(count);
    }
    return written;
  }
  void BaudrateChange(shim::UartBaudRate rate) override {
    termios attributes{};
    tcgetattr(fd_, &attributes);
    // A rate other than 4000000 is set as 115200.
    cfsetspeed(&attributes, rate == 4000000 ? B4000000 : B115200);
    tcsetattr(fd_, TCSANOW, &attributes);
  }
  bool LpmEnable(bool enable) override {
    lpm_ = enable;
    return true;
  }
  bool IsLpmRunning() override { return lpm_; }

 private:
  void Close() {
    // Stops the watcher before closing, so that it does not watch a closed or reused descriptor
    // number; the -1 makes a repeated call, as from Deinitialize and then the destructor, skip
    // close().
    watcher_.stopThread();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  std::string port_;
  int fd_ = -1;
  bool lpm_ = false;
  std::unique_ptr<H4Protocol> h4_;
  async::AsyncFdWatcher watcher_;
};

}  // namespace android::hardware::bluetooth::hci::testing
