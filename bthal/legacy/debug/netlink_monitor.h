#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace android::hardware::bluetooth::V1_1::velkhost::debug {

// Kernel-log notifications: netlink messages of type 3 whose payload is a
// zero-terminated log-buffer name under /dev.
inline constexpr uint16_t kLogBufferNotification = 3;
inline constexpr size_t kNetlinkHeaderSize = 16;

// The names carried by the type-3 messages of one reception, in order. The
// walk stops at a message whose length is below 16 or beyond what remains;
// a name ends at its terminator or at the end of its message.
std::vector<std::string> NetlinkLogBufferNames(const uint8_t* data, size_t size);

// A name that stays in /dev: not empty, no "/", neither "." nor "..".
bool IsPlainLogBufferName(const std::string& name);

// The registration message: a bare header {16, type 3, 0, 0, port id}.
std::vector<uint8_t> NetlinkRegistration(uint32_t port_id);

}  // namespace android::hardware::bluetooth::V1_1::velkhost::debug
