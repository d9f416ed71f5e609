// Measures sound exposure through the DSP: it switches the MEL processor on when a client, a
// headset port and media playback come together, and relays its reports to the callback. Listener
// calls update the shared state under mutex_ and rewrite the enable control, while card state
// changes go through a pipe to the MEL thread. That thread owns the source descriptor, waits on it
// and the pipe, parses what it reads, applies the accessory's curve and calls the callback.
// ParseArgs supplies the curves, and Init has to run before listener events, because it fills the
// table of watched use cases and starts the thread.
#define LOG_TAG "AHal::UktSoundDoseBridge"

#include "audio/hal/aidl/audio/sound_dose/ukt/ukt_sound_dose_bridge.h"

#include <android-base/logging.h>
#include <android-base/parsedouble.h>
#include <android-base/strings.h>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt {

namespace {

using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioUsage;

// Commands sent through the pipe to the MEL thread, which handles them in RunCommands.
constexpr int32_t kCommandExit = 0;
constexpr int32_t kCommandOnline = 1;
constexpr int32_t kCommandOffline = 2;
constexpr uint8_t kBluetoothBlock = 18;
constexpr uint8_t kUsbBlock = 20;
constexpr int kOpenAttempts = 10;

// Init makes an entry for each of these, and the listeners ignore a use case without one.
constexpr const char* kWatchedUseCases[] = {
    "primary-playback",     "raw-playback",         "deep-buffer-playback",
    "compress-offload-playback", "mmap-playback",   "hifi-playback",
    "spatializer-playback", "spatializer-offload-playback", "mmap-pcm-offload-playback"};

// The curve applied to a MEL value: the segment before the first one (from
// segment 1 on) whose breakpoint is above x, else the last.
float ApplyCurve(const std::vector<MelCurves>& curves, float x) {
  // Needs at least one curve, or size() - 1 wraps around. With breakpoints 60 and 80, x = 70 finds
  // 80 above it and uses segment 0; x = 80 finds none above and uses the last.
  size_t segment = curves.size() - 1;
  for (size_t i = 1; i < curves.size(); ++i) {
    if (curves[i].input > x) {
      segment = i - 1;
      break;
    }
  }
  const MelCurves& s = curves[segment];
  return s.output + s.slope * (x - s.input);
}

// The MEL value the curve maps to `value`; `value` when none fits.
float InverseCurve(const std::vector<MelCurves>& curves, float value) {
  // Needs a non-empty list in breakpoint order. The slopes are not zero because ParseArgs drops
  // those that are.
  const size_t n = curves.size();
  auto inverse = [&](size_t i) { return (value - curves[i].output) / curves[i].slope + curves[i].input; };
  // The last segment covers its breakpoint too.
  const float last = inverse(n - 1);
  // Segments are tried from the top down, so when several could produce the value, the one with
  // the highest breakpoint answers.
  if (last >= curves[n - 1].input) return last;
  if (n == 1) return value;
  // Testing before the decrement lets the unsigned index visit n - 2 down to 0 without wrapping.
  for (size_t i = n - 1; i-- > 0;) {
    const float r = inverse(i);
    // Segment i covers [a[i], a[i+1]); segment 0 also everything below.
    if (r < curves[i + 1].input && (i == 0 || r >= curves[i].input)) return r;
  }
  // Reached when the curve jumps over the value. With 60,60,1 and 80,90,2, a value of 85 gives
  // 77.5 in the last segment, below its breakpoint 80, and 85 in the first, beyond its end.
  return value;
}

// The mixer control takes an integer, so the float travels as its bit pattern: 80.0 is sent as
// 0x42a00000.
int32_t FloatBits(float value) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    // Changes ASCII letters only, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool ParseFinite(const std::string& text, float* value) {
  // ParseFloat accepts texts such as "nan" and "inf", hence the second test.
  return android::base::ParseFloat(text, value) && std::isfinite(*value);
}

