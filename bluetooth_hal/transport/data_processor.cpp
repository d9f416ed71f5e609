#define LOG_TAG "bluetooth_hal.transport.data_processor"

#include "bluetooth_hal/transport/data_processor.h"

#include <android-base/logging.h>
#include <fcntl.h>
#include <poll.h>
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
  // The watcher thread must never block in read(): bytes select() reported
  // can be gone by then (a speed change flushes the input), and a blocked
  // reader would never see the watcher's stop wake-up.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
    PLOG(ERROR) << __func__ << ": Cannot make the UART non-blocking";
  }
  watcher_.StartWatching(fd_, [this](int fd) { Recv(fd); });
}

void DataProcessor::Recv(int fd) {
  static thread_local std::array<uint8_t, kMaxReadSize> buffer;
  const ssize_t count =
      TEMP_FAILURE_RETRY(util::SystemCallWrapper::GetWrapper().Read(fd, buffer.data(), buffer.size()));
  // A terminal whose other side closed reads end of file or, until it is
  // hung up, EIO: either way the peer is gone.
  const bool hung_up = count < 0 && errno == EIO;
  if (count == 0 || hung_up) {
    if (hung_up) {
      HAL_LOG(WARNING) << __func__ << ": Read packet type error: " << strerror(errno)
                       << ", the line hung up.";
    } else {
      HAL_LOG(WARNING) << __func__ << ": Unexpected EOF reading the packet type!";
    }
    // Every later read would end the same way at once: stop watching.
    watcher_.StopThread();
    if (on_closed_) on_closed_();
    return;
  }
  if (count < 0 && errno == EAGAIN) return;  // flushed since select(): nothing to read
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
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        WaitUntilWritable();  // the output buffer is full, as a blocking write would wait
        continue;
      }
      LOG(ERROR) << __func__ << ": Error writing to UART (" << strerror(errno) << ").";
      return written;
    }
    if (result == 0) {
      LOG(ERROR) << __func__ << ": Zero bytes written.";
      return written;
    }
    written += static_cast<size_t>(result);
    // A short write into a full buffer is the non-blocking descriptor's
    // normal pace; only one with room left is worth a warning.
    if (written < data.size() && !OutputFull()) {
      HAL_LOG(WARNING) << __func__ << ": " << written << " bytes written, "
                       << data.size() - written << " bytes remaining.";
    }
  }
  return written;
}

bool DataProcessor::OutputFull() const {
  pollfd fd{fd_, POLLOUT, 0};
  return TEMP_FAILURE_RETRY(poll(&fd, 1, 0)) == 0;
}

void DataProcessor::WaitUntilWritable() const {
  pollfd fd{fd_, POLLOUT, 0};
  TEMP_FAILURE_RETRY(poll(&fd, 1, -1));  // an error shows at the next write
}

}  // namespace bluetooth_hal::transport
