// Drives the Bluetooth output and input devices for the audio router: Configure chooses the mixer
// mode, Commit writes it, and Enable and Disable start and suspend the stream of the port's group.
// Stream starts that fail within their time window pass to a monitor thread, which retries them
// and also works LE restarts and mutes. Front-end switches and track metadata change the stored
// state, and where the route must follow, the router is asked to reapply the connection. That
// request is made after the state locks are released.
#define LOG_TAG "AHal::BT"

#include "audio/hal/aidl/audio/device/bt/bt.h"

#include <aidl/android/media/audio/common/AudioDeviceDescription.h>
#include <aidl/android/media/audio/common/AudioProfile.h>
#include <android-base/logging.h>
#include <android-base/properties.h>

#include <algorithm>
#include <bit>

#include "audio/hal/aidl/utils/channels/channel_count.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioDeviceDescription;
using ::aidl::android::media::audio::common::AudioEncapsulationType;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioProfile;
using ::aidl::android::media::audio::common::AudioUsage;
using ::aidl::android::media::audio::common::Boolean;
using ::aidl::android::media::audio::common::Float;
using ::aidl::android::media::audio::common::Int;
using ::aidl::android::media::audio::common::PcmType;

namespace {

constexpr char kLeMicrophones[] = "bluetooth-low-energy-headset-microphones";
constexpr char kLeHeadset[] = "bluetooth-low-energy-headset";
constexpr char kLeSpeaker[] = "bluetooth-low-energy-speaker";
constexpr char kLeBroadcast[] = "bluetooth-low-energy-broadcast";
// Reported by GetLatency for A2DP and LE output while the stream is not started.
constexpr int kDefaultLatencyMs = 200;

// Class of an encoder record's codec id: LC3 (encoder or decoder), Opus, none.
int CodecClass(uint32_t id) {
  if (id == kCodecIdLc3Encoder || id == kCodecIdLc3Decoder) return 1;
  if (id == kCodecIdLeOpus) return 2;
  return 0;
}

// LC3 encoder and LC3 decoder ids both give class 1 and match, while LC3 against Opus (1 against
// 2) does not. Enable uses this to decide whether the record of the other LE direction is sent as
// well.
bool IsSameCodecType(const EncoderConfig& a, const EncoderConfig& b) {
  return CodecClass(CodecIdOf(a)) == CodecClass(CodecIdOf(b));
}

int ChannelBits(const AudioChannelLayout& layout) { return ::vendor::zorbel::quenlith::audio::hal::utils::ChannelCount(layout); }

// Modes outside the three listed give nullopt, which Enable, Configure and Commit take as "leave
// the mixer mode alone".
std::optional<Mode> ScoModeToMode(::aidl::android::hardware::audio::core::IBluetooth::ScoConfig::Mode m) {
  using ScoMode = ::aidl::android::hardware::audio::core::IBluetooth::ScoConfig::Mode;
  switch (m) {
    case ScoMode::SCO:
      return Mode::SCO;
    case ScoMode::SCO_WB:
      return Mode::ESCO;
    case ScoMode::SCO_SWB:
      return Mode::ESCO_SWB;
    default:
      return std::nullopt;
  }
}

std::string ModeText(const std::optional<Mode>& mode) {
  return mode.has_value() ? ToString(*mode) : "(null)";
}

}  // namespace

std::string ToString(MonitorCmd cmd) {
  // Indexed by the enumerator's value, 0 to 13, so the names must stay in the order of the enum.
  static constexpr const char* kNames[] = {
      "kA2dpForceRestart",   "kA2dpStateChange",       "kA2dpLatencyModeChange",
      "kA2dpRetryStart",     "kA2dpRetryStop",         "kBleRestart",
      "kBleRetryStart",      "kBleRetryStop",          "kBleInputRetryStart",
      "kBleInputRetryStop",  "kBleBroadcastRetryStart", "kBleBroadcastRetryStop",
      "kBleMute",            "kMonitorThreadExit"};
  const int i = static_cast<int>(cmd);
  return std::string("MonitorCmd::") + (i >= 0 && i <= 13 ? kNames[i] : "Unrecognized");
}

// The text is more than a log aid: UpdateMode writes it to the mixer's enum control, so the names
// must match the control's values and the table must follow the order of the enum. A value outside
// 0-8 gives an empty string.
std::string ToString(Mode mode) {
  static constexpr const char* kNames[] = {"Unconfigured", "A2DP_ENC_SBC", "A2DP_ENC_AAC",
                                           "A2DP_ENC_OPUS", "SCO",         "ESCO",
                                           "ESCO_SWB",      "BLE_ENC_LC3", "BLE_CONVERSATION"};
  const int i = static_cast<int>(mode);
  if (i >= 0 && i <= 8) return kNames[i];
  LOG(INFO) << "ToString: mode " << i;
  return "";
}

// The LE and SCO wrappers share router_link_ and the A2DP wrapper does without it. No thread
// starts here; that waits for Initialize.
Bluetooth::Bluetooth(utils::mixer::Mixer* mixer, Router* router, metric::AudioMetric* metric,
                     const BtTimeouts& timeouts)
    : Device("device-bluetooth"),
      mixer_(mixer),
      router_link_(router),
      timeouts_(timeouts),
      usage_logger_(metric, timeouts.usage_clock),
      a2dp_(mixer, timeouts),
      ble_output_(mixer, router_link_, timeouts),
      ble_input_(mixer, router_link_, timeouts),
      ble_broadcast_(mixer, router_link_, timeouts),
      sco_(mixer, router_link_, timeouts) {
  external_device_ = this;
  spatial_device_ = this;
}

Bluetooth::~Bluetooth() {
  // No session callback may reach this object once it starts to go: the
  // registrations end first, which waits for a callback that already took
  // the monitor and still uses it.
  for (DynamicConfigBtWrapper* wrapper :
       std::initializer_list<DynamicConfigBtWrapper*>{&ble_output_, &ble_input_, &ble_broadcast_}) {
    wrapper->set_monitor(nullptr);
    wrapper->TearDown();
  }
  // Without a successful thread start in Initialize there is nothing to stop.
  if (!monitor_thread_.joinable()) return;
  {
    // Set under the mutex so that the monitor cannot test its wait condition and then miss this
    // change before it sleeps.
    std::lock_guard lock(monitor_mutex_);
    monitor_exit_ = true;
  }
  monitor_cv_.notify_all();
  SendCommandToMonitorThread(MonitorCmd::kMonitorThreadExit);
  // A std::thread that is still joinable when destroyed ends the process, so the join must happen
  // here.
  monitor_thread_.join();
}

// Names are matched exactly. A port outside the lists gets kNone, for which Enable starts no
// stream but still counts the port, logs it and succeeds.
Bluetooth::Group Bluetooth::GroupOf(std::string_view port) {
  if (port == "bluetooth-a2dp-speaker" || port == "bluetooth-a2dp-headphone" ||
      port == "bluetooth-a2dp-device") {
    return Group::kA2dp;
  }
  if (port == kLeHeadset || port == kLeSpeaker) return Group::kLeOutput;
  if (port == kLeBroadcast) return Group::kLeBroadcast;
  if (port == kLeMicrophones) return Group::kLeInput;
  if (port == "bluetooth-sco-headset" || port == "bluetooth-sco-default" ||
      port == "bluetooth-sco-car-kit" || port == "bluetooth-sco-headset-microphones") {
    return Group::kSco;
  }
  return Group::kNone;
}

// Reads the router's edges without a lock of its own. The monitor thread must therefore hold the
// router mutex when it asks, as BleEdgeConnectedFromMonitor does.
bool Bluetooth::AnyEdgeIn(std::initializer_list<Group> groups) const {
  return std::any_of(connected_edges().begin(), connected_edges().end(), [&](const Edge& edge) {
    return std::find(groups.begin(), groups.end(), GroupOf(edge.device_interface_name)) !=
           groups.end();
  });
}

bool Bluetooth::IsA2dpEdgeConnected() const { return AnyEdgeIn({Group::kA2dp}); }
bool Bluetooth::IsScoEdgeConnected() const { return AnyEdgeIn({Group::kSco}); }
bool Bluetooth::IsBleEdgeConnected() const {
  return AnyEdgeIn({Group::kLeOutput, Group::kLeBroadcast, Group::kLeInput});
}

std::optional<Mode> Bluetooth::current_mode() {
  std::lock_guard lock(state_mutex_);
  return current_mode_;
}

bool Bluetooth::is_sco_enabled() {
  std::lock_guard lock(state_mutex_);
  return is_sco_enabled_;
}

std::string Bluetooth::CurrentModeText() { return ModeText(current_mode()); }

// Tells whether the monitor has a retry or an LE restart in hand. It sees the flags, not the
// queue: a command that was sent but not yet taken up by the monitor does not count. Commands
// without a flag listed here give false.
bool Bluetooth::retry_pending(MonitorCmd start_cmd) {
  std::lock_guard lock(monitor_mutex_);
  switch (start_cmd) {
    case MonitorCmd::kA2dpRetryStart:
      return retry_a2dp_;
    case MonitorCmd::kBleRetryStart:
      return retry_ble_output_;
    case MonitorCmd::kBleInputRetryStart:
      return retry_ble_input_;
    case MonitorCmd::kBleBroadcastRetryStart:
      return retry_ble_broadcast_;
    case MonitorCmd::kBleRestart:
      return ble_restart_;
    default:
      return false;
  }
}

// Callers in this class release their state locks first, because Configure, Enable and Disable
// take those locks themselves when the route is worked again.
void Bluetooth::Reapply(const std::string& connection) {
  LOG(DEBUG) << "Reapply: " << connection;
  router_link_.ReapplyByDeviceConnections({connection});
}

bool Bluetooth::BleEdgeConnectedFromMonitor() {
  Router* router = router_link_.get();
  if (router == nullptr) return IsBleEdgeConnected();
  // The mutex is released on return, so the monitor does not hold it when it later calls Reapply.
  std::lock_guard lock(router->mutex());
  return IsBleEdgeConnected();
}

void Bluetooth::Dump(const utils::DumpsysInfo& info) {
  auto list = [](const std::set<std::string, std::less<>>& names) {
    std::string text = "[";
    // The size exceeds 1 once a name follows the bracket, so the separator is left out before the
    // first name: {a, b} gives "[a, b]" and an empty set "[]".
    for (const std::string& name : names) text += (text.size() > 1 ? ", " : "") + name;
    return text + "]";
  };
  utils::Dumpsys(info, LOG_TAG) << "Bluetooth:";
  const utils::DumpsysInfo deeper = info.Deeper();
  std::lock_guard lock(latency_mutex_);
  utils::Dumpsys(deeper, LOG_TAG) << "A2DP low latency use cases: "
                                  << list(a2dp_low_latency_use_cases_);
  utils::Dumpsys(deeper, LOG_TAG) << "LE low latency use cases: "
                                  << list(le_low_latency_use_cases_);
  utils::Dumpsys(deeper, LOG_TAG) << "LE latency mode: " << toString(le_latency_mode_);
}

bool Bluetooth::Initialize() {
  // Read as the service has always done; SCO sessions stay with the stack here.
  android::base::GetBoolProperty("bluetooth.sco.managed_by_audio", false);
  {
    std::lock_guard lock(monitor_mutex_);
    // Cleared before the thread starts, otherwise ThreadLoop would return at its first check.
    monitor_exit_ = false;
  }
  ble_output_.set_monitor(this);
  ble_input_.set_monitor(this);
  ble_broadcast_.set_monitor(this);
  // A repeated call keeps the running thread; assigning over a joinable std::thread would end the
  // process.
  if (!monitor_thread_.joinable()) monitor_thread_ = std::thread([this] { ThreadLoop(); });
  {
    std::lock_guard lock(source_metadata_mutex_);
    PlaybackTrackMetadata track;
    track.usage = AudioUsage::VOICE_COMMUNICATION;
    track.contentType = ::aidl::android::media::audio::common::AudioContentType::SPEECH;
    track.gain = 1.0f;
    // Gives this use case a speech track from the start, so that a patch naming it contributes to
    // the aggregated metadata before a stream has reported any. A later report under the same name
    // replaces it.
    source_metadata_["voice-call-downlink"] = {track};
  }
  LOG(INFO) << __func__ << ": done";
  return true;
}

// ---- Mixer operations ----

bool Bluetooth::UpdateMode(Mode mode) {
  // The mixer is written first and current_mode_ follows on success. After a failed write the old
  // mode stands, so a later Configure still sees the difference and asks for the change again.
  const std::string text = ToString(mode);
  if (mixer_ == nullptr || !mixer_->SetEnumValue(kModeControl, text)) {
    LOG(ERROR) << __func__ << ": fail to set " << text;
    return false;
  }
  {
    std::lock_guard lock(state_mutex_);
    current_mode_ = mode;
  }
  LOG(INFO) << __func__ << ": Mode " << text;
  return true;
}

// A missing mixer or control gives 0, which makes the senders refuse the record.
size_t Bluetooth::GetMaxEncoderParameterSize() {
  const std::optional<int> count =
      mixer_ != nullptr ? mixer_->GetNumValues(kEncoderControl) : std::nullopt;
  if (!count.has_value()) {
    LOG(ERROR) << __func__ << ": can not find control " << kEncoderControl;
    return 0;
  }
  LOG(INFO) << __func__ << ": get ctl [" << kEncoderControl << "] = " << *count;
  return static_cast<size_t>(std::max(*count, 0));
}

bool Bluetooth::SendEncoderBytes(const uint8_t* bytes, size_t size) {
  const size_t control_size = GetMaxEncoderParameterSize();
  if (control_size < size) {
    // This also covers a null mixer: its control size is 0, smaller than a record, so mixer_ is
    // not reached below.
    LOG(ERROR) << "SendEncoderInfo: incorrect size " << size;
    return false;
  }
  // The whole control is written, with zeros after the record. For a control of 64 values, an
  // 18-byte record is followed by 46 zero bytes.
  std::vector<uint8_t> buffer(control_size, 0);
  std::copy(bytes, bytes + size, buffer.begin());
  if (!mixer_->SetByteArray(kEncoderControl, buffer.data(), buffer.size())) {
    LOG(ERROR) << "SendEncoderInfo: failed to set " << kEncoderControl;
    return false;
  }
  return true;
}

bool Bluetooth::SendEncoderInfo(const A2dpEncoderRecord& record) {
  return SendEncoderBytes(record.data(), record.size());
}

