// Turns routing, device-state and volume events into timed usage atoms, and passes these and
// hardware health reports to the data adapter. Event methods change the current state under
// update_mutex_, release it, then run the usage passes, which compare that state with the atoms
// being timed and close those that differ. Capture and playback atoms are written at once, while
// call atoms are merged in CallUsageAggregator, which the polling thread drains at its interval
// and the destructor drains once more. The Write methods skip the passes and go straight to the
// adapter.
#define LOG_TAG "AHal::AudioMetric"

#include "audio/hal/aidl/audio/metric/audio_metric.h"

#include <android-base/logging.h>
#include <pthread.h>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {

namespace {

using atom::RoutingInfo;

constexpr char kInvalidAdapter[] = ": invalid tolv data adapter";

// Looks at the device alone: a speaker route counts even while its is_active is false.
bool HasSpeaker(const atom::PlaybackInfo& playback) {
  for (const RoutingInfo& route : playback.routes) {
    if (route.device == "speaker" || route.device == "speaker-earpiece") return true;
  }
  return false;
}

}  // namespace

// Merges by the printed form of the call, so two segments share an entry exactly when their
// CallInfo texts match. Segments of 30 s and 45 s with equal text become one entry of 75 s.
// is_ended is summed as well, which makes it the number of ended calls in the entry, not a flag.
void CallUsageAggregator::Aggregate(const atom::CallUsageAtom& atom) {
  const std::string key = atom.call.ToString();
  std::lock_guard lock(mutex_);
  auto it = atoms_.find(key);
  if (it == atoms_.end()) {
    atom::CallUsageAtom copy = atom;
    // The merged entry reports with the class-wide unit, whatever unit the incoming atom carried.
    copy.rounding_unit = AudioMetric::kCallRoundingUnitSeconds;
    atoms_.emplace(key, std::move(copy));
    return;
  }
  it->second.duration_second += atom.duration_second;
  it->second.is_ended += atom.is_ended;
  for (const auto& [level, seconds] : atom.background_noise) {
    // A level not seen before starts at 0 through operator[].
    it->second.background_noise[level] += seconds;
  }
}

// Moves the entries out and clears the map under one lock, so a segment is handed out once even if
// Aggregate runs at the same time.
std::vector<atom::CallUsageAtom> CallUsageAggregator::DumpAtomsAndReset() {
  std::lock_guard lock(mutex_);
  std::vector<atom::CallUsageAtom> atoms;
  for (auto& [key, atom] : atoms_) atoms.push_back(std::move(atom));
  atoms_.clear();
  return atoms;
}

// The interval is ignored because the drain itself marks the boundary: the result is whatever was
// merged since the last drain.
std::vector<AtomVariant> CallUsageAggregator::Read(WallInterval /*interval*/) {
  std::vector<AtomVariant> atoms;
  for (auto& atom : DumpAtomsAndReset()) atoms.emplace_back(std::move(atom));
  return atoms;
}

size_t CallUsageAggregator::size() const {
  std::lock_guard lock(mutex_);
  return atoms_.size();
}

AudioMetric::AudioMetric() : AudioMetric(Options{}) {}

// The three use-case sets share no name, and an edge whose use case is in none of them is left out
// of the metrics. The later initializers read options_, not the moved-from parameter, so options_
// must be declared ahead of those members in the class.
AudioMetric::AudioMetric(Options options)
    : options_(std::move(options)),
      capture_use_cases_{"primary-capture",          "fast-capture",
                         "hifi-capture",             "mmap-capture",
                         "ultrasound-capture",       "sound-trigger-capture",
                         "sound-trigger-tap-capture", "hotword-lookback-capture",
                         "echo-reference-capture"},
      playback_use_cases_{"primary-playback",      "raw-playback",
                          "deep-buffer-playback",  "compress-offload-playback",
                          "mmap-playback",         "hifi-playback",
                          "spatializer-playback",  "ultrasound-playback",
                          "haptic-playback",       "spatializer-offload-playback",
                          "mmap-pcm-offload-playback"},
      call_use_cases_{"voice-call-downlink", "voice-call-uplink", "voip-playback", "voip-capture",
                      "voip-gsenet-capture"},
      record_atom_(options_.steady_clock),
      playback_atom_(options_.steady_clock),
      call_atom_(kCallRoundingUnitSeconds, options_.steady_clock),
      adapter_(std::make_unique<tolvdataadapter::TolvDataAdapterManager>(
          &history_, options_.statsd_waiter)) {}

