// Turns a JSON file of calibration commands into a list of packets kept in memory. LoadConfig
// chooses a path, the file is read whole into a string, and the string is parsed into a protobuf
// message whose commands are flattened to bytes. A failure in reading or parsing comes back as
// false, which lets LoadConfig go on to a second path.
#define LOG_TAG "bluetooth_hal.cs_config"

#include "bluetooth_hal/config/cs_config_loader.h"

#include <android-base/logging.h>
#include <google/protobuf/util/json_util.h>

#include <sstream>

#include "bluetooth_hal/config/cs_config.pb.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::config {
namespace {

constexpr char kProductNameProperty[] = "ro.product.name";
constexpr std::string_view kJsonSuffix = ".json";

// Protobuf has no 8-bit integer field, so byte values arrive as 32-bit numbers; higher bits are
// dropped, 0x1FF giving 0xFF.
uint8_t Byte(uint32_t value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace

CsConfigLoader& CsConfigLoader::GetLoader() {
  // The initialiser runs once even when first callers race, and the object is never deleted. A
  // failed load still yields a loader, with an empty list.
  static CsConfigLoaderImpl* const kLoader = [] {
    auto* loader = new CsConfigLoaderImpl();
    loader->LoadConfig();
    return loader;
  }();
  return *kLoader;
}

bool CsConfigLoaderImpl::LoadConfig() {
  util::AndroidBaseWrapper& properties = util::AndroidBaseWrapper::GetWrapper();
  const std::string path = properties.GetProperty(kCsConfigPathProperty, kDefaultCsConfigPath);
  if (LoadConfigFromFile(path)) return true;
  LOG(INFO) << __func__ << ": Failed to load " << path << ", trying product specific file.";
  const std::string product = properties.GetProperty(kProductNameProperty, "");
  if (product.empty()) {
    LOG(WARNING) << __func__ << ": Product name is empty.";
    return false;
  }
  std::string product_path = kDefaultCsConfigPath;
  // Cuts the suffix so that the product name goes before it: product "foo" gives a name ending in
  // "_calibration_foo.json".
  product_path.resize(product_path.size() - kJsonSuffix.size());
  product_path += "_" + product + std::string(kJsonSuffix);
  return LoadConfigFromFile(product_path);
}

bool CsConfigLoaderImpl::LoadConfigFromFile(std::string_view path) {
  std::string content;
  if (!platform::ReadPathToString(path, &content)) {
    LOG(ERROR) << __func__ << ": Failed to open json file " << path;
    return false;
  }
  return LoadConfigFromString(content);
}

bool CsConfigLoaderImpl::LoadConfigFromString(std::string_view content) {
  proto::CalibrationCommands calibration;
  google::protobuf::util::JsonParseOptions options;
  options.ignore_unknown_fields = true;
  const auto status = google::protobuf::util::JsonStringToMessage(
      google::protobuf::StringPiece(content.data(), content.size()), &calibration, options);
  if (!status.ok()) {
    LOG(ERROR) << __func__ << ": Failed to parse json content, error: " << status.message();
    return false;
  }
  commands_.clear();
  for (const proto::Command& command : calibration.commands()) {
    // The opcode goes low byte first, so 0x0C03 becomes 03 0C. The length byte is taken from the
    // config, not counted from the bytes appended below.
    hci::HalPacket packet{Byte(command.packet_type()), Byte(command.opcode()),
                          Byte(command.opcode() >> 8), Byte(command.payload_length())};
    for (uint32_t value : command.sub_opcode()) packet.push_back(Byte(value));
    for (uint32_t value : command.data()) packet.push_back(Byte(value));
    commands_.push_back(std::move(packet));
  }
  LOG(INFO) << __func__ << ": " << DumpConfigToString();
  return true;
}

std::string CsConfigLoaderImpl::DumpConfigToString() {
  std::ostringstream out;
  out << "--- CsConfigLoaderImpl State ---\n";
  out << "CS Calibration Commands Loaded: " << commands_.size() << " command(s)\n";
  out << std::string(31, '-') << "\n";
  return out.str();
}

}  // namespace bluetooth_hal::config