bool Bluetooth::SendEncoderInfo(const EncoderConfig& config) {
  if (GetMaxEncoderParameterSize() < config.size()) {
    LOG(ERROR) << "SendEncoderInfo: incorrect size " << config.size();
    return false;
  }
  // Codec id 0 means that no configuration has been stored yet. This counts as success, so that
  // enabling one LE direction does not fail because the other is still unset. The size check above
  // runs first, so a missing control fails in either case.
  if (CodecIdOf(config) == 0) {
    LOG(INFO) << "SendEncoderInfo: encoder_config is not set yet";
    return true;
  }
  return SendEncoderBytes(config.data(), config.size());
}

bool Bluetooth::SendBleOutputEncoderInfo() { return SendEncoderInfo(ble_output_.encoder_config()); }

// ---- Router operations ----

bool Bluetooth::StartWithRetry(SessionWrapper& wrapper, bool check_stack_closed,
                               MonitorCmd retry_start, MonitorCmd retry_stop,
                               bool retry_each_failure) {
  // Tries at once and then after each retry interval until the window closes; even a zero window
  // gets one attempt. With a window of 500 ms and an interval of 200 ms, and attempts that take no
  // time, it tries at 0, 200 and 400 ms. The sleep until 600 ms passes the deadline, and the loop
  // ends without a fourth try.
  const auto deadline = std::chrono::system_clock::now() + timeouts_.start_window;
  while (true) {
    if (wrapper.StartStream() || wrapper.force_suspended() ||
        (check_stack_closed && wrapper.stack_closed())) {
      // The attempts end here by success or because starting is not allowed now. Either way the
      // monitor must drop a retry it may still hold from an earlier failure.
      SendCommandToMonitorThread(retry_stop);
      return wrapper.state() == State::kStarted;
    }
    // With retry_each_failure the monitor hears of the first failure and can retry alongside this
    // loop. Otherwise it is told once, after the window has closed.
    if (retry_each_failure) SendCommandToMonitorThread(retry_start);
    if (std::chrono::system_clock::now() >= deadline) break;
    std::this_thread::sleep_for(timeouts_.retry_interval);
    if (std::chrono::system_clock::now() >= deadline) break;
  }
  if (!retry_each_failure) SendCommandToMonitorThread(retry_start);
  return false;
}

bool Bluetooth::Enable(const std::string& port) {
  // Held for the whole call, including the sleeps in StartWithRetry, so a front-end switch such as
  // EnableA2dp can wait here for up to about the start window.
  std::lock_guard device_lock(device_mutex_);
  // Counted before the early returns, so that the Disable of a skipped port finds its match.
  ++enable_count_;
  switch (GroupOf(port)) {
    case Group::kA2dp: {
      const bool sco = is_sco_enabled();
      // A skipped start still reports success: the port counts as enabled although its stream does
      // not run.
      if (sco || a2dp_.force_suspended() || a2dp_.stack_closed()) {
        LOG(INFO) << __func__ << ": skip starting A2DP stream since is_sco_enabled: " << sco
                  << " force_suspended: " << a2dp_.force_suspended()
                  << " stack_closed: " << a2dp_.stack_closed();
        return true;
      }
      // For A2DP the record goes to the mixer before the stream starts; the LE groups below start
      // the stream first and send the record afterwards.
      if (!SendEncoderInfo(a2dp_.encoder_record())) return false;
      // The result is not used. If the window passes without success, the monitor goes on retrying
      // while the port is reported as enabled.
      StartWithRetry(a2dp_, true, MonitorCmd::kA2dpRetryStart, MonitorCmd::kA2dpRetryStop, false);
      break;
    }
    case Group::kLeOutput:
      if (ble_output_.force_suspended() || ble_output_.stack_closed()) {
        LOG(INFO) << __func__ << ": skip starting BLE output stream since force_suspended: "
                  << ble_output_.force_suspended()
                  << " stack_closed: " << ble_output_.stack_closed();
        return true;
      }
      // While the monitor holds a retry or a restart, the start is left to it and just the records
      // are sent.
      if (!retry_pending(MonitorCmd::kBleRetryStart) && !retry_pending(MonitorCmd::kBleRestart)) {
        StartWithRetry(ble_output_, true, MonitorCmd::kBleRetryStart, MonitorCmd::kBleRetryStop,
                       false);
      }
      if (!SendEncoderInfo(ble_output_.encoder_config())) return false;
      // With equal codec classes both records are sent, output before input. With different ones
      // the input record is left to the kLeInput case.
      if (IsSameCodecType(ble_output_.encoder_config(), ble_input_.encoder_config()) &&
          !SendEncoderInfo(ble_input_.encoder_config())) {
        return false;
      }
      break;
    case Group::kLeBroadcast:
      if (ble_broadcast_.force_suspended()) {
        LOG(INFO) << __func__ << ": skip starting BLE broadcast stream since force_suspended: "
                  << ble_broadcast_.force_suspended();
        return true;
      }
      if (!retry_pending(MonitorCmd::kBleBroadcastRetryStart) &&
          !retry_pending(MonitorCmd::kBleRestart)) {
        StartWithRetry(ble_broadcast_, false, MonitorCmd::kBleBroadcastRetryStart,
                       MonitorCmd::kBleBroadcastRetryStop, false);
      }
      // Broadcast settings are read again at each enable, because ReconfigureLe covers just the
      // output and input wrappers.
      ble_broadcast_.UpdateCodecConfig();
      if (!SendEncoderInfo(ble_broadcast_.encoder_config())) return false;
      break;
    case Group::kLeInput:
      if (ble_input_.force_suspended() || ble_input_.stack_closed()) {
        LOG(INFO) << __func__ << ": skip starting BLE input stream since force_suspended: "
                  << ble_input_.force_suspended() << " stack_closed: " << ble_input_.stack_closed();
        return true;
      }
      if (!retry_pending(MonitorCmd::kBleInputRetryStart) &&
          !retry_pending(MonitorCmd::kBleRestart)) {
        // Input is the one group that reports each failed attempt to the monitor at once.
        StartWithRetry(ble_input_, true, MonitorCmd::kBleInputRetryStart,
                       MonitorCmd::kBleInputRetryStop, true);
      }
      // Keeps the order used for the output port: where both records are sent, the input record
      // goes last.
      if (IsSameCodecType(ble_output_.encoder_config(), ble_input_.encoder_config()) &&
          !SendEncoderInfo(ble_output_.encoder_config())) {
        return false;
      }
      if (!SendEncoderInfo(ble_input_.encoder_config())) return false;
      break;
    case Group::kSco: {
      IBluetooth::ScoConfig::Mode sco_mode;
      {
        std::lock_guard lock(state_mutex_);
        sco_mode = sco_mode_;
      }
      // An unspecified SCO mode leaves the mixer as Commit set it.
      if (std::optional<Mode> mode = ScoModeToMode(sco_mode)) UpdateMode(*mode);
      break;
    }
    case Group::kNone:
      break;
  }
  usage_logger_.LogEnable(CurrentModeText());
  LOG(INFO) << __func__ << ": " << port << " done";
  return true;
}

bool Bluetooth::Disable(const std::string& port) {
  std::lock_guard device_lock(device_mutex_);
  // The usage log closes the mode this port ran in, also when this was the
  // last enabled port and the mode is forgotten below.
  const std::string mode_text = CurrentModeText();
  // A surplus call is logged and then goes on to suspend the stream; the count stays at 0 and does
  // not wrap around.
  if (enable_count_ == 0) {
    LOG(WARNING) << __func__ << ": no device could be disabled";
  } else if (--enable_count_ == 0) {
    std::lock_guard lock(state_mutex_);
    // With no port left enabled the mode is forgotten, so the next Configure compares against
    // Unconfigured and Commit writes the mode afresh. The mixer itself is not written here.
    current_mode_.reset();
  }
  // Shared by the three LE groups. It returns false when the stream is left alone, in which case
  // Disable ends early and writes no usage log.
  auto suspend_dynamic = [&](DynamicConfigBtWrapper& wrapper, MonitorCmd retry_start,
                             MonitorCmd retry_stop, const char* name) {
    if (retry_pending(retry_start) || retry_pending(MonitorCmd::kBleRestart)) return false;
    // A stream that still runs is suspended even if it is marked force-suspended or its stack is
    // closed; just an idle one is skipped.
    if ((wrapper.force_suspended() || wrapper.stack_closed()) &&
        wrapper.state() != State::kStarted) {
      LOG(INFO) << "Disable: skip suspending " << name
                << " stream since force_suspended: " << wrapper.force_suspended()
                << " stack_closed: " << wrapper.stack_closed();
      return false;
    }
    // Sent before the suspension so that a retry still waiting in the monitor does not start the
    // stream again afterwards.
    SendCommandToMonitorThread(retry_stop);
    wrapper.SuspendStream();
    return true;
  };
  switch (GroupOf(port)) {
    case Group::kA2dp: {
      SendCommandToMonitorThread(MonitorCmd::kA2dpRetryStop);
      const bool sco = is_sco_enabled();
      // SCO, a forced suspension or a closed stack would normally skip the stream, but one in
      // kStarted is suspended regardless. With SCO on and the stream started, the first half is
      // false and the second true, so it is suspended.
      if ((!sco && !a2dp_.force_suspended() && !a2dp_.stack_closed()) ||
          a2dp_.state() == State::kStarted) {
        a2dp_.SuspendStream();
      } else {
        LOG(INFO) << __func__ << ": skip suspending A2DP stream since is_sco_enabled: " << sco
                  << " force_suspended: " << a2dp_.force_suspended()
                  << " stack_closed: " << a2dp_.stack_closed();
        return true;
      }
      break;
    }
    case Group::kLeOutput:
      if (!suspend_dynamic(ble_output_, MonitorCmd::kBleRetryStart, MonitorCmd::kBleRetryStop,
                           "BLE output")) {
        return true;
      }
      break;
    case Group::kLeBroadcast:
      if (!suspend_dynamic(ble_broadcast_, MonitorCmd::kBleBroadcastRetryStart,
                           MonitorCmd::kBleBroadcastRetryStop, "BLE broadcast")) {
        return true;
      }
      break;
    case Group::kLeInput:
      if (!suspend_dynamic(ble_input_, MonitorCmd::kBleInputRetryStart,
                           MonitorCmd::kBleInputRetryStop, "BLE input")) {
        return true;
      }
      break;
    default:
      break;
  }
  usage_logger_.LogDisable(mode_text);
  LOG(INFO) << __func__ << ": " << port << " done";
  return true;
}

// Derives the mode from the negotiated codec's format; the three AAC formats share one mode. A
// format outside the list gives Unconfigured, which asks for no change as long as no mode is set.
std::optional<Mode> Bluetooth::GetA2dpMode() {
  const uint32_t format = a2dp_.codec_summary().format;
  switch (format) {
    case kFormatSbc:
      return Mode::A2DP_ENC_SBC;
    case kFormatAacLc:
    case kFormatAacLtp:
    case kFormatAacScalable:
      return Mode::A2DP_ENC_AAC;
    case kFormatOpus:
      return Mode::A2DP_ENC_OPUS;
  }
  LOG(INFO) << "GetA2dpMode: invalid codec 0x" << format;
  return Mode::Unconfigured;
}

// Called for each port before Commit. It works out the mode the port needs and either accepts or,
// if edges are connected in another mode, asks for them to be disconnected first.
int Bluetooth::Configure(const std::string& port, const InterfaceConfig& config) {
  pending_configurations_.push_back({port, config});
  is_voice_ = config.voice;
  // The new configuration was added above, so a microphone port counts itself. Either a pending or
  // a connected LE microphone is enough.
  ble_input_in_use_ =
      std::any_of(pending_configurations_.begin(), pending_configurations_.end(),
                  [](const InterfaceConfiguration& c) { return c.port == kLeMicrophones; }) ||
      std::any_of(connected_edges().begin(), connected_edges().end(),
                  [](const Edge& edge) { return edge.device_interface_name == kLeMicrophones; });
  bool sco_enabled;
  IBluetooth::ScoConfig::Mode sco_mode;
  {
    std::lock_guard lock(state_mutex_);
    sco_enabled = is_sco_enabled_;
    sco_mode = sco_mode_;
  }
  const Group group = GroupOf(port);
  std::optional<Mode> expected;
  // An enabled SCO link overrides the group of the port: even an A2DP port then gets the SCO mode.
  if (sco_enabled || group == Group::kSco) {
    expected = ScoModeToMode(sco_mode);
  } else if (group == Group::kLeOutput || group == Group::kLeBroadcast) {
    // An LE output needs the two-way mode as soon as the microphone is in use or the configuration
    // is for voice; otherwise it gets the playback mode.
    expected = ble_input_in_use_ || is_voice_ ? Mode::BLE_CONVERSATION : Mode::BLE_ENC_LC3;
  } else if (group == Group::kLeInput) {
    expected = Mode::BLE_CONVERSATION;
  } else if (group == Group::kA2dp) {
    expected = GetA2dpMode();
  }
  std::optional<Mode> current;
  {
    std::lock_guard lock(state_mutex_);
    expected_mode_ = expected;
    current = current_mode_;
  }
  const bool a2dp_edge = IsA2dpEdgeConnected();
  const bool sco_edge = IsScoEdgeConnected();
  const bool ble_edge = IsBleEdgeConnected();
  LOG(INFO) << __func__ << ": is_voice_ = " << is_voice_ << ": is_sco_enabled_ = " << sco_enabled
            << ": IsA2dpEdgeConnected = " << a2dp_edge << ": IsScoEdgeConnected = " << sco_edge
            << ": IsBleEdgeConnected = " << ble_edge << ": expected mode = " << ModeText(expected)
            << ": current_mode_ = " << ModeText(current);
  // Example: the mode is A2DP_ENC_SBC with an A2DP edge connected, and an LE headset is configured
  // for playback. The first call sets mode_change_pending_ and asks for the disconnect. When the
  // port is configured again, the flag is already set, so the call is accepted, and Commit writes
  // BLE_ENC_LC3.
  if (expected.has_value() && *expected != current.value_or(Mode::Unconfigured) &&
      !mode_change_pending_) {
    mode_change_pending_ = true;
    if (a2dp_edge || sco_edge || ble_edge) {
      LOG(INFO) << ": need to disconnect all edges";
      // The ports have to be configured anew after the disconnect; entries kept here would be
      // counted twice.
      pending_configurations_.clear();
      return kConfigureDisconnectDevice;
    }
  }
  return kConfigureAccepted;
}

