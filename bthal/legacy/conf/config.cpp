// Loads the stack's device switches from two text files into one shared Config object and answers
// questions that combine them with system properties. The first call to Get() runs Startup, which
// reads the build type and passes both paths to LoadConfig; that cuts a file into key and value
// pairs and hands them to StoreConfigValue. Some keys fill a field, some write a system property,
// and one also pushes its value into BtHwControl.
#define LOG_TAG "bthal.config"

#include "bthal/legacy/conf/config.h"

#include <android-base/logging.h>
#include <android-base/properties.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bthal/legacy/hci/bt_hw_control.h"
#include "bthal/legacy/hci/shim.h"
#include "platform/paths/path_resolver.h"

namespace android::hardware::bluetooth::conf {
namespace {

using android::base::GetProperty;
using android::base::SetProperty;

// "1" (as a decimal prefix) or "true".
bool ParseFlag(const char* value) { return atoi(value) == 1 || strcmp(value, "true") == 0; }

struct PropertyKey {
  const char* key;
  const char* property;
  // Needs exactly two %s, since Format passes the function name and then the value.
  const char* format;
};

constexpr PropertyKey kPropertyKeys[] = {
    {"BtA2dpOffloadCap", "persist.bluetooth.a2dp_offload.cap",
     "%s: set persist.bluetooth.a2dp_offload.cap: %s"},
    {"BtOpusEnabled", "persist.bluetooth.opus.enabled",
     "%s: set persist.bluetooth.opus.enabled: %s"},
    {"POFEnable", "persist.bluetooth.finder.enable", "%s: set persist.bluetooth.finder.enable: %s"},
    {"LdacDefaultQualityMode", "persist.bluetooth.a2dp_ldac.default_quality_mode",
     "%s: Set persist.bluetooth.a2dp_ldac.default_quality_mode: %s"},
};

std::string Format(const char* format, const char* a, const std::string& b) {
  char line[512];
  snprintf(line, sizeof(line), format, a, b.c_str());
  return line;
}

}  // namespace

Config& Config::Get() {
  // The initialiser runs once and the object is never deleted, so references stay valid during
  // process exit. Code reached from Startup must not call Get(), because the static is still being
  // initialised then.
  static Config* config = [] {
    auto* instance = new Config();
    instance->Startup();
    return instance;
  }();
  return *config;
}

void Config::Startup() {
  const std::string build_type = GetProperty("ro.build.type", "");
  LOG(INFO) << "is_user_debug_or_eng_build: build_type : " << build_type;
  // Must be set before the files are read, because the BqrEventMaskValueUpdate key consults it
  // while a line is being stored.
  is_user_debug_or_eng_build = build_type == "userdebug" || build_type == "eng";
  LoadConfig(kConfigPath);
  LoadConfig(kOverlayPath);
}

void Config::LoadConfig(const char* path) {
  LOG(INFO) << "Attempt to load conf from " << path;
  const std::string host_path = platform::ResolvePath(path);
  // An empty resolved path is handled like a file that cannot be opened. The e in the mode closes
  // the descriptor on exec, so child programs do not inherit it.
  FILE* file = host_path.empty() ? nullptr : fopen(host_path.c_str(), "re");
  if (file == nullptr) {
    LOG(INFO) << "config file >" << path << "< not found";
    return;
  }
  char line[256];
  int line_number = 0;
  while (fgets(line, sizeof(line), file) != nullptr) {
    ++line_number;
    if (line[0] == '#') continue;
    char* save = nullptr;
    const char* key = strtok_r(line, " =\n\r\t", &save);
    if (key == nullptr) continue;
    // Space is not a separator here, so a value may hold inner spaces: "UartPort = a b" gives the
    // raw value " a b", which the trimming below turns into "a b". With nothing after the equals
    // sign there is no token, and the field keeps its earlier value.
    char* value = strtok_r(nullptr, "=\n\r\t", &save);
    if (value == nullptr) {
      LOG(WARNING) << "vnd_load_conf: missing value for name: " << key;
      LOG(WARNING) << "LoadConfig: skipped line " << line_number << " of " << path;
      continue;
    }
    for (size_t end = strlen(value); end > 0 && (value[end - 1] == ' ' || value[end - 1] == '\t');
         --end) {
      value[end - 1] = '\0';
    }
    while (*value == ' ' || *value == '\t') ++value;
    StoreConfigValue(key, value);
  }
  fclose(file);
}

// Two separators in a row give an empty item and a trailing one gives none: "a--b-" becomes "a",
// "", "b". Each item is copied into a string, so the result outlives the buffer.
std::vector<std::string> Config::Split(char* text) {
  std::vector<std::string> items;
  char* start = text;
  for (char* at = text; *at != '\0'; ++at) {
    if (*at == '-') {
      *at = '\0';
      items.emplace_back(start);
      start = at + 1;
    }
  }
  if (*start != '\0') items.emplace_back(start);
  return items;
}

void Config::StoreConfigValue(const char* key, const char* value) {
  const std::string name = key;
  // Paired by index with flag_names, so an entry must be added or moved in both arrays together.
  bool* const flags[] = {&FastDownloadDisable,        &AccelBtDisable,
                         &ThreadDispatcherEnabled,    &UktPowerPinCtrlCheckEnable,
                         &ApmUartSkipSuspend,         &BqrEnergyReportLogging,
                         &BtHalRecoveryByRestart,     &SkipUnimplementedPacket,
                         &SilentRecoverUnimplementedPacket};
  const char* const flag_names[] = {"FastDownloadDisable",    "AccelBtDisable",
                                    "ThreadDispatcherEnabled", "UktPowerPinCtrlCheckEnable",
                                    "ApmUartSkipSuspend",     "BqrEnergyReportLogging",
                                    "BtHalRecoveryByRestart", "SkipUnimplementedPacket",
                                    "SilentRecoverUnimplementedPacket"};
  for (size_t i = 0; i < std::size(flags); ++i) {
    if (name != flag_names[i]) continue;
    *flags[i] = ParseFlag(value);
    if (name == "BqrEnergyReportLogging") {
      LOG(INFO) << "StoreConfigValue: CONFIG_BT_CONTROLLER_ENERGY_REPORT_LOGGING: " << *flags[i];
    } else if (name == "SkipUnimplementedPacket") {
      LOG(INFO) << "StoreConfigValue: unimplemented packet type workaround: " << *flags[i];
    } else if (name == "SilentRecoverUnimplementedPacket") {
      LOG(INFO) << "StoreConfigValue: silent recover unimplemented packet type: " << *flags[i];
    }
    return;
  }
  // These two take just the exact text "true"; a value of "1" stores false here, whereas ParseFlag
  // accepts it.
  if (name == "SarBackOffHighResolution") {
    SarBackOffHighResolution = strcmp(value, "true") == 0;
  } else if (name == "SarBleNonConnection") {
    SarBleNonConnection = strcmp(value, "true") == 0;
  } else if (name == "BigHammerBtRegOnDelay") {
    BigHammerBtRegOnDelay = atoi(value);
  } else if (name == "UserialTypeFallback") {
    UserialTypeFallback = atoi(value);
  } else if (name == "MaxOzfRecoveryTimeInSeconds") {
    MaxOzfRecoveryTimeInSeconds = static_cast<int32_t>(strtoll(value, nullptr, 10));
  } else if (name == "MinOzfDisconnectionIntervalInSeconds") {
    MinOzfDisconnectionIntervalInSeconds = static_cast<int32_t>(strtoll(value, nullptr, 10));
  } else if (name == "KernelRxWakelockTimeInMilliseconds") {
    KernelRxWakelockTimeInMilliseconds = static_cast<uint32_t>(atoi(value));
    LOG(INFO) << "StoreConfigValue: Set rx wakelock time: "
              << static_cast<int>(KernelRxWakelockTimeInMilliseconds);
    // Takes effect while the file is being read, so a key repeated in the overlay calls this a
    // second time.
    hwcontrol::BtHwControl::Get().ConfigRxWakelockValue(
        static_cast<int>(KernelRxWakelockTimeInMilliseconds));
  } else if (name == "UartPort") {
    UartPort = value;
  } else if (name == "BtOffloadTrunkGroup") {
    BtOffloadTrunkGroup = value;
  } else if (name == "CsCalibrationTableName") {
    CsCalibrationTableName = value;
  } else if (name == "UserialTypePriority") {
    // Split writes terminators into its argument, hence the copy. "2-0-1" replaces the list with
    // 2, 0, 1, so an overlay does not append to the main file's list.
    std::string copy = value;
    UserialTypePriority.clear();
    for (const std::string& item : Split(copy.data())) {
      UserialTypePriority.push_back(atoi(item.c_str()));
    }
  } else if (name == "HwStageDoesNotCtrlPowerPinFromUkt" ||
             name == "HwStageWithOldChipFwNoLongerSupport" || name == "BtOffloadCap") {
    std::string copy = value;
    std::vector<std::string> items = Split(copy.data());
    if (name == "BtOffloadCap") {
      BtOffloadCap = std::move(items);
    } else if (name == "HwStageDoesNotCtrlPowerPinFromUkt") {
      HwStageDoesNotCtrlPowerPinFromUkt = std::move(items);
    } else {
      HwStageWithOldChipFwNoLongerSupport = std::move(items);
    }
  } else if (name == "BqrEventMaskValueUpdate") {
    const std::string current = GetProperty("persist.bluetooth.bqr.event_mask", "false");
    // An unset property reads as "false", which differs from a numeric mask and leads to the
    // write. On builds other than userdebug and eng the key has no effect.
    if (current != value && is_user_debug_or_eng_build) {
      LOG(INFO) << Format("%s: bqr.event_mask: %s is not default value!", "StoreConfigValue",
                          current);
      LOG(INFO) << Format("%s: set to default bqr.event_mask: %s", "StoreConfigValue", value);
      SetProperty("persist.bluetooth.bqr.event_mask", value);
    }
  } else {
    // These keys leave no trace in Config: the value goes straight to the property, whatever the
    // build type. A key found nowhere is ignored without a log line.
    for (const PropertyKey& entry : kPropertyKeys) {
      if (name != entry.key) continue;
      LOG(INFO) << Format(entry.format, "StoreConfigValue", value);
      SetProperty(entry.property, value);
      return;
    }
  }
}

std::vector<int32_t> Config::GetUserialTypePriority() const {
  // The cast turns a negative number into a huge one, so one comparison accepts just 0 to 2: -1
  // becomes 4294967295 and the configured list is returned instead.
  if (hci::shim::IsBtUartFallback() && static_cast<uint32_t>(UserialTypeFallback) <= 2) {
    LOG(INFO) << "GetUserialTypePriority: BT UART fallback to " << UserialTypeFallback;
    return {UserialTypeFallback};
  }
  return UserialTypePriority;
}

bool Config::IsAcceleratedBtOnSupported() const {
  const std::string value = GetProperty("persist.bluetooth.disable.accelerate.bt.on", "false");
  LOG(INFO) << "IsAcceleratedBtOnSupported: accel_bt_on_disable_prop: " << value;
  // Property text other than exactly "false", "0" included, turns the feature off, as does the
  // config flag.
  return value == "false" && !AccelBtDisable;
}

bool Config::IsThreadDispatcherEnabled() const {
  const bool enabled =
      android::base::GetBoolProperty("persist.vendor.bluetooth.thread_dispatcher.enabled", false);
  LOG(INFO) << "IsThreadDispatcherEnabled: is_thread_dispatcher_enabled_prop: " << enabled;
  return enabled && ThreadDispatcherEnabled;
}

bool Config::IsZBuildDevice() const {
  return GetProperty("ro.build.description", "").find("QW3X.") != std::string::npos;
}

}  // namespace android::hardware::bluetooth::conf
