#pragma once

#include <android-base/thread_annotations.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "audio/hal/aidl/audio/metric/atom/atom.h"
#include "audio/hal/aidl/audio/metric/atom/atom_history.h"
#include "audio/hal/aidl/audio/metric/tolv_data_adapter/tolv_data_adapter_manager.h"
#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/state/device_state.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"
#include "audio/hal/aidl/utils/stats/intervals.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {

using AtomVariant = std::variant<OffloadEffectsAtom, atom::CallUsageAtom>;
using WallInterval = utils::stats::internal::Intervals<std::chrono::system_clock>::Interval;

// A source of atoms polled by the hub's "am-polling" thread.
class AtomReaderInterface {
 public:
  virtual ~AtomReaderInterface() = default;
  // The atoms collected since the last read; `interval` is {last read, now}.
  virtual std::vector<AtomVariant> Read(WallInterval interval) = 0;
  virtual int64_t GetReadingInterval() = 0;  // microseconds
};

// Call usage aggregated per call configuration (the CallInfo text), read
// and emptied once a day. Guarded by the hub's update mutex for writes and
// its own mutex for reads.
class CallUsageAggregator : public AtomReaderInterface {
 public:
  static constexpr int64_t kReadingIntervalUs = 86'400'000'000;
  void Aggregate(const atom::CallUsageAtom& atom);
  std::vector<AtomVariant> Read(WallInterval interval) override;
  int64_t GetReadingInterval() override { return kReadingIntervalUs; }
  std::vector<atom::CallUsageAtom> DumpAtomsAndReset();
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, atom::CallUsageAtom> atoms_ GUARDED_BY(mutex_);
};

// The metrics hub: follows routing and device state to measure capture,
// media playback and call usage per configuration, uploads a usage atom
// when a configuration ends, aggregates calls per day, polls atom readers
// on "am-polling" and is the write facade of every metric producer. Entered
// from the router's thread (router mutex held), the notifiers, tuner and
// codec threads and its own polling thread; the update mutex guards all
// usage tracking, the polling mutex the readers. Write failures are logged.
class AudioMetric : public utils::Dumpable,
                    public utils::SoundCardStateListener,
                    public DeviceStateListener,
                    public RoutingGraphListener {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;
  struct Options {
    utils::Timer::Clock steady_clock;  // usage stopwatches
    WallClock wall_clock;              // polling
    // Waits of the polling thread and of the statsd writer (real waits on
    // the condition variable when empty).
    utils::ConditionWaiter polling_waiter;
    utils::ConditionWaiter statsd_waiter;
  };
  static constexpr std::chrono::seconds kPollingPeriod{60};
  static constexpr int32_t kCallRoundingUnitSeconds = 300;

  AudioMetric();
  explicit AudioMetric(Options options);
  ~AudioMetric() override;
  AudioMetric(const AudioMetric&) = delete;
  AudioMetric& operator=(const AudioMetric&) = delete;

  // Section "AudioMetric:" and the atom history.
  void Dump(const utils::DumpsysInfo& info) override;
  void OnSoundCardStateChanged(bool online) override;
  void OnScreenRotationChanged(ScreenRotation rotation) override;
  void OnScreenStateChanged(bool on) override;
  void OnCameraTypeChanged(CameraType type) override;
  void OnRoutingGraphChanged(const RoutingGraph& graph) override;

  // Inputs from the tuners and throttles.
  void UpdatePlaybackMetadata(std::string_view use_case, float volume, bool active);
  void UpdateVoiceVolume(float volume);
  void UpdateVoipVolume(float volume);
  void UpdateBackgroundNoise(int level);
  void SetAudioMode(atom::AudioMode mode);
  void SetFoldedType(int32_t folded_type);
  // Speaker powers for the media playback atom (Update of that atom).
  void UpdateSpeakerPowers(const std::vector<atom::SpeakerPowerAtom::SpeakerPower>& powers);

  // Write facade. The speaker producers' entries are virtual so that their
  // tests can record what they hand over.
  virtual void WriteSpeakerImpedance(std::vector<SpeakerHealth::Unit> units);
  virtual void WriteSpeakerTemperature(std::vector<SpeakerHealth::Unit> units);
  virtual void WriteSpeakerHeartbeats(std::vector<SpeakerHealth::Unit> units);
  virtual void WriteSpeakerExcursion(std::vector<SpeakerHealth::Unit> units);
  virtual void WriteSpeakerVersion(int version);
  void WriteVendorAudioHardwareStatsPvxState(const atom::PvxAtom::PellavoxStatus& status);
  void WriteIncreaseCallCount(bool voice);
  void WriteAmsIncrease(int count);
  virtual void WriteAdaptedInfo(const AdaptedInfoAtom& info);
  void WriteBtUsage(const atom::BluetoothUsageAtom& atom);
  // The USB atoms of the device code, forwarded as they are (virtual for
  // the USB loggers' tests).
  virtual void WriteUsbConnectionState(const atom::Atom& atom);
  virtual void WriteUsbCapability(const atom::Atom& atom);
  virtual void WriteDirectUsbAccessEvent(const atom::Atom& atom);
  virtual void WriteUsbConfig(const atom::Atom& atom);
  void WriteSpeakerPowerAtom(const atom::SpeakerPowerAtom& atom);
  void WriteWavesVolumeDuration(VendorAudioThirdPartyEffectStats::InstanceId instance,
                                const std::vector<int>& durations);
  void WriteMicrophoneState(bool voice_call, const std::array<bool, 3>& broken,
                            const std::array<bool, 3>& degraded);

  // Polls `readers` (null entries skipped) and the call aggregator.
  bool StartAtomPollingThread(const std::vector<AtomReaderInterface*>& readers);

  std::vector<logcollector::AtomHistory::AtomLog> AtomLogs() const { return history_.Logs(); }
  size_t AggregatedCallCount() const { return call_aggregator_.size(); }

 private:
  struct PollingInfo {
    AtomReaderInterface* reader;
    int64_t interval_us;
    std::chrono::system_clock::time_point last_read;
  };

  void UpdateAndMayUploadAtoms();
  template <typename UsageAtom, typename Info>
  void PrepareAndWriteAndReset(UsageAtom& atom, Info& atom_info, const Info& current,
                               const char* operation, const char* label)
      REQUIRES(update_mutex_);
  void PrepareAndWriteAndResetDspRecord() REQUIRES(update_mutex_);
  void PrepareAndWriteAndResetMediaPlaybackAtom() REQUIRES(update_mutex_);
  void PrepareAndAggregateAndResetCallAtom() REQUIRES(update_mutex_);
  void WriteChipStatus(bool online) REQUIRES(sound_card_mutex_);
  bool WriteAtomChecked(const atom::Atom& atom, const char* operation, const char* failure);
  void PollingThread();
  std::chrono::system_clock::time_point WallNow() const;

  Options options_;
  const std::set<std::string, std::less<>> capture_use_cases_;
  const std::set<std::string, std::less<>> playback_use_cases_;
  const std::set<std::string, std::less<>> call_use_cases_;

  mutable std::mutex update_mutex_;
  atom::CaptureInfo capture_ GUARDED_BY(update_mutex_);
  atom::PlaybackInfo playback_ GUARDED_BY(update_mutex_);
  atom::CallInfo call_ GUARDED_BY(update_mutex_);
  atom::DeviceStateInfo device_state_ GUARDED_BY(update_mutex_);
  atom::DspRecordUsageAtom record_atom_ GUARDED_BY(update_mutex_);
  atom::MediaPlaybackUsageAtom playback_atom_ GUARDED_BY(update_mutex_);
  atom::CallUsageAtom call_atom_ GUARDED_BY(update_mutex_);

  std::mutex sound_card_mutex_;
  atom::SoundcardStateAtom sound_card_atom_ GUARDED_BY(sound_card_mutex_);

  CallUsageAggregator call_aggregator_;
  logcollector::AtomHistory history_;
  std::unique_ptr<tolvdataadapter::TolvDataAdapterManager> adapter_;

  std::mutex polling_mutex_;
  std::condition_variable polling_cv_;
  std::vector<PollingInfo> polling_ GUARDED_BY(polling_mutex_);
  bool polling_running_ GUARDED_BY(polling_mutex_) = false;
  bool read_all_ GUARDED_BY(polling_mutex_) = false;
  std::thread polling_thread_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric
