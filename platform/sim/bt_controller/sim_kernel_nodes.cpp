#include "platform/sim/bt_controller/sim_kernel_nodes.h"

#include <filesystem>

#include "platform/paths/path_resolver.h"

namespace platform::sim {
namespace {

constexpr char kRfkill0[] = "/sys/class/rfkill/rfkill0";
constexpr char kRfkill1[] = "/sys/class/rfkill/rfkill1";
constexpr char kLpm[] = "/proc/bluetooth/sleep/lpm";
constexpr char kBtWrite[] = "/proc/bluetooth/sleep/btwrite";
constexpr char kWakelockCtrl[] = "/proc/bluetooth/sleep/wakelock_ctrl";

// Returns the last byte as it stands: "10" gives "0", and a value written with a trailing newline
// gives the newline. An unreadable node cannot be told from an empty one, since both give "".
std::string LastChar(const char* path) {
  std::string content;
  if (!platform::ReadPathToString(path, &content) || content.empty()) return "";
  return content.substr(content.size() - 1);
}

// The directories are made on the resolved host path, while the write takes the unresolved path.
void MakeFile(const std::string& path, std::string_view content) {
  const std::string host = platform::ResolvePath(path);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  platform::WriteStringToPath(path, content);
}

}  // namespace

SimKernelNodes::SimKernelNodes() {
  MakeFile(std::string(kRfkill0) + "/type", "wlan\n");
  MakeFile(std::string(kRfkill0) + "/state", "");
  MakeFile(std::string(kRfkill1) + "/type", "bluetooth\n");
  MakeFile(std::string(kRfkill1) + "/state", "");
  MakeFile(kLpm, "");
  MakeFile(kBtWrite, "");
  MakeFile(kWakelockCtrl, "");
}

std::string SimKernelNodes::BluetoothRfkillState() const {
  return LastChar("/sys/class/rfkill/rfkill1/state");
}
std::string SimKernelNodes::WlanRfkillState() const {
  return LastChar("/sys/class/rfkill/rfkill0/state");
}
std::string SimKernelNodes::LpmEnable() const { return LastChar(kLpm); }
std::string SimKernelNodes::LpmWaking() const { return LastChar(kBtWrite); }

}  // namespace platform::sim