std::optional<int64_t> MonotonicSeconds() {
  timespec now;
  // The monotonic clock does not jump when the wall time is set.
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return std::nullopt;
  return now.tv_sec;
}

}  // namespace

UktSoundDoseBridge::UktSoundDoseBridge(utils::mixer::Mixer& mixer, PortConfigLookup lookup)
    : UktSoundDoseBridge(mixer, std::move(lookup), Options{}) {}

UktSoundDoseBridge::UktSoundDoseBridge(utils::mixer::Mixer& mixer, PortConfigLookup lookup,
                                       Options options)
    : mixer_(mixer), lookup_(std::move(lookup)), options_(std::move(options)) {
  pipe_.Init();
}

UktSoundDoseBridge::~UktSoundDoseBridge() {
  {
    std::lock_guard lock(mutex_);
    // Both the flag and the pipe command are needed: the command wakes a thread blocked in its
    // wait, and the flag stops one that is retrying a pipe that is not ready.
    exit_requested_ = true;
    if (mel_thread_.joinable()) pipe_.Write(kCommandExit);
  }
  // Joined after the lock is dropped, because the thread takes mutex_ on its way out. The source,
  // wake lock and pipe are given up only when nobody else can be using them.
  if (mel_thread_.joinable()) mel_thread_.join();
  CloseMelSource();
  wake_lock_.Release();
  pipe_.DeInit();
}

// Reads pieces separated by spaces, each "name,name=input,output,slope;input,output,slope". A bad
// piece or curve is logged and skipped while the rest still counts, and the result is true either
// way.
bool UktSoundDoseBridge::ParseArgs(const std::string& text) {
  for (const std::string& piece : android::base::Split(text, " ")) {
    if (piece.empty()) continue;
    const std::vector<std::string> parts = android::base::Split(piece, "=");
    if (parts.size() != 2) {
      LOG(ERROR) << "ParseArgs Invalid extracted parts size = " << parts.size();
      continue;
    }
    std::vector<MelCurves> curves;
    for (const std::string& curve_text : android::base::Split(parts[1], ";")) {
      const std::vector<std::string> numbers = android::base::Split(curve_text, ",");
      MelCurves curve;
      // Only finite numbers: a NaN would break the breakpoint order.
      if (numbers.size() != 3 || !ParseFinite(numbers[0], &curve.input) ||
          !ParseFinite(numbers[1], &curve.output) || !ParseFinite(numbers[2], &curve.slope)) {
        LOG(ERROR) << "ParseArgscurves param not match with " << parts[0];
        continue;
      }
      if (curve.slope == 0) {
        LOG(ERROR) << "ParseArgsm can't be 0";
        continue;
      }
      curves.push_back(curve);
    }
    // Applied in breakpoint order.
    std::stable_sort(curves.begin(), curves.end(),
                     [](const MelCurves& a, const MelCurves& b) { return a.input < b.input; });
    // Splitting can yield empty names, as in "a,,b". An empty key would be found in every
    // accessory name, so those are dropped.
    std::vector<std::string> names;
    for (const std::string& name : android::base::Split(parts[0], ",")) {
      if (!name.empty()) names.push_back(name);
    }
    if (curves.empty() || names.empty()) continue;
    std::lock_guard lock(mutex_);
    // A later piece for the same name replaces the earlier curves; it does not add to them.
    for (const std::string& name : names) offset_curves_[name] = curves;
  }
  return true;
}

std::map<std::string, std::vector<MelCurves>> UktSoundDoseBridge::curves() const {
  // Hands out a copy, so the caller needs no lock to read it.
  std::lock_guard lock(mutex_);
  return offset_curves_;
}

// Call once per object: assigning to mel_thread_ while an earlier thread is still joinable would
// end the process.
void UktSoundDoseBridge::Init() {
  mel_fd_ = -1;
  if (options_.mel_source_path.empty()) LOG(WARNING) << __func__ << ": no file name";
  {
    std::lock_guard lock(mutex_);
    // Entries start with no port and no scenario. Routing or metadata events that came before this
    // found no entry and were ignored.
    for (const char* use_case : kWatchedUseCases) use_cases_[use_case] = {};
    exit_requested_ = false;
  }
  {
    std::lock_guard lock(history_mutex_);
    history_.reserve(kHistorySize);
  }
  // Started last, so the thread sees the exit flag and the tables already set up.
  mel_thread_ = std::thread([this] { MelThreadLoop(); });
}

// --- Enable state and listeners ---

void UktSoundDoseBridge::UpdateEnableState(bool forced) {
  // The caller holds mutex_. While the DSP is away nothing is written; the online command calls
  // this again with `forced` set.
  if (!dsp_ready_) return;
  bool playing = false;
  // Port and scenario must hold for the same use case: media on one and a headset on another do
  // not count as playing.
  for (const auto& [use_case, info] : use_cases_) playing = playing || (info.port && info.scenario);
  const bool enabled =
      callback_ != nullptr && (!bluetooth_ports_.empty() || !usb_ports_.empty()) && playing;
  // `forced` skips the comparison, because after the card returns the control may no longer match
  // the remembered state.
  if (!forced && enabled == sound_dose_enabled_) return;
  LOG(INFO) << __func__ << ": " << (enabled ? 1 : 0);
  if (mixer_.SetIntegerValue("Mel Processor Enable", enabled ? 1 : 0)) {
    // Remembered only when the write succeeded, so after a failure the next event tries again.
    sound_dose_enabled_ = enabled;
  } else {
    LOG(ERROR) << __func__ << ": failed to set: " << (enabled ? 1 : 0);
  }
}

bool UktSoundDoseBridge::SetCallback(std::shared_ptr<Callback> callback) {
  if (callback == nullptr) return false;
  std::lock_guard lock(mutex_);
  // The first callback stays for the life of the bridge.
  if (callback_ != nullptr) {
    LOG(WARNING) << __func__ << ": can't set callback twice ";
    return false;
  }
  callback_ = std::move(callback);
  UpdateEnableState(false);
  return true;
}

void UktSoundDoseBridge::OnSoundCardStateChanged(bool online) {
  std::lock_guard lock(mutex_);
  // Only queues the change. The MEL thread does the work, since bringing the source back can mean
  // sleeping between attempts.
  pipe_.Write(online ? kCommandOnline : kCommandOffline);
}

void UktSoundDoseBridge::OnSourceMetadataChanged(std::string_view use_case,
                                                 const SourceMetadata& metadata) {
  std::lock_guard lock(mutex_);
  auto it = use_cases_.find(std::string(use_case));
  if (it == use_cases_.end()) return;
  // Worked out afresh from the whole track list, so an empty list clears the scenario.
  bool scenario = false;
  for (const auto& track : metadata.tracks) {
    scenario = scenario || track.usage == AudioUsage::MEDIA || track.usage == AudioUsage::GAME;
  }
  it->second.scenario = scenario;
  UpdateEnableState(false);
}

void UktSoundDoseBridge::OnAccessoryConnected(int port_id, const std::string& name) {
  LOG(INFO) << __func__ << ": " << port_id << " - " << name;
  std::lock_guard lock(mutex_);
  // Curves are looked up when they are needed, so a connection affects only later SetOutputRs2
  // calls and later value reports.
  accessories_.emplace_back(port_id, name);
}

void UktSoundDoseBridge::OnAccessoryDisconnected(int port_id) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(accessories_.begin(), accessories_.end(),
                         [&](const auto& accessory) { return accessory.first == port_id; });
  if (it == accessories_.end()) return;
  accessories_.erase(it);
  LOG(INFO) << __func__ << ": " << port_id;
}

void UktSoundDoseBridge::OnRoutingGraphChanged(const RoutingGraph& graph) {
  std::lock_guard lock(mutex_);
  // The graph describes the complete routing, so ports and flags are rebuilt from nothing and
  // routes that are gone disappear.
  bluetooth_ports_.clear();
  usb_ports_.clear();
  for (auto& [use_case, info] : use_cases_) info.port = false;
  for (const Edge& edge : graph.edges) {
    if (edge.direction != Edge::Direction::kOutput) continue;
    auto it = use_cases_.find(edge.use_case);
    if (it == use_cases_.end()) continue;
    const std::string& device = edge.device_interface_name;
    if (device == "usb-headset") {
      usb_ports_.insert(edge.device_config_id);
    } else if (device == "bluetooth-a2dp-device" || device == "bluetooth-a2dp-headphone" ||
               device == "bluetooth-low-energy-headset") {
      bluetooth_ports_.insert(edge.device_config_id);
    } else {
      // Skips the flag below: an output to some other device does not make the use case count.
      continue;
    }
    it->second.port = true;
  }
  // Called once after the rebuild, so the cleared state in between never reaches the mixer and an
  // unchanged route causes no switching off and on.
  UpdateEnableState(false);
}

bool UktSoundDoseBridge::IsDspReady() const {
  std::lock_guard lock(mutex_);
  return dsp_ready_;
}

// --- RS2 and curves ---

std::vector<MelCurves> UktSoundDoseBridge::CurvesOfTheMoment() const {
  // The caller holds mutex_. Keys are tried in the map's sorted order, so if both "dock" and
  // "merrit" match, "dock" wins whichever accessory came first.
  for (const auto& [key, curves] : offset_curves_) {
    for (const auto& accessory : accessories_) {
      // Only the accessory name is lowered, so a key has to be written in lower case to match.
      if (Lower(accessory.second).find(key) != std::string::npos) return curves;
    }
  }
  return {};
}

bool UktSoundDoseBridge::SetOutputRs2(float value) {
  LOG(INFO) << __func__ << ": " << value;
  std::lock_guard lock(mutex_);
  // A refusal leaves rs2_value_ alone, and the earlier bound is what gets restored when the card
  // returns.
  if (!dsp_ready_) return false;
  const std::vector<MelCurves> curves = CurvesOfTheMoment();
  // The DSP compares its own values, before any curve, so the bound is carried back through the
  // curve. With 80,90,2 as the last segment, a bound of 90 is stored as 80.
  float result = curves.empty() ? value : InverseCurve(curves, value);
  // With slope 1e-38, (90 - 60) divided by it is about 3e39, beyond the largest float of about
  // 3.4e38, so the quotient is infinite.
  if (!std::isfinite(result)) result = value;  // a curve too flat to invert
  // Stored before the write, so the online command sends this bound even if the write below fails.
  rs2_value_ = result;
  return mixer_.SetIntegerValue("Mel Processor RS2", FloatBits(result));
}

// --- MEL thread ---

void UktSoundDoseBridge::Sleep(std::chrono::milliseconds duration) {
  // The callers do not hold mutex_ here, so listeners are not held up by a retry delay.
  std::this_thread::sleep_for(duration);
}

bool UktSoundDoseBridge::OpenMelSource() {
  if (options_.mel_source_path.empty()) {
    LOG(WARNING) << __func__ << ": no file name";
    return false;
  }
  // O_NONBLOCK keeps the discarding read below from hanging when nothing is waiting.
  const int fd = platform::OpenPath(options_.mel_source_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    LOG(ERROR) << __func__ << ": fail to open " << options_.mel_source_path;
    mel_fd_ = -1;
    return false;
  }
  // Up to 512 bytes that were waiting before the opening are thrown away unparsed.
  uint8_t discard[kMelReadSize];
  (void)!read(fd, discard, sizeof(discard));
  mel_fd_ = fd;
  // Raised after the discarding read, so whoever sees the new count knows that bytes written from
  // then on are kept.
  ++mel_source_opens_;
  return true;
}