AudioMetric::~AudioMetric() {
  {
    // Cleared under the mutex so that the thread cannot miss the change between testing its stop
    // condition and going to sleep.
    std::lock_guard lock(polling_mutex_);
    polling_running_ = false;
  }
  polling_cv_.notify_all();
  // Joined with the mutex released: the thread needs it to leave.
  if (polling_thread_.joinable()) polling_thread_.join();
  // By now the polling thread is gone, so the calls merged since its last read are written here or
  // they would be lost.
  if (adapter_ != nullptr) {
    for (const auto& atom : call_aggregator_.DumpAtomsAndReset()) {
      if (!adapter_->WriteAtom(&atom)) LOG(ERROR) << "~AudioMetric" << ": failed to write data.";
    }
  }
  // The adapter was given a pointer to history_, so it is destroyed here while history_ is certain
  // to exist.
  adapter_.reset();
}

std::chrono::system_clock::time_point AudioMetric::WallNow() const {
  return options_.wall_clock ? options_.wall_clock() : std::chrono::system_clock::now();
}

// --- Listener entries ---

void AudioMetric::OnSoundCardStateChanged(bool online) {
  std::lock_guard lock(sound_card_mutex_);
  WriteChipStatus(online);
}

// Expects sound_card_mutex_ to be held. Writes transitions only: the stored state begins at 0,
// which matches neither 1 nor 2, so the first report is written whether online or offline, and
// repeats of the same state are dropped.
void AudioMetric::WriteChipStatus(bool online) {
  const int32_t state = online ? 2 : 1;
  if (state == sound_card_atom_.state) return;
  sound_card_atom_.state = state;
  WriteAtomChecked(sound_card_atom_, __func__, ": failed to write.");
}

void AudioMetric::OnScreenRotationChanged(ScreenRotation rotation) {
  {
    // The lock covers just the assignment, since UpdateAndMayUploadAtoms() takes update_mutex_
    // itself. The other setters below follow the same pattern. A new device state splits a running
    // capture or playback atom, but not a call.
    std::lock_guard lock(update_mutex_);
    device_state_.rotation = static_cast<int32_t>(rotation);
  }
  UpdateAndMayUploadAtoms();
}

void AudioMetric::OnScreenStateChanged(bool on) {
  {
    std::lock_guard lock(update_mutex_);
    device_state_.screen_state = on;
  }
  UpdateAndMayUploadAtoms();
}

void AudioMetric::OnCameraTypeChanged(CameraType type) {
  {
    std::lock_guard lock(update_mutex_);
    device_state_.camera_type = static_cast<int32_t>(type);
  }
  UpdateAndMayUploadAtoms();
}

// The call pass compares routes, not the mode, so a mode change does not split a running call. It
// can start one: when VoIP routes are already present, a switch to IN_COMMUNICATION makes
// IsCallActive() true and the pass starts the timer.
void AudioMetric::SetAudioMode(atom::AudioMode mode) {
  {
    std::lock_guard lock(update_mutex_);
    call_.audio_mode = mode;
  }
  UpdateAndMayUploadAtoms();
}

void AudioMetric::SetFoldedType(int32_t folded_type) {
  {
    std::lock_guard lock(update_mutex_);
    device_state_.folded_type = folded_type;
  }
  UpdateAndMayUploadAtoms();
}

