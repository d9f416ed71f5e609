#pragma once

#include <array>
#include <cstdint>

namespace aidl::android::hardware::bluetooth::finder {

// One ephemeral identifier of the powered-off finder.
struct Eid {
  std::array<uint8_t, 20> bytes{};
};

}  // namespace aidl::android::hardware::bluetooth::finder
