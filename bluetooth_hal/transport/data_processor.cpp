#define LOG_TAG "bluetooth_hal.transport.data_processor"

#include "bluetooth_hal/transport/data_processor.h"

#include <android-base/logging.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "bluetooth_hal/debug/log_helper.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::transport {
namespace {

constexpr size_t kMaxReadSize = 65536;

}  // namespace

DataProcessor::DataProcessor(int fd, HciPacketizer::PacketReadyCallback on_packet_ready,
                             ConnectionTracker* connections, ClosedCallback on_closed)
    : fd_(fd),
      on_closed_(std::move(on_closed)),
      packetizer_(std::move(on_packet_ready), connections) {}

DataProcessor::~DataProcessor() { watcher_.StopThread(); }

void DataProcessor::StartProcessing() {
  watcher_.StartWatching(fd_, [this](int fd) { Recv(fd); });
}

void DataProcessor::Recv(int fd) {
  static thread_local std::array<uint8_t, kMaxReadSize> buffer;
  const ssize_t count =
      TEMP_FAILURE_RETRY(util::SystemCallWrapper::GetWrapper().Read(fd, buffer.data(), buffer.size()));
  if (count == 0) {
    HAL_LOG(WARNING) << __func__ << ": Unexpected EOF reading the packet type!";
    // Every later read would end the same way at once: stop watching.
    watcher_.StopThread();
    if (on_closed_) on_closed_();
    return;
  }
  if (count < 0) {
    LOG(FATAL) << __func__ << ": Read packet type error: " << strerror(errno) << ".";
    return;
  }
  std::span<const uint8_t> data(buffer.data(), static_cast<size_t>(count));
  while (!data.empty()) {
    const size_t consumed = packetizer_.ProcessData(data);
    if (consumed == 0) {
      LOG(FATAL) << "ParseHciPacket" << ": Cannot process data from hci packetizer!";
      return;
    }
    data = data.subspan(consumed);
  }
}

size_t DataProcessor::Send(std::span<const uint8_t> data) {
  size_t written = 0;
  while (written < data.size()) {
    iovec segment{const_cast<uint8_t*>(data.data() + written), data.size() - written};
    const ssize_t result = util::SystemCallWrapper::GetWrapper().Writev(fd_, &segment, 1);
    if (result < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      LOG(ERROR) << __func__ << ": Error writing to UART (" << strerror(errno) << ").";
      return written;
    }
    if (result == 0) {
      LOG(ERROR) << __func__ << ": Zero bytes written.";
      return written;
    }
    written += static_cast<size_t>(result);
    if (written < data.size()) {
      HAL_LOG(WARNING) << __func__ << ": " << written << " bytes written, "
                       << data.size() - written << " bytes remaining.";
    }
  }
  return written;
}

}  // namespace bluetooth_hal::transport