// Rebuilds the three lists from the whole graph on local variables, then takes the lock to compare
// and swap them in. A use case missing from the new graph thus disappears from the state, which is
// how a route ends.
void AudioMetric::OnRoutingGraphChanged(const RoutingGraph& graph) {
  atom::CaptureInfo capture;
  atom::PlaybackInfo playback;
  atom::CallInfo::CallRoutingInfo call;
  for (const Edge& edge : graph.edges) {
    if (capture_use_cases_.count(edge.use_case) != 0) {
      capture.routes.push_back(RoutingInfo::FromEdge(edge));
    } else if (playback_use_cases_.count(edge.use_case) != 0) {
      playback.routes.push_back(RoutingInfo::FromEdge(edge));
    } else if (call_use_cases_.count(edge.use_case) != 0) {
      // A call use case that is not an uplink is taken as the downlink. Each direction holds one
      // route, so with several matching edges the last one stays.
      if (atom::CallInfo::CallRoutingInfo::UplinkUseCases().count(edge.use_case) != 0) {
        call.uplink = RoutingInfo::FromEdge(edge);
      } else {
        call.downlink = RoutingInfo::FromEdge(edge);
      }
    }
  }
  bool changed = false;
  {
    std::lock_guard lock(update_mutex_);
    // Activity and volume arrive through the tuner inputs, so the values last set are carried over
    // to the same route. Otherwise a graph update could make an unchanged route compare as
    // different and cut its atom in two.
    for (RoutingInfo& route : playback.routes) {
      for (const RoutingInfo& current : playback_.routes) {
        if (route.SameRoute(current)) {
          route.is_active = current.is_active;
          route.volume = current.volume;
          break;
        }
      }
    }
    // The same carry-over for the call. The volume inputs touch the downlink alone, so the uplink
    // needs none.
    if (call.downlink.has_value() && call_.routing.downlink.has_value() &&
        call.downlink->SameRoute(*call_.routing.downlink)) {
      call.downlink->is_active = call_.routing.downlink->is_active;
      call.downlink->volume = call_.routing.downlink->volume;
    }
    // Logged ahead of the moves below, which may leave these lists empty.
    LOG(DEBUG) << __func__ << ": New Capture Info: " << capture.ToString();
    LOG(DEBUG) << __func__ << ": New Playback Info: " << playback.ToString();
    // Lists compare element by element, so the same routes in another order count as a change.
    if (!(capture == capture_)) {
      capture_ = std::move(capture);
      changed = true;
    }
    if (!(playback == playback_)) {
      playback_ = std::move(playback);
      changed = true;
    }
    if (!(call == call_.routing)) {
      call_.routing = std::move(call);
      changed = true;
    }
  }
  // Each change re-evaluates; the passes compare against the current
  // state, so one run covers every list that changed.
  if (changed) UpdateAndMayUploadAtoms();
}

// --- Tuner inputs ---

void AudioMetric::UpdatePlaybackMetadata(std::string_view use_case, float volume, bool active) {
  bool matched = false;
  {
    std::lock_guard lock(update_mutex_);
    // Updates every route with this use case, whatever its source or device. Volume and activity
    // take part in route equality, so a change from 0.5 to 0.6 after 12 s closes a 12 s playback
    // atom and begins a new one. Equal values leave the atom running.
    for (RoutingInfo& route : playback_.routes) {
      if (route.use_case != use_case) continue;
      route.is_active = active;
      route.volume = volume;
      matched = true;
    }
    LOG(DEBUG) << __func__ << ": New Playback Info: " << playback_.ToString();
  }
  if (matched) UpdateAndMayUploadAtoms();
}

void AudioMetric::UpdateVoiceVolume(float volume) {
  bool changed = false;
  {
    std::lock_guard lock(update_mutex_);
    auto& downlink = call_.routing.downlink;
    // Applies to a cellular downlink; UpdateVoipVolume() takes any other. For a given downlink at
    // most one of the two has an effect, and without a downlink neither does.
    if (downlink.has_value() &&
        atom::CallInfo::VoiceCallUseCases().count(downlink->use_case) != 0) {
      downlink->volume = volume;
      changed = true;
    }
  }
  if (changed) UpdateAndMayUploadAtoms();
}

void AudioMetric::UpdateVoipVolume(float volume) {
  bool changed = false;
  {
    std::lock_guard lock(update_mutex_);
    auto& downlink = call_.routing.downlink;
    if (downlink.has_value() &&
        atom::CallInfo::VoiceCallUseCases().count(downlink->use_case) == 0) {
      downlink->volume = volume;
      changed = true;
    }
  }
  if (changed) UpdateAndMayUploadAtoms();
}