void UktSoundDoseBridge::CloseMelSource() {
  // The exchange takes the descriptor and marks the source closed in one step, so a second call
  // closes nothing.
  const int fd = mel_fd_.exchange(-1);
  if (fd >= 0) close(fd);
}

void UktSoundDoseBridge::MelThreadLoop() {
  wake_lock_.Acquire();
  // A failure here does not end the thread: it goes on serving the pipe, and an online command
  // tries the opening again.
  OpenMelSource();
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (exit_requested_) break;
    }
    // Without a working pipe no command can arrive, so the pipe is reset after a pause. Going back
    // to the top of the loop checks the exit flag, the only way to stop the thread in this state.
    if (!pipe_.IsReady()) {
      Sleep(options_.retry_delay);
      pipe_.Reset();
      continue;
    }
    fd_set readable;
    FD_ZERO(&readable);
    const int pipe_fd = pipe_.read_fd();
    // One copy is used for the whole round, because the commands handled below may close or
    // replace the source.
    const int mel_fd = mel_fd_;
    FD_SET(pipe_fd, &readable);
    if (mel_fd >= 0) FD_SET(mel_fd, &readable);
    // The wake lock is held while there is work and let go only for the wait, so an idle bridge
    // does not keep the system awake.
    wake_lock_.Release();
    // select wants the highest descriptor plus one; a closed source is -1 and drops out of the
    // maximum.
    const int nfds = std::max(pipe_fd, mel_fd) + 1;
    const int ready = options_.wait ? options_.wait(nfds, &readable)
                                    : select(nfds, &readable, nullptr, nullptr, nullptr);
    // Saved at once, because taking the wake lock may change errno.
    const int error = errno;
    wake_lock_.Acquire();
    if (ready < 0) {
      // An interrupted wait is retried; other failures back off and reopen
      // the source instead of ending measurement.
      if (error == EINTR) continue;
      LOG(ERROR) << __func__ << ": socket select errno: " << error;
      Sleep(options_.retry_delay);
      // select may have failed because of the source's descriptor, so a fresh one is opened before
      // the next wait.
      CloseMelSource();
      OpenMelSource();
      continue;
    }
    if (FD_ISSET(pipe_fd, &readable)) {
      // Commands go before data, so an offline command closes the source before anything more is
      // read from it.
      RunCommands();
      std::lock_guard lock(mutex_);
      if (exit_requested_) {
        LOG(INFO) << __func__ << ": exit";
        break;
      }
    }
    // If a command closed the source or replaced it with another descriptor, the readable bit no
    // longer speaks for mel_fd_ and the data waits for the next round.
    if (mel_fd >= 0 && mel_fd == mel_fd_ && FD_ISSET(mel_fd, &readable)) ProcessMelData();
  }
  wake_lock_.Release();
}

void UktSoundDoseBridge::RunCommands() {
  // Empties the pipe, since several commands may have gathered during one wait; they are handled
  // in the order they were sent.
  while (auto command = pipe_.Read()) {
    if (*command == kCommandOffline) {
      {
        std::lock_guard lock(mutex_);
        // Cleared before the source is closed, so mixer writes for RS2 and the enable state stop
        // first.
        dsp_ready_ = false;
      }
      CloseMelSource();
    } else if (*command == kCommandOnline) {
      // An online command for a source that is still open only rewrites the controls. Otherwise up
      // to ten openings are tried, with a pause after each failure.
      if (mel_fd_ < 0) {
        for (int attempt = 0; attempt < kOpenAttempts && !OpenMelSource(); ++attempt) {
          Sleep(options_.retry_delay);
        }
      }
      std::lock_guard lock(mutex_);
      // Has to be set before UpdateEnableState, which does nothing while the DSP is not ready.
      dsp_ready_ = true;
      if (!mixer_.SetIntegerValue("Mel Processor RS2", FloatBits(rs2_value_))) {
        LOG(ERROR) << __func__ << ": failed to restore RS2";
      }
      // Forced, so the enable control is written again even when the wanted state equals the
      // remembered one.
      UpdateEnableState(true);
    } else if (*command == kCommandExit) {
      std::lock_guard lock(mutex_);
      exit_requested_ = true;
    }
  }
}

std::optional<SoundDoseImpl::AudioDevice> UktSoundDoseBridge::GetAudioDeviceByBlock(
    uint8_t block) {
  // The ids are copied so that lookup_, which belongs to the owner of the bridge, runs without
  // mutex_ held.
  std::set<int32_t> ports;
  {
    std::lock_guard lock(mutex_);
    if (block == kBluetoothBlock) {
      ports = bluetooth_ports_;
    } else if (block == kUsbBlock) {
      ports = usb_ports_;
    } else {
      LOG(WARNING) << "GetAudioDeviceByBlock can't find port for block: " << int{block};
      return std::nullopt;
    }
  }
  for (int32_t id : ports) {
    // An empty lookup function counts as finding nothing. Ids are tried in ascending order and the
    // first with a device config is used, even if the block has several ports.
    const auto config = lookup_ ? lookup_(id) : std::nullopt;
    if (!config.has_value() || config->ext.getTag() != AudioPortExt::Tag::device) {
      LOG(WARNING) << "GetAudioDeviceByPortConfigId: invalid port_config for: " << id;
      continue;
    }
    return config->ext.get<AudioPortExt::Tag::device>().device;
  }
  return std::nullopt;
}

void UktSoundDoseBridge::ProcessMelData() {
  const int fd = mel_fd_;
  uint8_t buffer[kMelReadSize];
  // One read can bring several triggers, but a value report of 502 bytes leaves too little of the
  // 512 for another report.
  const ssize_t size = read(fd, buffer, sizeof(buffer));
  std::vector<RawMelReport> reports;
  int error = 0;
  if (size <= 0) {
    LOG(ERROR) << "GetMelDataFromUkt ret_size: " << size << " error: " << strerror(errno)
               << " fd: " << fd;
    error = kMelReadError;
  } else {
    LOG(INFO) << "GetMelDataFromUkt ret_size: " << size << " fd: " << fd;
    error = ParseMelReports(buffer, static_cast<size_t>(size), &reports);
  }
  // An error drops the whole read, including reports parsed before the bad one, because nothing
  // has been passed on yet.
  if (error != 0) {
    LOG(ERROR) << "ProcessMelData: failed to get data: " << error;
    CloseMelSource();
    Sleep(options_.retry_delay);
    // Reopening discards what is waiting, so parsing starts again with bytes that arrive
    // afterwards, not in the middle of a damaged read.
    OpenMelSource();
    return;
  }
  // Reports are prepared completely first and delivered in their original order at the end.
  std::vector<MelData> collected;
  for (const RawMelReport& report : reports) {
    const auto device = GetAudioDeviceByBlock(report.block);
    if (!device.has_value()) {
      LOG(WARNING) << (report.is_trigger ? "[MEL_TRIGGER_ID]" : "[MEL_GET_VALUE_ID]")
                   << " Can't find valid device for block:  " << int{report.block};
      continue;
    }
    if (report.is_trigger) {
      // The level passes without a curve; having a level is also what marks the entry as a warning
      // in the delivery loop.
      collected.push_back({report.level, {}, *device});
      continue;
    }
    std::vector<MelCurves> curves;
    {
      std::lock_guard lock(mutex_);
      curves = CurvesOfTheMoment();
    }
    // Works on a copy, because the history below shows the DSP's values beside the final ones.
    std::vector<float> values = report.values;
    if (!curves.empty()) {
      for (float& value : values) value = ApplyCurve(curves, value);
    }
    const auto seconds =
        options_.monotonic_seconds ? options_.monotonic_seconds() : MonotonicSeconds();
    if (!seconds.has_value()) {
      LOG(ERROR) << "GetMonotonicSecond: failed to get CLOCK_MONOTONIC";
    }
    // The timestamp is set back by one second per value: at second 1000 a report of two values is
    // stamped 998. If the clock fails, -1 takes its place and the result is negative.
    const int64_t timestamp = seconds.value_or(-1) - static_cast<int64_t>(values.size());
    {
      std::lock_guard lock(history_mutex_);
      for (size_t i = 0; i < values.size(); ++i) {
        // The oldest entry makes room, so the history never exceeds kHistorySize. All values of
        // one report share its timestamp.
        if (history_.size() >= kHistorySize) history_.erase(history_.begin());
        history_.push_back({timestamp, report.values[i], values[i]});
      }
    }
    MelData data{std::nullopt, {}, *device};
    // Moved only now, after the history has read them.
    data.record.melValues = std::move(values);
    data.record.timestamp = timestamp;
    collected.push_back(std::move(data));
  }
  std::shared_ptr<Callback> callback;
  {
    std::lock_guard lock(mutex_);
    // The pointer is copied and the lock released before the calls below, so a callback that calls
    // back into the bridge, to SetOutputRs2 for instance, does not block on a lock its own thread
    // holds.
    callback = callback_;
  }
  for (const MelData& data : collected) {
    if (data.level.has_value()) {
      LOG(INFO) << "HandleMomentaryExposureUpdatedevice: " << data.device.toString()
                << " warning: " << *data.level;
      // With no client yet the report is logged and dropped; nothing is kept for a later callback.
      if (callback == nullptr) {
        LOG(ERROR) << "HandleMomentaryExposureUpdate: cb is nullptr";
      } else {
        callback->OnMomentaryExposureWarning(*data.level, data.device);
      }
    } else {
      LOG(INFO) << "HandlePeriodMelUpdate: " << data.record.melValues.size() << " records";
      if (callback == nullptr) {
        LOG(ERROR) << "HandlePeriodMelUpdate: cb is nullptr";
      } else {
        callback->OnNewMelValues(data.record, data.device);
      }
    }
  }
}

