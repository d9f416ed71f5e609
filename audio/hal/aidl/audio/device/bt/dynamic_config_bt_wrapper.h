#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>

#include "audio/hal/aidl/audio/device/bt/codec_utils.h"
#include "audio/hal/aidl/audio/device/bt/session_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/router_link.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

inline constexpr uint32_t kCodecIdLc3Encoder = 0x20;
inline constexpr uint32_t kCodecIdLc3EncoderUpdate = 0xF0000002;
inline constexpr uint32_t kCodecIdLc3Decoder = 0x80000002;
inline constexpr uint32_t kCodecIdLeOpus = 0x40;

uint32_t CodecIdOf(const EncoderConfig& config);

// Base of the LE-audio output, input, broadcast and SCO session wrappers:
// registration, the callbacks and the encoder record; the derived wrappers
// convert their session's codec configuration. The control-result callback
// re-applies the LE routes on a thread of its own after a reconfiguration,
// waiting for the previous re-application for at most reapply_wait; it never
// blocks on the router.
class DynamicConfigBtWrapper : public SessionWrapper {
 public:
  DynamicConfigBtWrapper(utils::mixer::Mixer* mixer, RouterLink& router, SessionType type,
                         const BtTimeouts& timeouts = {});
  ~DynamicConfigBtWrapper() override;

  bool SetUp();
  void TearDown();
  // 0, or kBadConfig.
  virtual int UpdateCodecConfig() = 0;

  void set_monitor(MonitorThreadInterface* monitor) { monitor_ = monitor; }
  EncoderConfig encoder_config() const;
  bool restart_pending() const { return restart_pending_; }

 protected:
  void SetEncoderConfig(const EncoderConfig& config);
  // Step 1 of every conversion: an error for a configuration of another
  // kind (the summary is zeroed).
  void RejectConfig();
  // Converts the LC3 streams onto the current record, keeps the summary and,
  // on success, stores the record under `codec_id`. 0, or the conversion's
  // error (record unchanged).
  int ApplyLc3Streams(const std::vector<Lc3Stream>& streams, const char* name, bool downmix,
                      uint32_t codec_id);

  RouterLink& router_;
  std::atomic<MonitorThreadInterface*> monitor_ = nullptr;

 private:
  ::aidl::android::hardware::bluetooth::audio::PortStatusCallbacks Callbacks();
  void RestartBle();

  mutable std::mutex record_mutex_;
  EncoderConfig record_ GUARDED_BY(record_mutex_) = {};
  std::atomic<bool> restart_pending_ = false;
  std::mutex reapply_mutex_;
  std::shared_future<void> reapply_future_ GUARDED_BY(reapply_mutex_);
  std::thread reapply_thread_ GUARDED_BY(reapply_mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