// Does nothing unless a call is being timed. Otherwise it banks the running segment and restarts
// the timer, adding the same whole seconds to the duration and to a noise level. The call pass
// later adds what came after: a report at 20 s and a route change 15 s later give 20 + 15 = 35 s.
void AudioMetric::UpdateBackgroundNoise(int level) {
  std::lock_guard lock(update_mutex_);
  if (!call_atom_.timer().IsStarted()) return;
  call_atom_.current_noise_level = level;
  call_atom_.timer().Stop();
  const int32_t seconds = call_atom_.ElapsedSeconds();
  call_atom_.duration_second += seconds;
  call_atom_.background_noise[level] += seconds;
  call_atom_.timer().Start();
}

void AudioMetric::UpdateSpeakerPowers(
    const std::vector<atom::SpeakerPowerAtom::SpeakerPower>& powers) {
  std::lock_guard lock(update_mutex_);
  // No pass follows, because speaker powers are not among the things a pass compares. They gather
  // in the playback atom until it is closed or playback leaves the speaker.
  playback_atom_.Update(powers);
}

// --- Usage passes ---

void AudioMetric::UpdateAndMayUploadAtoms() {
  // Held across all three passes, adapter writes included, so that they work on one consistent
  // state. The passes themselves do not lock.
  std::lock_guard lock(update_mutex_);
  PrepareAndWriteAndResetDspRecord();
  PrepareAndWriteAndResetMediaPlaybackAtom();
  PrepareAndAggregateAndResetCallAtom();
}

// One pass over a route-usage atom (capture or playback): when its routes
// or the device state changed while it ran, it ends and is uploaded (a
// segment under a second only when the routes ended); then it takes the
// current state and runs while there are routes.
template <typename UsageAtom, typename Info>
void AudioMetric::PrepareAndWriteAndReset(UsageAtom& atom, Info& atom_info, const Info& current,
                                          const char* operation, const char* label) {
  const bool changed = !(atom_info == current) || !(atom.device_state == device_state_);
  if (changed && atom.timer().IsStarted()) {
    if (adapter_ == nullptr) {
      LOG(ERROR) << operation << kInvalidAdapter;
    } else {
      LOG(DEBUG) << "Preparing to upload " << label << " atom: " << atom.ToString();
      atom.timer().Stop();
      // Set before the write, since the atom is reported with this field and not with the running
      // timer. Whole seconds only: 400 ms gives 0, so a mere volume change then drops the segment,
      // while the end of the last route still uploads it with is_ended set.
      atom.duration_second = atom.ElapsedSeconds();
      bool upload = true;
      if (current.routes.empty()) {
        atom.is_ended = true;
      } else if (atom.duration_second < 1 && !atom.is_ended) {
        LOG(DEBUG) << operation << ": does not need to upload this atom.";
        upload = false;
      }
      if (upload && !adapter_->WriteAtom(&atom)) LOG(ERROR) << operation << ": failed to write.";
      // Reset whether or not the segment was uploaded, so a dropped one adds nothing to the next.
      atom.Reset();
    }
  }
  // atom_info is a field of atom itself. The new state must not be stored before the upload above,
  // which has to describe the routes that were in use during the segment.
  atom_info = current;
  atom.device_state = device_state_;
  // A timer still running means nothing changed, and it is left alone so that the duration keeps
  // counting from the start of the segment.
  if (!atom_info.routes.empty() && !atom.timer().IsStarted()) atom.timer().Start();
}

void AudioMetric::PrepareAndWriteAndResetDspRecord() {
  PrepareAndWriteAndReset(record_atom_, record_atom_.capture, capture_, __func__, "Capture");
}

void AudioMetric::PrepareAndWriteAndResetMediaPlaybackAtom() {
  PrepareAndWriteAndReset(playback_atom_, playback_atom_.playback, playback_, __func__,
                          "Playback");
  // Runs after the pass, when the atom already holds the current routes. Clearing earlier would
  // strip the powers from the speaker segment being uploaded.
  if (!HasSpeaker(playback_atom_.playback)) playback_atom_.speaker_powers.clear();
}

