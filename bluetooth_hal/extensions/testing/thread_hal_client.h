#pragma once

#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bluetooth_hal/util/testing/eventually.h"

namespace bluetooth_hal::thread::testing {

// The Thread HAL's side of the dispatcher socket at `path` (host path), on a
// stream socket or a sequenced-packet one; retried until the daemon listens.
inline android::base::unique_fd ConnectThreadHal(const std::string& path, bool stream) {
  android::base::unique_fd fd;
  EXPECT_TRUE(util::testing::Eventually([&] {
    fd.reset(socket(AF_UNIX, stream ? SOCK_STREAM : SOCK_SEQPACKET, 0));
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return connect(fd.get(), reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) == 0;
  }));
  return fd;
}

// What the client reads within `timeout_ms`; empty when nothing came.
inline std::vector<uint8_t> ReadThreadHal(int fd, int timeout_ms = 2000) {
  struct pollfd p {fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return {};
  std::vector<uint8_t> buffer(9000);
  const ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
  buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return buffer;
}

// A payload as it crosses the socket: 0x40 and a 16-bit length first on a
// stream, as it is in a datagram.
inline std::vector<uint8_t> ThreadHalFrame(const std::vector<uint8_t>& payload, bool stream) {
  if (!stream) return payload;
  std::vector<uint8_t> frame{0x40, static_cast<uint8_t>(payload.size()),
                             static_cast<uint8_t>(payload.size() >> 8)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

}  // namespace bluetooth_hal::thread::testing