bool Bluetooth::Commit() {
  if (pending_configurations_.empty()) {
    LOG(ERROR) << ": no configuration found.";
    return false;
  }
  // More than one output and one input is unexpected but causes just a warning.
  if (pending_configurations_.size() > 2) {
    LOG(WARNING) << ": expect at most 2 interface configs but found "
                 << pending_configurations_.size() << " configs.";
  }
  pending_configurations_.clear();
  if (mode_change_pending_) {
    std::optional<Mode> expected;
    {
      std::lock_guard lock(state_mutex_);
      expected = expected_mode_;
    }
    // Uses the mode expected by the last Configure. Without one the mixer keeps its mode, but the
    // pending flag is cleared all the same.
    if (expected.has_value()) UpdateMode(*expected);
    // Cleared even when the write failed. current_mode_ then still differs, so the next Configure
    // raises the change again.
    mode_change_pending_ = false;
  }
  LOG(INFO) << __func__ << ": done";
  return true;
}

// ---- Front-end operations ----

Bluetooth::IBluetooth::ScoConfig Bluetooth::SetScoConfig(const IBluetooth::ScoConfig& config) {
  IBluetooth::ScoConfig result;
  bool mode_changed = false;
  {
    std::lock_guard lock(state_mutex_);
    // Unset fields keep their stored values, so an empty configuration with mode UNSPECIFIED
    // serves as a pure query.
    if (config.isEnabled.has_value()) is_sco_enabled_ = config.isEnabled->value;
    if (config.isNrecEnabled.has_value()) is_nrec_enabled_ = config.isNrecEnabled->value;
    if (config.debugName.has_value()) sco_debug_name_ = config.debugName;
    if (config.mode != IBluetooth::ScoConfig::Mode::UNSPECIFIED && config.mode != sco_mode_) {
      sco_mode_ = config.mode;
      mode_changed = true;
    }
    result.isEnabled = Boolean{is_sco_enabled_};
    result.isNrecEnabled = Boolean{is_nrec_enabled_};
    result.mode = sco_mode_;
    result.debugName = sco_debug_name_;
  }
  // Just a new mode leads to a reapply, not a change of isEnabled. It runs after state_mutex_ is
  // released, since Configure and Enable take that mutex.
  if (mode_changed) Reapply(AudioDeviceDescription::CONNECTION_BT_SCO);
  LOG(INFO) << __func__ << ": current sco config " << result.toString();
  return result;
}

Bluetooth::IBluetooth::HfpConfig Bluetooth::SetHfpConfig(const IBluetooth::HfpConfig& config) {
  IBluetooth::HfpConfig result;
  {
    std::lock_guard lock(state_mutex_);
    // As for SCO, unset fields keep their values and the full state is returned. The values are
    // stored and echoed, with no reapply.
    if (config.isEnabled.has_value()) hfp_enabled_ = config.isEnabled->value;
    if (config.sampleRate.has_value()) hfp_sample_rate_ = config.sampleRate->value;
    if (config.volume.has_value()) hfp_volume_ = config.volume->value;
    result.isEnabled = Boolean{hfp_enabled_};
    result.sampleRate = Int{hfp_sample_rate_};
    result.volume = Float{hfp_volume_};
  }
  LOG(INFO) << __func__ << ": current hfp config " << result.toString();
  return result;
}

bool Bluetooth::EnableA2dp(bool enable) {
  std::lock_guard device_lock(device_mutex_);
  // force_suspended is the opposite of enabled, so differing values mean that nothing changes.
  // Example: enable is true and force_suspended false, so A2DP is on already.
  if (enable != a2dp_.force_suspended()) return true;
  a2dp_.set_force_suspended(!enable);
  if (!enable) {
    // The mixer leaves the A2DP mode before the stream is suspended or stopped below.
    if (IsA2dpEdgeConnected()) UpdateMode(Mode::Unconfigured);
    if (a2dp_.state() == State::kStarted) {
      a2dp_.SuspendStream();
    } else {
      a2dp_.StopStream();
    }
  } else if (IsScoEdgeConnected()) {
    // Switching A2DP back on while an SCO edge is connected drops the mode, so a later Configure
    // finds a difference for whatever real mode it expects.
    UpdateMode(Mode::Unconfigured);
  }
  return true;
}

bool Bluetooth::IsA2dpEnabled() { return !a2dp_.force_suspended(); }

bool Bluetooth::ReconfigureA2dp() {
  LOG(INFO) << __func__ << ": get new codec config";
  // Read before the reapply, because Configure picks the mode from the new codec summary and
  // Enable sends the new record.
  a2dp_.GetCodecConfig();
  Reapply(AudioDeviceDescription::CONNECTION_BT_A2DP);
  return true;
}

bool Bluetooth::EnableLe(bool enable) {
  std::lock_guard device_lock(device_mutex_);
  // Same inverted comparison as in EnableA2dp. The switch acts on the output wrapper alone and,
  // unlike the A2DP one, does not touch the mixer mode.
  if (enable != ble_output_.force_suspended()) return true;
  ble_output_.set_force_suspended(!enable);
  if (!enable) {
    if (ble_output_.state() == State::kStarted) {
      ble_output_.SuspendStream();
    } else {
      ble_output_.StopStream();
    }
  }
  return true;
}

bool Bluetooth::IsLeEnabled() { return !ble_output_.force_suspended(); }

bool Bluetooth::ReconfigureLe() {
  LOG(INFO) << __func__ << ": get new codec config";
  // Both directions are refreshed before the reapply, since enabling one LE port can send both
  // records.
  ble_output_.UpdateCodecConfig();
  ble_input_.UpdateCodecConfig();
  Reapply(AudioDeviceDescription::CONNECTION_BT_LE);
  return true;
}

void Bluetooth::SetGameAndTalkbackDynamicLowLatencyToggle(bool game, bool talkback) {
  bool changed;
  {
    std::lock_guard lock(source_metadata_mutex_);
    game_toggle_ = game;
    talkback_toggle_ = talkback;
    // Switching a toggle off withdraws its request at once. Switching it on requests nothing by
    // itself; the next source metadata change works the request out.
    if (!game) game_low_latency_ = false;
    if (!talkback) talkback_low_latency_ = false;
    changed = UpdateA2dpLowLatency();
  }
  if (changed) Reapply(AudioDeviceDescription::CONNECTION_BT_A2DP);
}

void Bluetooth::SetAllowSpatialAudioToggle(bool allow) {
  bool changed;
  {
    std::lock_guard lock(source_metadata_mutex_);
    allow_spatial_audio_toggle_ = allow;
    // A true toggle withdraws the spatializer's request for low latency, see ShouldA2dpLowLatency.
    changed = UpdateA2dpLowLatency();
  }
  if (changed) Reapply(AudioDeviceDescription::CONNECTION_BT_A2DP);
}

// ---- External device ----

bool Bluetooth::GetProfiles(AudioPort& port) {
  // Built once and the same for every port; channel mask 3 is front left plus front right, that is
  // stereo.
  static const AudioProfile kProfile = [] {
    AudioProfile profile;
    profile.name = "BT profile";
    profile.format.type = AudioFormatType::PCM;
    profile.format.pcm = PcmType::DEFAULT;
    profile.channelMasks = {AudioChannelLayout::make<AudioChannelLayout::layoutMask>(3)};
    profile.sampleRates = {48000};
    profile.encapsulationType = AudioEncapsulationType::NONE;
    return profile;
  }();
  port.profiles = {kProfile};
  return true;
}

bool Bluetooth::ConnectDevice(const AudioPort& port) {
  switch (GroupOf(port.name)) {
    case Group::kA2dp:
      a2dp_.SetUp();
      break;
    case Group::kLeOutput:
      ble_output_.SetUp();
      // Polling starts after the session is set up; DisconnectDevice undoes the two in reverse
      // order.
      ble_output_.CreatePollingDelayThread();
      break;
    case Group::kLeBroadcast:
      ble_broadcast_.SetUp();
      break;
    case Group::kLeInput:
      ble_input_.SetUp();
      break;
    default:
      break;
  }
  {
    std::lock_guard lock(latency_mutex_);
    // With the remembered list empty, the next UpdateRecommendedLatencyModes reports any non-empty
    // list as a change for the new device.
    recommended_latency_modes_.clear();
  }
  // The id-to-name map is what DisconnectDevice and GetLatency use to find the group of a port.
  if (!connected_ports_.emplace(port.id, port.name).second) {
    LOG(ERROR) << __func__ << ": device with the port id is already connected.";
    return false;
  }
  LOG(INFO) << __func__ << ": " << port.name << " done";
  return true;
}

bool Bluetooth::DisconnectDevice(int port_id) {
  auto it = connected_ports_.find(port_id);
  if (it == connected_ports_.end()) {
    LOG(WARNING) << __func__ << ": device with port " << port_id << " is not connected";
    return false;
  }
  LOG(INFO) << __func__ << ": " << it->second;
  switch (GroupOf(it->second)) {
    case Group::kA2dp:
      a2dp_.TearDown();
      break;
    case Group::kLeOutput:
      ble_output_.StopPollingDelayThread();
      ble_output_.TearDown();
      break;
    case Group::kLeBroadcast:
      ble_broadcast_.TearDown();
      break;
    case Group::kLeInput:
      ble_input_.TearDown();
      break;
    default:
      break;
  }
  connected_ports_.erase(it);
  return true;
}

// An unknown id gives 0, as do the groups other than A2DP and LE output. Those two give the
// wrapper's latency while started and 200 ms otherwise.
int32_t Bluetooth::GetLatency(int port_id) {
  auto it = connected_ports_.find(port_id);
  if (it == connected_ports_.end()) return 0;
  switch (GroupOf(it->second)) {
    case Group::kA2dp:
      return a2dp_.state() == State::kStarted ? a2dp_.GetLatencyMs() : kDefaultLatencyMs;
    case Group::kLeOutput:
      return ble_output_.state() == State::kStarted ? ble_output_.GetLatencyMs()
                                                    : kDefaultLatencyMs;
    default:
      return 0;
  }
}

// ---- Latency modes ----

std::vector<Bluetooth::AudioLatencyMode> Bluetooth::GetRecommendedLatencyModes() {
  // A running A2DP stream takes precedence over LE. Otherwise the LE list is used, reduced to FREE
  // when the LE stack is closed.
  if (a2dp_.state() == State::kStarted) return a2dp_.GetSupportedLatencyModes();
  if (ble_output_.stack_closed()) return {AudioLatencyMode::FREE};
  return ble_output_.GetSupportedLatencyModes();
}

bool Bluetooth::UpdateRecommendedLatencyModes(std::vector<AudioLatencyMode>& modes) {
  // The caller's list is filled even when the result is false. The sessions are asked before
  // latency_mutex_ is taken, so it is not held during those calls.
  modes = GetRecommendedLatencyModes();
  std::lock_guard lock(latency_mutex_);
  if (modes == recommended_latency_modes_) return false;
  recommended_latency_modes_ = modes;
  return true;
}

// Needs latency_mutex_. For LE, an entry in the use-case set or the mmap flag selects the spatial
// mode requested last; for A2DP the same kind of test chooses between LOW and FREE.
void Bluetooth::ApplyLatencyModesLocked() {
  ble_output_.SetLatencyMode(!le_low_latency_use_cases_.empty() || mmap_on_le_flag_
                                 ? le_latency_mode_
                                 : AudioLatencyMode::FREE);
  a2dp_.SetLatencyMode(!a2dp_low_latency_use_cases_.empty() || mmap_on_a2dp_flag_
                           ? AudioLatencyMode::LOW
                           : AudioLatencyMode::FREE);
}

bool Bluetooth::SetLatencyMode(std::string_view use_case, const std::string& port,
                               AudioLatencyMode mode) {
  std::lock_guard lock(latency_mutex_);
  LOG(INFO) << __func__ << ": " << use_case << " requests " << toString(mode) << " on " << port;
  switch (GroupOf(port)) {
    case Group::kLeOutput:
      if (mode == AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE ||
          mode == AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_HARDWARE) {
        // LE output knows one shared mode, so the latest spatial request decides it for all use
        // cases. Any other mode, LOW included, withdraws the use case.
        le_low_latency_use_cases_.emplace(use_case);
        le_latency_mode_ = mode;
      } else if (auto it = le_low_latency_use_cases_.find(use_case);
                 it != le_low_latency_use_cases_.end()) {
        le_low_latency_use_cases_.erase(it);
      }
      break;
    case Group::kA2dp:
      if (mode == AudioLatencyMode::LOW) {
        // The set keeps LOW in force until the last use case withdraws. If A and B both ask for
        // LOW and A then asks for FREE, {B} remains and the mode stays LOW; it becomes FREE after
        // B leaves too, unless the mmap flag is set.
        a2dp_low_latency_use_cases_.emplace(use_case);
      } else if (auto it = a2dp_low_latency_use_cases_.find(use_case);
                 it != a2dp_low_latency_use_cases_.end()) {
        a2dp_low_latency_use_cases_.erase(it);
      }
      break;
    default:
      // Ports of the other groups have no latency mode here, so nothing is applied.
      return false;
  }
  ApplyLatencyModesLocked();
  return true;
}

// ---- Metadata ----

bool Bluetooth::ContainsUseCaseOnPorts(std::string_view use_case,
                                       std::initializer_list<std::string_view> ports) const {
  return std::any_of(connected_edges().begin(), connected_edges().end(), [&](const Edge& edge) {
    return edge.use_case == use_case &&
           std::find(ports.begin(), ports.end(), edge.device_interface_name) != ports.end();
  });
}

bool Bluetooth::ContainsUseCaseOnA2dp(std::string_view use_case) const {
  return std::any_of(connected_edges().begin(), connected_edges().end(), [&](const Edge& edge) {
    return edge.use_case == use_case && GroupOf(edge.device_interface_name) == Group::kA2dp;
  });
}

// Collects the tracks of the use cases patched to LE outputs and sends them to the stack. Callers
// hold source_metadata_mutex_, and patches_mutex_ is taken inside it; taking them in the opposite
// order elsewhere could deadlock.
void Bluetooth::UpdateAggregatedSourceMetadata() {
  std::vector<PlaybackTrackMetadata> tracks;
  {
    std::lock_guard lock(patches_mutex_);
    for (const char* port : {kLeHeadset, kLeSpeaker, kLeBroadcast}) {
      auto it = patches_.find(port);
      if (it == patches_.end()) continue;
      for (const std::string& use_case : it->second) {
        auto md = source_metadata_.find(use_case);
        // A patch can name a use case that has not reported metadata yet; it adds no tracks.
        if (md == source_metadata_.end()) continue;
        tracks.insert(tracks.end(), md->second.begin(), md->second.end());
      }
    }
  }
  // An unchanged list is not sent again. A list that became empty is a change and is sent.
  if (tracks == aggregated_source_tracks_) return;
  aggregated_source_tracks_ = tracks;
  SourceMetadata md;
  md.tracks = std::move(tracks);
  ble_output_.UpdateSourceMetadata(md);
}

// Needs source_metadata_mutex_ and is more than a query: it updates the two requests that persist
// from one call to the next.
bool Bluetooth::ShouldA2dpLowLatency() {
  auto spatial_active = [&](const char* name) {
    if (!active_playback_use_cases_.contains(name)) return false;
    auto it = source_metadata_.find(name);
    if (it == source_metadata_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), [](const PlaybackTrackMetadata& t) {
      // More than five channels marks multichannel content: a 5.1 track has 6 and counts, a stereo
      // track has 2 and does not.
      return ChannelBits(t.channelMask) > 5;
    });
  };
  const bool is_spatializer_active =
      spatial_active("spatializer-playback") || spatial_active("spatializer-offload-playback");
  const bool deep_or_compress = active_playback_use_cases_.contains("deep-buffer-playback") ||
                                active_playback_use_cases_.contains("compress-offload-playback");
  // The spatializer request holds itself. It is set while a multichannel spatializer track plays,
  // survives a pause, and ends when deep-buffer or compress playback is active without the
  // spatializer, or when the toggle is on. Example with the toggle off: spatializer active gives
  // true, stopped gives still true, deep-buffer started gives false.
  spatializer_request_low_latency_ =
      (is_spatializer_active || (!deep_or_compress && spatializer_request_low_latency_)) &&
      !allow_spatial_audio_toggle_;
  // A game or talkback request switches low latency on at once, but its end takes effect only when
  // the A2DP stream is not started, so a running stream keeps its setting.
  if (game_low_latency_ || talkback_low_latency_) {
    dynamic_low_latency_ = true;
  } else if (a2dp_.state() != State::kStarted) {
    dynamic_low_latency_ = false;
  }
  LOG(VERBOSE) << __func__ << ": is_spatializer_active=" << is_spatializer_active
               << " spatializer_request_low_latency_=" << spatializer_request_low_latency_;
  return dynamic_low_latency_ || spatializer_request_low_latency_;
}

// Stores the new value and returns true just for a change. The caller reapplies the A2DP
// connection then, after releasing source_metadata_mutex_.
bool Bluetooth::UpdateA2dpLowLatency() {
  const bool low_latency = ShouldA2dpLowLatency();
  if (low_latency == a2dp_.low_latency()) return false;
  a2dp_.set_low_latency(low_latency);
  return true;
}

void Bluetooth::OnSourceMetadataChanged(std::string_view use_case, const SourceMetadata& md) {
  bool changed;
  {
    std::lock_guard lock(source_metadata_mutex_);
    const std::string name(use_case);
    // Empty track metadata means that the use case no longer plays.
    if (!md.tracks.empty()) {
      active_playback_use_cases_.insert(name);
    } else {
      active_playback_use_cases_.erase(name);
    }
    Usages usages;
    for (const PlaybackTrackMetadata& track : md.tracks) {
      usages.game |= track.usage == AudioUsage::GAME;
      usages.accessibility |= track.usage == AudioUsage::ASSISTANCE_ACCESSIBILITY;
    }
    // Overwritten on every report, so a game or accessibility usage disappears as soon as the use
    // case reports tracks without it.
    use_case_usages_[name] = usages;
    source_metadata_[name] = md.tracks;
    // Runs after the new tracks are stored, because it reads source_metadata_.
    UpdateAggregatedSourceMetadata();
    primary_on_a2dp_ = ContainsUseCaseOnA2dp("primary-playback");
    raw_on_a2dp_ = ContainsUseCaseOnA2dp("raw-playback");
    mmap_on_a2dp_ = ContainsUseCaseOnA2dp("mmap-playback");
    mmap_on_le_ = ContainsUseCaseOnPorts("mmap-playback", {kLeHeadset, kLeSpeaker});
    // The flags repeat the two values for ApplyLatencyModesLocked, which SetLatencyMode also calls
    // without holding source_metadata_mutex_.
    mmap_on_a2dp_flag_ = mmap_on_a2dp_;
    mmap_on_le_flag_ = mmap_on_le_;
    {
      // Lock order: source_metadata_mutex_ first, then latency_mutex_.
      std::lock_guard latency_lock(latency_mutex_);
      ApplyLatencyModesLocked();
    }
    const bool any_game = std::any_of(use_case_usages_.begin(), use_case_usages_.end(),
                                      [](const auto& entry) { return entry.second.game; });
    const bool any_accessibility =
        std::any_of(use_case_usages_.begin(), use_case_usages_.end(),
                    [](const auto& entry) { return entry.second.accessibility; });
    // A game anywhere requests low latency just when primary, mmap or raw playback is connected to
    // an A2DP port and the toggle is on. Talkback has no such port condition.
    game_low_latency_ =
        any_game && (primary_on_a2dp_ || mmap_on_a2dp_ || raw_on_a2dp_) && game_toggle_;
    talkback_low_latency_ = any_accessibility && talkback_toggle_;
    changed = UpdateA2dpLowLatency();
  }
  if (changed) Reapply(AudioDeviceDescription::CONNECTION_BT_A2DP);
}

void Bluetooth::OnSinkMetadataChanged(std::string_view use_case, const SinkMetadata& md) {
  std::lock_guard lock(sink_metadata_mutex_);
  // Just stored here; the recorded tracks are aggregated and sent at the next OnAudioPatchUpdated.
  sink_metadata_[std::string(use_case)] = md.tracks;
}

void Bluetooth::OnAudioPatchUpdated(
    const std::unordered_map<std::string, std::vector<std::string>>& patches) {
  {
    // Released before the aggregation below, which takes patches_mutex_ again.
    std::lock_guard lock(patches_mutex_);
    patches_ = patches;
  }
  {
    std::lock_guard lock(source_metadata_mutex_);
    UpdateAggregatedSourceMetadata();
  }
  std::lock_guard lock(sink_metadata_mutex_);
  std::vector<RecordTrackMetadata> tracks;
  // Reads the argument instead of patches_, so patches_mutex_ is not needed. Just the LE
  // microphone port contributes recorded tracks.
  if (auto it = patches.find(kLeMicrophones); it != patches.end()) {
    for (const std::string& use_case : it->second) {
      auto md = sink_metadata_.find(use_case);
      if (md != sink_metadata_.end()) tracks.insert(tracks.end(), md->second.begin(), md->second.end());
    }
  }
  if (tracks == aggregated_sink_tracks_) return;
  aggregated_sink_tracks_ = tracks;
  SinkMetadata md;
  md.tracks = std::move(tracks);
  // Goes through the output wrapper although the tracks are recorded ones; it forwards them to the
  // decoding session.
  ble_output_.UpdateSinkMetadata(md);
}

// ---- Monitor thread ----

void Bluetooth::SendCommandToMonitorThread(MonitorCmd cmd) {
  // Queues the command and returns without waiting for its work, so it can be called with
  // device_mutex_ held. The caller must not hold monitor_mutex_. Commands sent before the thread
  // runs stay queued until it starts.
  LOG(DEBUG) << __func__ << ": sending command  " << ToString(cmd);
  {
    std::lock_guard lock(monitor_mutex_);
    monitor_queue_.push_back(cmd);
  }
  monitor_cv_.notify_all();
}

// Turns a command into a flag and does no work itself, since it runs under monitor_mutex_.
// Repeated commands merge: two kBleRestart taken together lead to one reapply, and of a retry
// start and stop the later one wins. Commands without a case are dropped.
void Bluetooth::ProcessPipeCommand(MonitorCmd cmd) {
  switch (cmd) {
    case MonitorCmd::kA2dpRetryStart:
    case MonitorCmd::kA2dpRetryStop:
      retry_a2dp_ = cmd == MonitorCmd::kA2dpRetryStart;
      break;
    case MonitorCmd::kBleRetryStart:
    case MonitorCmd::kBleRetryStop:
      retry_ble_output_ = cmd == MonitorCmd::kBleRetryStart;
      break;
    case MonitorCmd::kBleInputRetryStart:
    case MonitorCmd::kBleInputRetryStop:
      retry_ble_input_ = cmd == MonitorCmd::kBleInputRetryStart;
      break;
    case MonitorCmd::kBleBroadcastRetryStart:
    case MonitorCmd::kBleBroadcastRetryStop:
      retry_ble_broadcast_ = cmd == MonitorCmd::kBleBroadcastRetryStart;
      break;
    case MonitorCmd::kBleRestart:
      // Whether an LE edge is connected is asked under the router mutex
      // when the restart is worked (ProcessThreadRequest).
      ble_restart_ = true;
      break;
    case MonitorCmd::kBleMute:
      ble_mute_ = true;
      break;
    case MonitorCmd::kMonitorThreadExit:
      monitor_exit_ = true;
      break;
    default:
      break;
  }
}

bool Bluetooth::ReadFlag(bool& flag) {
  std::lock_guard lock(monitor_mutex_);
  return flag;
}

// Waits for commands, turns them into flags, and works the flags without the lock. A retry that
// fails leaves its flag set, which brings the loop round again after a pause.
void Bluetooth::ThreadLoop() {
  auto process_queue = [this]() REQUIRES(monitor_mutex_) {
    while (!monitor_queue_.empty()) {
      ProcessPipeCommand(monitor_queue_.front());
      monitor_queue_.pop_front();
    }
  };
  while (true) {
    bool any_retry;
    {
      std::unique_lock lock(monitor_mutex_);
      // The flags are part of the condition, so unfinished work keeps the loop going without a new
      // command.
      monitor_cv_.wait(lock, [this]() REQUIRES(monitor_mutex_) {
        return !monitor_queue_.empty() || monitor_exit_ || retry_a2dp_ || retry_ble_output_ ||
               retry_ble_input_ || retry_ble_broadcast_ || ble_restart_ || ble_mute_;
      });
      process_queue();
      if (monitor_exit_) {
        LOG(INFO) << __func__ << ": exit";
        return;
      }
      any_retry = retry_a2dp_ || retry_ble_output_ || retry_ble_input_ || retry_ble_broadcast_;
      if (any_retry) {
        // The pause between retries ends early only for the exit; commands
        // sent meanwhile (a retry stop from Disable) count before the retry.
        utils::WaitFor(timeouts_.retry_waiter, monitor_cv_, lock, timeouts_.retry_interval,
                       [this]() REQUIRES(monitor_mutex_) { return monitor_exit_; });
        process_queue();
        // Back at the top the exit flag satisfies the wait at once, and the loop returns from its
        // single exit point.
        if (monitor_exit_) continue;
      }
    }
    // Called without monitor_mutex_: starting a stream or reapplying a route can take time, and
    // the wrappers must be able to queue commands meanwhile.
    ProcessThreadRequest();
  }
}

void Bluetooth::ProcessThreadRequest() {
  auto reset = [this](bool& flag, const char* text) {
    {
      std::lock_guard lock(monitor_mutex_);
      flag = false;
    }
    LOG(DEBUG) << "ProcessThreadRequest: " << text;
  };
  if (ReadFlag(retry_a2dp_)) {
    if (a2dp_.force_suspended() || a2dp_.stack_closed()) {
      reset(retry_a2dp_, "retry_a2dp end");
      // Returning skips the flags further down. They stay set, so the loop comes straight back to
      // them.
      return;
    }
    // After a failure the flag stays and the next round tries again. Success needs no reapply
    // here, unlike for LE below, since Enable sent the A2DP record before its first attempt.
    if (a2dp_.StartStream()) reset(retry_a2dp_, "retry_a2dp end");
  }
  struct Retry {
    bool* flag;
    DynamicConfigBtWrapper* wrapper;
    bool check_stack_closed;
    const char* end_text;
  };
  // Broadcast is not checked for a closed stack, which matches the way Enable treats it.
  for (const Retry& retry : {Retry{&retry_ble_output_, &ble_output_, true, "retry_ble_output end"},
                             Retry{&retry_ble_input_, &ble_input_, true, "retry_ble_input end"},
                             Retry{&retry_ble_broadcast_, &ble_broadcast_, false,
                                   "retry_ble_broadcast end"}}) {
    if (!ReadFlag(*retry.flag)) continue;
    if (retry.wrapper->force_suspended() ||
        (retry.check_stack_closed && retry.wrapper->stack_closed())) {
      reset(*retry.flag, retry.end_text);
      return;
    }
    if (retry.wrapper->StartStream()) {
      // The flag is cleared after the reapply, not before. As long as it is set, Enable does not
      // start the stream a second time and Disable does not suspend it.
      Reapply(AudioDeviceDescription::CONNECTION_BT_LE);
      reset(*retry.flag, retry.end_text);
    }
  }
  if (ReadFlag(ble_restart_)) {
    // A restart that finds no LE edge is dropped, not kept for a later connection.
    if (!BleEdgeConnectedFromMonitor()) {
      LOG(DEBUG) << "ProcessPipeCommand: skip kBleRestart due to no ble edge connected";
    } else {
      Reapply(AudioDeviceDescription::CONNECTION_BT_LE);
    }
    // As with the retries, the flag stays set during the reapply, so Enable and Disable leave the
    // LE streams alone.
    reset(ble_restart_, "ble_restart end");
  }
  if (ReadFlag(ble_mute_)) {
    // Mode and edges belong to the router's thread: both under its mutex.
    if (Router* router = router_link_.get(); router != nullptr) {
      std::lock_guard lock(router->mutex());
      // Muting means switching the mixer to Unconfigured. Without an LE edge the mode may serve
      // another device, so it is left alone.
      if (IsBleEdgeConnected()) UpdateMode(Mode::Unconfigured);
    } else if (IsBleEdgeConnected()) {
      UpdateMode(Mode::Unconfigured);
    }
    reset(ble_mute_, "ble_mute end");
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