void AudioMetric::PrepareAndAggregateAndResetCallAtom() {
  auto& atom = call_atom_;
  // Routes are compared with their volume, so a new call volume also closes a segment. Device
  // state plays no part here, unlike in the other two passes.
  const bool changed = !(atom.call.routing == call_.routing);
  if (changed && atom.timer().IsStarted()) {
    if (adapter_ == nullptr) {
      LOG(ERROR) << __func__ << kInvalidAdapter;
    } else {
      LOG(DEBUG) << "Preparing to upload Call Usage atom: " << atom.ToString();
      atom.timer().Stop();
      const int32_t seconds = atom.ElapsedSeconds();
      // Added, not assigned: UpdateBackgroundNoise() may have banked earlier parts of this
      // segment.
      atom.duration_second += seconds;
      // The level is -1 until one is reported, so time without a noise reading has its own entry.
      atom.background_noise[atom.current_noise_level] += seconds;
      // The call ended when the state the atom moves to holds no call.
      if (!call_.IsCallActive()) ++atom.is_ended;
      // A segment that ended the call is kept even at 0 s, so that the call is counted. One under
      // a second between two routes of the same call is not merged.
      if (atom.duration_second > 0 || atom.is_ended != 0) {
        call_aggregator_.Aggregate(atom);
        atom.Reset();
      } else {
        LOG(DEBUG) << __func__ << ": does not need to upload this atom.";
      }
    }
  }
  atom.call.routing = call_.routing;
  atom.call.audio_mode = call_.audio_mode;
  if (atom.call.IsCallActive() && !atom.timer().IsStarted()) atom.timer().Start();
}

// --- Write facade ---

bool AudioMetric::WriteAtomChecked(const atom::Atom& atom, const char* operation,
                                   const char* failure) {
  // The caller passes its own __func__ as operation, so that the log names the public method and
  // not this helper.
  if (adapter_ == nullptr) {
    LOG(ERROR) << operation << kInvalidAdapter;
    return false;
  }
  if (adapter_->WriteAtom(&atom)) return true;
  LOG(ERROR) << operation << failure;
  return false;
}

// Returns from the enclosing method, so it fits void members only. __func__ expands where the
// macro is used and gives that method's name.
#define METRIC_CHECK_ADAPTER()                \
  if (adapter_ == nullptr) {                  \
    LOG(ERROR) << __func__ << kInvalidAdapter; \
    return;                                   \
  }

void AudioMetric::WriteSpeakerImpedance(std::vector<SpeakerHealth::Unit> units) {
  METRIC_CHECK_ADAPTER();
  if (!adapter_->WriteVendorSpeakerStatsImpedance(units)) {
    LOG(ERROR) << __func__ << ": failed to write data.";
  }
}

void AudioMetric::WriteSpeakerTemperature(std::vector<SpeakerHealth::Unit> units) {
  METRIC_CHECK_ADAPTER();
  if (!adapter_->WriteVendorSpeakerStatsTemperature(units)) {
    LOG(ERROR) << __func__ << ": failed to write data.";
  }
}

void AudioMetric::WriteSpeakerHeartbeats(std::vector<SpeakerHealth::Unit> units) {
  METRIC_CHECK_ADAPTER();
  if (!adapter_->WriteVendorSpeakerStatsHeartbeats(units)) {
    LOG(ERROR) << __func__ << ": failed to write data.";
  }
}

void AudioMetric::WriteSpeakerExcursion(std::vector<SpeakerHealth::Unit> units) {
  METRIC_CHECK_ADAPTER();
  if (!adapter_->WriteVendorSpeakerStatsExcursion(units)) {
    LOG(ERROR) << __func__ << ": failed to write data.";
  }
}

void AudioMetric::WriteSpeakerVersion(int version) {
  METRIC_CHECK_ADAPTER();
  if (!adapter_->WriteSpeakerVersion(version)) LOG(ERROR) << __func__ << ": failed to write data.";
}

void AudioMetric::WriteVendorAudioHardwareStatsPvxState(
    const atom::PvxAtom::PellavoxStatus& status) {
  // Both counts are 0, so this atom carries a state and adds nothing to the counters.
  WriteAtomChecked(atom::PvxAtom(status, 0, 0), __func__, ": failed to write pvx state data.");
}

void AudioMetric::WriteIncreaseCallCount(bool voice) {
  atom::PvxAtom::PellavoxStatus status;
  status.source = voice ? 1 : 0;
  // The status holds defaults apart from the source, so it is marked as ignored. The atom stands
  // for one more call: counts 1 and 0.
  status.is_ignored = true;
  WriteAtomChecked(atom::PvxAtom(status, 1, 0), __func__, ": failed to write increase call count.");
}

void AudioMetric::WriteAmsIncrease(int count) {
  atom::PvxAtom::PellavoxStatus status;
  // Here the whole status is default and ignored; just the second count matters.
  status.is_ignored = true;
  WriteAtomChecked(atom::PvxAtom(status, 0, count), __func__, ": failed to write ams counter.");
}

void AudioMetric::WriteAdaptedInfo(const AdaptedInfoAtom& info) {
  METRIC_CHECK_ADAPTER();
  LOG(INFO) << __func__ << ": " << info.ToString();
  if (!adapter_->WriteAdaptedInfo(info)) LOG(ERROR) << __func__ << ": failed to write adapted info.";
}

void AudioMetric::WriteBtUsage(const atom::BluetoothUsageAtom& atom) {
  WriteAtomChecked(atom, __func__, ": failed to write.");
}

void AudioMetric::WriteUsbConnectionState(const atom::Atom& atom) {
  WriteAtomChecked(atom, __func__, ": failed to write.");
}

void AudioMetric::WriteUsbCapability(const atom::Atom& atom) {
  WriteAtomChecked(atom, __func__, ": failed to write.");
}

void AudioMetric::WriteDirectUsbAccessEvent(const atom::Atom& atom) {
  WriteAtomChecked(atom, __func__, ": failed to write.");
}

void AudioMetric::WriteUsbConfig(const atom::Atom& atom) {
  WriteAtomChecked(atom, __func__, ": failed to write.");
}

void AudioMetric::WriteSpeakerPowerAtom(const atom::SpeakerPowerAtom& atom) {
  WriteAtomChecked(atom, __func__, ": failed to write.");
}

void AudioMetric::WriteWavesVolumeDuration(VendorAudioThirdPartyEffectStats::InstanceId instance,
                                           const std::vector<int>& durations) {
  METRIC_CHECK_ADAPTER();
  constexpr size_t kRanges = 10;
  // The position in durations is the range number sent with each value, so any size but ten is
  // refused as a whole instead of being written in part.
  if (durations.size() != kRanges) {
    LOG(ERROR) << __func__ << ": volume range provided is of size" << durations.size()
               << " but should be of size " << kRanges;
    return;
  }
  for (size_t i = 0; i < kRanges; ++i) {
    // A failed write is logged and the loop goes on, so the other ranges still get through. Ranges
    // with a duration of 0 are written too.
    if (!adapter_->WriteVendorAudioThirdPartyEffectStats(instance, static_cast<int32_t>(i),
                                                         durations[i])) {
      LOG(ERROR) << __func__ << ": failed to write data.";
    }
  }
}

// Writes one atom per set flag, degraded ones first, and a microphone flagged in both arrays gets
// two. In a voice call with microphone 2 degraded and microphone 0 broken, the atoms are (1, 6, 2)
// and then (1, 1, 0) as event, status, microphone.
void AudioMetric::WriteMicrophoneState(bool voice_call, const std::array<bool, 3>& broken,
                                       const std::array<bool, 3>& degraded) {
  METRIC_CHECK_ADAPTER();
  const int32_t event = voice_call ? 1 : 2;
  auto write = [&](const std::array<bool, 3>& flags, int32_t status) {
    for (int32_t mic = 0; mic < 3; ++mic) {
      if (!flags[mic]) continue;
      atom::MicBrokenDegradeAtom atom(event, status, mic);
      // The method name is spelled out because __func__ inside a lambda is "operator()".
      if (!adapter_->WriteAtom(&atom)) LOG(ERROR) << "WriteMicrophoneState: failed to write data.";
    }
  };
  write(degraded, 6);
  write(broken, 1);
}

#undef METRIC_CHECK_ADAPTER

// --- Polling ---

bool AudioMetric::StartAtomPollingThread(const std::vector<AtomReaderInterface*>& readers) {
  std::lock_guard lock(polling_mutex_);
  // The thread stays joinable until the destructor joins it, so polling can be started once per
  // object.
  if (polling_thread_.joinable()) {
    LOG(ERROR) << __func__ << ": polling thread already started";
    return false;
  }
  // Counting starts now, so a reader's first regular read comes after a full interval. The reader
  // pointers are kept as they are: the readers must outlive the polling thread, which runs until
  // the destructor.
  const auto now = WallNow();
  for (AtomReaderInterface* reader : readers) {
    if (reader == nullptr) continue;
    polling_.push_back({reader, reader->GetReadingInterval(), now});
  }
  polling_.push_back({&call_aggregator_, CallUsageAggregator::kReadingIntervalUs, now});
  polling_running_ = true;
  // The new thread first waits for polling_mutex_, which is held here until this method returns,
  // so it sees the complete list.
  polling_thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "am-polling");
    PollingThread();
  });
  return true;
}

void AudioMetric::PollingThread() {
  LOG(INFO) << __func__ << ": Start";
  // Held for the whole loop except while waiting, so reads and writes run under it, and Dump() may
  // have to wait for a pass to finish.
  std::unique_lock lock(polling_mutex_);
  while (polling_running_) {
    const auto now = WallNow();
    for (PollingInfo& info : polling_) {
      // The interval must be exceeded, not just reached, and is tested once per round, so a read
      // can come late by up to about kPollingPeriod.
      if (!(now - info.last_read > std::chrono::microseconds(info.interval_us)) && !read_all_) {
        continue;
      }
      const auto atoms = info.reader->Read({info.last_read, now, std::nullopt});
      // Moves on even when nothing was returned, so that the next interval begins exactly where
      // this one ended.
      info.last_read = now;
      for (const AtomVariant& item : atoms) {
        if (const auto* effect = std::get_if<OffloadEffectsAtom>(&item)) {
          LOG(INFO) << "WriteOffloadEffectDuration"
                    << ": writing Offload Effects Atom with data: " << effect->ToString();
          if (adapter_ != nullptr) {
            adapter_->WriteVendorAudioOffloadedEffectStatsDuration(
                effect->uuid_msb, effect->uuid_lsb, effect->active_seconds);
          }
        } else {
          // std::get throws if the item holds another type, so a new kind of atom needs its own
          // branch before this one.
          const auto& call = std::get<atom::CallUsageAtom>(item);
          if (adapter_ == nullptr) {
            LOG(ERROR) << "operator()" << kInvalidAdapter;
          } else if (!adapter_->WriteAtom(&call)) {
            LOG(ERROR) << "operator()" << ": failed to write.";
          }
        }
      }
    }
    // Lets the destructor end the wait early instead of sitting out the rest of the period.
    auto stopped = [this]() REQUIRES(polling_mutex_) { return !polling_running_; };
    utils::WaitFor(options_.polling_waiter, polling_cv_, lock, kPollingPeriod, stopped);
  }
  LOG(INFO) << __func__ << ": Exit";
}

// --- Dump ---

void AudioMetric::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "AudioMetric:";
  utils::DumpsysInfo inner = info;
  inner.indentation += 2;
  utils::Dumpsys(inner, LOG_TAG) << "TolvDataAdapter Pointer: "
                                 << static_cast<const void*>(adapter_.get());
  bool online;
  {
    // Locked just long enough to copy the flag, so that no printing happens under the polling
    // mutex.
    std::lock_guard lock(polling_mutex_);
    online = polling_running_;
  }
  utils::Dumpsys(inner, LOG_TAG) << "IsPollingThreadOnline: " << (online ? "true" : "false");
  if (adapter_ != nullptr) {
    const auto counters = adapter_->statsd_counters();
    utils::Dumpsys(inner, LOG_TAG) << "StatSd vendor atoms: queued " << counters.queued
                                   << ", reported " << counters.reported << ", dropped "
                                   << counters.dropped;
  }
  // Logs() returns a copy, so new atoms can be recorded while this one is printed.
  const auto logs = history_.Logs();
  utils::Dumpsys(inner, LOG_TAG) << "Atom History: " << logs.size() << " atoms";
  utils::DumpsysInfo deeper = inner;
  deeper.indentation += 2;
  for (const auto& log : logs) {
    utils::Dumpsys(deeper, LOG_TAG)
        << utils::stats::ToString(std::chrono::time_point_cast<std::chrono::microseconds>(log.time))
        << " " << log.text;
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric
