// Ties an LE-audio session to the encoder record and to the router. SetUp registers three
// callbacks, which feed control results and session changes into the base class and pass monitor
// commands on. A suspend answered with RECONFIGURATION arms a restart, and the next successful
// suspend answer re-applies the LE routes on a separate thread. The record has its own mutex,
// apart from the one that guards the re-application thread.
#define LOG_TAG "AHal::Bt::DynamicConfigBtWrapper"

#include "audio/hal/aidl/audio/device/bt/dynamic_config_bt_wrapper.h"

#include <aidl/android/media/audio/common/AudioDeviceDescription.h>

#include "audio/hal/aidl/audio/device/bt/codec_utils.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

using ::aidl::android::hardware::bluetooth::audio::BluetoothAudioStatus;
using ::aidl::android::hardware::bluetooth::audio::PortStatusCallbacks;
using ::aidl::android::media::audio::common::AudioDeviceDescription;

uint32_t CodecIdOf(const EncoderConfig& config) {
  return static_cast<uint32_t>(GetLittleEndian(config.data(), 0, 4));
}

DynamicConfigBtWrapper::DynamicConfigBtWrapper(utils::mixer::Mixer* mixer, RouterLink& router,
                                               SessionType type, const BtTimeouts& timeouts)
    : SessionWrapper(mixer, type, LOG_TAG, "BLE", std::string(SessionName(type)) + " ", timeouts),
      router_(router) {}

// The join is needed because destroying a std::thread that is still joinable terminates the
// process.
DynamicConfigBtWrapper::~DynamicConfigBtWrapper() {
  if (cookie_ != 0) Unregister();
  std::lock_guard lock(reapply_mutex_);
  if (reapply_thread_.joinable()) reapply_thread_.join();
}

EncoderConfig DynamicConfigBtWrapper::encoder_config() const {
  std::lock_guard lock(record_mutex_);
  return record_;
}

void DynamicConfigBtWrapper::SetEncoderConfig(const EncoderConfig& config) {
  std::lock_guard lock(record_mutex_);
  record_ = config;
}

void DynamicConfigBtWrapper::RejectConfig() {
  BT_WLOG(ERROR) << prefix_ << "UpdateCodecConfig: " << cookie_ << " invalid";
  SetSummary({});
}

// Works on a copy of the stored record, so a failed conversion leaves the stored one untouched
// while its summary is still published. Bytes the conversion does not write carry over from the
// previous record.
int DynamicConfigBtWrapper::ApplyLc3Streams(const std::vector<Lc3Stream>& streams,
                                            const char* name, bool downmix, uint32_t codec_id) {
  EncoderConfig record = encoder_config();
  CodecSummary summary;
  const int result = ConvertLc3Streams(streams, name, downmix, record, summary);
  SetSummary(summary);
  if (result != 0) return result;
  // Little-endian, so 0xF0000002 is stored as 02 00 00 F0, and CodecIdOf reads it back the same
  // way.
  PutLittleEndian(record.data(), 0, codec_id, 4);
  SetEncoderConfig(record);
  return 0;
}

bool DynamicConfigBtWrapper::SetUp() { return Register(Callbacks()); }

void DynamicConfigBtWrapper::TearDown() {
  BT_WLOG(INFO) << prefix_ << __func__ << ": " << this << " cookie " << cookie_;
  Unregister();
}

void DynamicConfigBtWrapper::RestartBle() {
  // The control-result callback must not wait on the router: the previous
  // re-application gets a bounded wait, the new one a thread of its own.
  std::lock_guard lock(reapply_mutex_);
  // The future is invalid until the first restart, so that one does not wait. After a timeout the
  // old thread is detached, since assigning to a joinable std::thread would terminate the process;
  // once the future is ready, the join has only the thread's last steps to wait for.
  if (reapply_future_.valid() &&
      reapply_future_.wait_for(timeouts_.reapply_wait) != std::future_status::ready) {
    if (reapply_thread_.joinable()) reapply_thread_.detach();
  } else if (reapply_thread_.joinable()) {
    reapply_thread_.join();
  }
  // Shared with the thread, so the promise outlives this call and also a later replacement of
  // reapply_future_. The thread captures the router's address and not the wrapper.
  auto done = std::make_shared<std::promise<void>>();
  reapply_future_ = done->get_future().share();
  reapply_thread_ = std::thread([router = &router_, done] {
    router->ReapplyByDeviceConnections({AudioDeviceDescription::CONNECTION_BT_LE});
    done->set_value();
  });
}

PortStatusCallbacks DynamicConfigBtWrapper::Callbacks() {
  PortStatusCallbacks callbacks;
  callbacks.control_result_cb_ = [this](uint16_t cookie, bool start_resp,
                                        BluetoothAudioStatus status) {
    if (!CheckCookie("ctrl_cb", cookie)) return;
    ApplyControlResult(start_resp, status);
    // Start answers leave restart_pending_ alone. For suspends, RECONFIGURATION sets it and sends
    // kBleMute, a following SUCCESS clears it and restarts, and another status clears it without a
    // restart.
    if (!start_resp) {
      if (status == BluetoothAudioStatus::SUCCESS && restart_pending_) {
        LOG(INFO) << "ctrl_cb: restart_ble";
        restart_pending_ = false;
        RestartBle();
      }
      restart_pending_ = status == BluetoothAudioStatus::RECONFIGURATION;
      if (restart_pending_) {
        // Loads the atomic pointer once, so the null check and the call use the same monitor even
        // if set_monitor runs in between.
        if (MonitorThreadInterface* monitor = monitor_; monitor != nullptr) {
          monitor->SendCommandToMonitorThread(MonitorCmd::kBleMute);
        }
      }
    }
    BT_WLOG(INFO) << prefix_ << "operator(): ctrl_cb: " << cookie << " "
                  << (start_resp ? "resume" : "suspend") << " " << toString(status);
  };
  callbacks.session_changed_cb_ = [this](uint16_t cookie) {
    if (!CheckCookie("session_cb", cookie)) return;
    const bool ready = ApplySessionChanged();
    BT_WLOG(INFO) << prefix_ << "operator(): session_cb: " << cookie << " "
                  << (ready ? "opened" : "closed");
  };
  callbacks.audio_configuration_changed_cb_ = [this](uint16_t cookie) {
    // The result is not used here, unlike in the other two callbacks: kBleRestart is sent whatever
    // the check returns.
    CheckCookie("audio_cfg_cb", cookie, /*fatal=*/false);
    if (MonitorThreadInterface* monitor = monitor_; monitor != nullptr) {
      monitor->SendCommandToMonitorThread(MonitorCmd::kBleRestart);
    }
  };
  return callbacks;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