void UktSoundDoseBridge::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "AHal Sound Dose:";
  const utils::DumpsysInfo inner = info.Deeper();
  {
    std::lock_guard lock(mutex_);
    utils::Dumpsys(inner, LOG_TAG) << "sound_dose_enabled: " << (sound_dose_enabled_ ? 1 : 0);
    utils::Dumpsys(inner, LOG_TAG) << "mel_fd: " << mel_fd_;
    utils::Dumpsys(inner, LOG_TAG) << "Info:";
    // Copied into an ordered map so that the lines come out by name in each dump.
    std::map<std::string, UseCaseSoundDoseInfo> sorted(use_cases_.begin(), use_cases_.end());
    for (const auto& [use_case, use_info] : sorted) {
      utils::Dumpsys(inner.Deeper(), LOG_TAG)
          << use_case << ": { port: " << (use_info.port ? "true" : "false")
          << ", scenario: " << (use_info.scenario ? "true" : "false") << " }";
    }
  }
  utils::Dumpsys(inner, LOG_TAG) << "Mels History:";
  utils::Dumpsys(inner, LOG_TAG) << "timestamp | UkT MELs | Final MELs";
  // Taken after mutex_ has been released, as in ProcessMelData, so the two locks are not nested
  // and their order cannot cause a deadlock.
  std::lock_guard lock(history_mutex_);
  for (const HistoryEntry& entry : history_) {
    utils::Dumpsys(inner, LOG_TAG) << entry.timestamp << " | " << entry.dsp_mel << " | "
                                   << entry.final_mel;
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt
