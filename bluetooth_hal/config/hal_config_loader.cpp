// Turns JSON text into member values: it is parsed into a protobuf message, and fields present
// there overwrite the members, so defaults and earlier loads show through wherever the JSON is
// silent. Loading by path ends in LoadConfigFromString, which also pushes two settings out to
// system properties and logs the result. The fallback switch, snoop mode and build type are read
// from properties at call time, so the effective transport order can change without a reload.
#define LOG_TAG "bluetooth_hal.hal_config"

#include "bluetooth_hal/config/hal_config_loader.h"

#include <android-base/logging.h>
#include <android-base/strings.h>
#include <google/protobuf/util/json_util.h>

#include <mutex>
#include <sstream>

#include "bluetooth_hal/config/hal_config.pb.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::config {
namespace {

using transport::TransportType;
using util::AndroidBaseWrapper;

constexpr char kBqrEventMaskProperty[] = "persist.bluetooth.bqr.event_mask";
constexpr char kLdacQualityModeProperty[] = "persist.bluetooth.a2dp_ldac.default_quality_mode";
constexpr char kTransportFallbackProperty[] = "bluetooth.transport.fallback";
constexpr char kSnoopLogModeProperty[] = "persist.bluetooth.btsnooplogmode";
constexpr char kBuildTypeProperty[] = "ro.build.type";
constexpr int kUartBaudRate = 4000000;

// Quotes make an empty string visible in the dump; the text itself is not escaped.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Renders two items as [a, b] and an empty list as []. Transport types are written as numbers, the
// form the JSON uses for them.
template <typename T>
std::string ListText(const std::vector<T>& items) {
  std::ostringstream text;
  text << "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) text << ", ";
    if constexpr (std::is_same_v<T, TransportType>) {
      text << static_cast<int32_t>(items[i]);
    } else {
      text << items[i];
    }
  }
  text << "]";
  return text.str();
}

}  // namespace

// The first caller creates and loads the instance while holding the mutex, so concurrent first
// callers wait until loading has finished. The instance is never deleted, which keeps the
// reference valid until the process ends. A failed load is not retried: the loader then stays on
// its defaults.
HalConfigLoader& HalConfigLoader::GetLoader() {
  static std::mutex mutex;
  static HalConfigLoaderImpl* loader = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (loader == nullptr) {
    loader = new HalConfigLoaderImpl();
    loader->LoadConfig();
  }
  return *loader;
}

// The build type is sampled once here and later decides whether UpdateBqrEventMask may write, so
// the property has to be set before construction to count there.
HalConfigLoaderImpl::HalConfigLoaderImpl()
    : is_user_debug_or_eng_build_(IsUserDebugOrEngBuild()) {}

bool HalConfigLoaderImpl::LoadConfig() { return LoadConfigFromFile(kHalConfigPath); }

bool HalConfigLoaderImpl::LoadConfigFromFile(std::string_view path) {
  std::string content;
  if (!platform::ReadPathToString(path, &content)) {
    LOG(ERROR) << __func__ << ": Failed to open json file " << path;
    return false;
  }
  return LoadConfigFromString(content);
}

// Parsing goes into a local message first, so malformed JSON returns false with every member as it
// was.
bool HalConfigLoaderImpl::LoadConfigFromString(std::string_view content) {
  proto::HalConfig config;
  google::protobuf::util::JsonParseOptions options;
  // Keys the message does not define are skipped; a known key whose value cannot be converted to
  // its type still fails the whole load.
  options.ignore_unknown_fields = true;
  const auto status = google::protobuf::util::JsonStringToMessage(
      google::protobuf::StringPiece(content.data(), content.size()), &config, options);
  if (!status.ok()) {
    LOG(ERROR) << __func__ << ": Failed to parse json file, error: " << status.message();
    return false;
  }

  // The has_ checks tell an absent field from an explicit false or 0. After a load that turned
  // fast download on, a text setting it to false turns it off, while {} leaves it on.
  if (config.has_fast_download_enabled()) fast_download_enabled_ = config.fast_download_enabled();
  if (config.has_sar_backoff_high_resolution_enabled()) {
    sar_backoff_high_resolution_enabled_ = config.sar_backoff_high_resolution_enabled();
  }
  if (config.has_reg_on_delay_ms()) reg_on_delay_ms_ = config.reg_on_delay_ms();
  if (config.has_uart_device_port()) uart_device_port_ = config.uart_device_port();
  // Repeated fields have no presence, so an empty list counts as absent and keeps the current
  // order. A non-empty list replaces it in full: [2, 3] loaded over [1] gives [2, 3], not [1, 2,
  // 3].
  if (config.transport_type_priority_size() > 0) {
    transport_type_priority_.clear();
    for (int32_t type : config.transport_type_priority()) {
      transport_type_priority_.push_back(static_cast<TransportType>(type));
    }
  }
  if (config.has_accelerated_bt_on_enabled()) {
    accelerated_bt_on_enabled_ = config.accelerated_bt_on_enabled();
  }
  if (config.has_thread_dispatcher_enabled()) {
    thread_dispatcher_enabled_ = config.thread_dispatcher_enabled();
  }
  if (config.has_bt_power_controlled_by_lpp()) {
    bt_power_controlled_by_lpp_ = config.bt_power_controlled_by_lpp();
  }
  if (config.hw_stages_without_lpp_control_bt_power_pin_size() > 0) {
    hw_stages_without_lpp_control_bt_power_pin_.assign(
        config.hw_stages_without_lpp_control_bt_power_pin().begin(),
        config.hw_stages_without_lpp_control_bt_power_pin().end());
  }
  if (config.unsupported_hw_stages_size() > 0) {
    unsupported_hw_stages_.assign(config.unsupported_hw_stages().begin(),
                                  config.unsupported_hw_stages().end());
  }
  if (config.has_vendor_transport_crash_interval_sec()) {
    vendor_transport_crash_interval_sec_ = config.vendor_transport_crash_interval_sec();
  }
  if (config.has_hp_uart_skip_suspend_enabled()) {
    hp_uart_skip_suspend_enabled_ = config.hp_uart_skip_suspend_enabled();
  }
  if (config.has_energy_controller_logging_enabled()) {
    energy_controller_logging_enabled_ = config.energy_controller_logging_enabled();
  }
  if (config.has_self_restart_recovery_enabled()) {
    self_restart_recovery_enabled_ = config.self_restart_recovery_enabled();
  }
  if (config.has_ble_non_connection_sar_enabled()) {
    ble_non_connection_sar_enabled_ = config.ble_non_connection_sar_enabled();
  }
  if (config.has_kernel_rx_wakelock_time_ms()) {
    kernel_rx_wakelock_time_ms_ = config.kernel_rx_wakelock_time_ms();
  }
  if (config.has_low_power_mode_enabled()) low_power_mode_enabled_ = config.low_power_mode_enabled();
  if (config.has_transport_fallback_type()) {
    const int32_t type = config.transport_fallback_type();
    // A value outside 1 to 999, such as 0 or 1000, ends as kUnknown and replaces even the default.
    // GetTransportTypePriority then returns the configured order although the fallback property
    // may be on.
    if (type >= 1 && type <= 999) {
      transport_fallback_type_ = static_cast<TransportType>(type);
    } else {
      LOG(WARNING) << __func__ << ": transport_fallback_type " << type
                   << " is out of range, no fallback transport";
      transport_fallback_type_ = TransportType::kUnknown;
    }
  }
  if (config.has_lpm_enable_proc_node()) lpm_enable_proc_node_ = config.lpm_enable_proc_node();
  if (config.has_lpm_waking_proc_node()) lpm_waking_proc_node_ = config.lpm_waking_proc_node();
  if (config.has_lpm_wakelock_ctrl_proc_node()) {
    lpm_wakelock_ctrl_proc_node_ = config.lpm_wakelock_ctrl_proc_node();
  }
  if (config.has_rfkill_folder_prefix()) rfkill_folder_prefix_ = config.rfkill_folder_prefix();
  if (config.has_rfkill_type_bluetooth()) rfkill_type_bluetooth_ = config.rfkill_type_bluetooth();
  if (config.has_enhanced_packet_validation_supported()) {
    enhanced_packet_validation_supported_ = config.enhanced_packet_validation_supported();
  }
  if (config.has_bqr_event_mask()) UpdateBqrEventMask(config.bqr_event_mask());
  if (config.has_ldac_quality_mode()) UpdateLdacQualityMode(config.ldac_quality_mode());

  LOG(INFO) << __func__ << ": " << DumpConfigToString();
  return true;
}

// Writes only when the mask differs from the stored one and the build was userdebug or eng at
// construction. An unset property reads as "false", so a mask of "false" is not written over it.
void HalConfigLoaderImpl::UpdateBqrEventMask(const std::string& mask) {
  AndroidBaseWrapper& properties = AndroidBaseWrapper::GetWrapper();
  if (properties.GetProperty(kBqrEventMaskProperty, "false") == mask) return;
  if (!is_user_debug_or_eng_build_) return;
  LOG(INFO) << __func__ << ": Set to default bqr.event_mask: " << mask << ".";
  properties.SetProperty(kBqrEventMaskProperty, mask);
}

// Unlike the event mask, this is written by every load that carries the field, on all build types
// and without comparing, so a value set by other means is overwritten.
void HalConfigLoaderImpl::UpdateLdacQualityMode(const std::string& mode) {
  LOG(INFO) << __func__ << ": Set " << kLdacQualityModeProperty << ": " << mode << ".";
  AndroidBaseWrapper::GetWrapper().SetProperty(kLdacQualityModeProperty, mode);
}

// Returns a reference, so the one-entry fallback list has to live in a member rather than a local.
// The property is read on each call, which lets the answer switch between the two lists at run
// time.
const std::vector<TransportType>& HalConfigLoaderImpl::GetTransportTypePriority() {
  if (IsTranportFallbackEnabled() && transport_fallback_type_ != TransportType::kUnknown) {
    // Assigned only when the member does not already hold exactly this type, as on first use or
    // after a load changed the fallback; otherwise iterators into the vector stay valid.
    if (fallback_priority_.size() != 1 || fallback_priority_[0] != transport_fallback_type_) {
      fallback_priority_ = {transport_fallback_type_};
    }
    return fallback_priority_;
  }
  return transport_type_priority_;
}

bool HalConfigLoaderImpl::IsTranportFallbackEnabled() {
  return AndroidBaseWrapper::GetWrapper().GetBoolProperty(kTransportFallbackProperty, false);
}

// Only the exact value "full" counts; an unset property reads as "disabled" and gives false.
bool HalConfigLoaderImpl::IsBtSnoopLogFullModeOn() {
  return AndroidBaseWrapper::GetWrapper().GetProperty(kSnoopLogModeProperty, "disabled") ==
         "full";
}

// The same 4,000,000 baud for every transport type; the argument has no effect.
int HalConfigLoaderImpl::GetUartBaudRate(TransportType /*type*/) { return kUartBaudRate; }

// Reads the property anew, whereas the event-mask update relies on the constructor's copy. An
// unset property gives false, as on a user build.
bool HalConfigLoaderImpl::IsUserDebugOrEngBuild() {
  const std::string type = AndroidBaseWrapper::GetWrapper().GetProperty(kBuildTypeProperty, "");
  return type == "userdebug" || type == "eng";
}

// Uses the getters, so it shows what callers would get now; with a property changed, two dumps can
// differ without a load between them.
std::string HalConfigLoaderImpl::DumpConfigToString() {
  std::ostringstream out;
  auto line = [&out](std::string_view label, const auto& value) {
    out << label << ": " << value << "\n";
  };
  auto flag = [](bool value) { return value ? 1 : 0; };

  out << "--- HalConfigLoader State ---\n";
  line("IsFastDownloadEnabled", flag(IsFastDownloadEnabled()));
  line("IsSarBackoffHighResolutionEnabled", flag(IsSarBackoffHighResolutionEnabled()));
  line("GetBtRegOnDelayMs", GetBtRegOnDelayMs());
  line("GetBtUartDevicePort", Quoted(GetBtUartDevicePort()));
  // The effective list is what callers receive. The two lines after it give its inputs, so a dump
  // shows whether the fallback has displaced the configured order.
  line("GetTransportTypePriority (Effective)", ListText(GetTransportTypePriority()));
  line("  (Configured List)", ListText(transport_type_priority_));
  line("  (Fallback Type)", static_cast<int32_t>(transport_fallback_type_));
  line("IsAcceleratedBtOnSupported", flag(IsAcceleratedBtOnSupported()));
  line("IsThreadDispatcherEnabled", flag(IsThreadDispatcherEnabled()));
  line("IsBtPowerControlledByLpp", flag(IsBtPowerControlledByLpp()));
  line("GetHwStagesWithoutLppControlBtPowerPin",
       ListText(GetHwStagesWithoutLppControlBtPowerPin()));
  line("GetUnsupportedHwStages", ListText(GetUnsupportedHwStages()));
  line("GetVendorTransportCrashIntervalSec", GetVendorTransportCrashIntervalSec());
  line("IsHpUartSkipSuspendSupported", flag(IsHpUartSkipSuspendSupported()));
  line("IsEnergyControllerLoggingSupported", flag(IsEnergyControllerLoggingSupported()));
  line("IsBtHalRestartRecoverySupported", flag(IsBtHalRestartRecoverySupported()));
  line("IsBleNonConnectionSarEnabled", flag(IsBleNonConnectionSarEnabled()));
  line("GetKernelRxWakelockTimeMilliseconds", GetKernelRxWakelockTimeMilliseconds());
  line("IsLowPowerModeSupported", flag(IsLowPowerModeSupported()));
  out << "--- Runtime Checks ---\n";
  line("IsTranportFallbackEnabled (Property)", flag(IsTranportFallbackEnabled()));
  line("IsBtSnoopLogFullModeOn (Property)", flag(IsBtSnoopLogFullModeOn()));
  line("GetLpmEnableProcNode", Quoted(GetLpmEnableProcNode()));
  line("GetLpmWakingProcNode", Quoted(GetLpmWakingProcNode()));
  line("GetLpmWakelockCtrlProcNode", Quoted(GetLpmWakelockCtrlProcNode()));
  line("GetRfkillFolderPrefix", Quoted(GetRfkillFolderPrefix()));
  line("GetRfkillTypeBluetooth", Quoted(GetRfkillTypeBluetooth()));
  line("IsEnhancedPacketValidationSupported", flag(IsEnhancedPacketValidationSupported()));
  line("IsUserDebugOrEngBuild (Property)", flag(IsUserDebugOrEngBuild()));
  out << std::string(33, '-') << "\n";
  return out.str();
}

}  // namespace bluetooth_hal::config
