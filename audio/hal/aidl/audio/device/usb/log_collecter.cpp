// Times USB connections, direct PCM access and applied configurations, and turns the results into
// vendor atoms for the audio metric. The three loggers share a pattern: a start call stores a
// wall-clock time under the interface name, and the matching end call computes whole seconds,
// writes an atom and forgets the name. The direct-access and configuration loggers write only from
// a minimum duration on, whereas the connection logger reports each event at once. The connection
// logger also keeps device records and recent events in memory, and these are what Dump prints.
// The atoms render themselves twice, as text for people and as positional values for statsd.
#define LOG_TAG "AHal::Usb::LogCollector::ConnectionLogger"

#include "audio/hal/aidl/audio/device/usb/log_collecter.h"

#include <android-base/logging.h>
#include <android-base/strings.h>
#include <time.h>

#include <algorithm>
#include <set>

#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb::log_collector {

using std::chrono::system_clock;

namespace {

// Section name given to each dump line of the connection logger, the same text as the log tag
// above.
constexpr char kConnectionSection[] = "AHal::Usb::LogCollector::ConnectionLogger";

// There is no default case, so compilers that check enum switches can point out a newly added
// state. The empty string after the switch covers values outside the enumerators.
const char* ConnectionText(ConnectionState state) {
  switch (state) {
    case ConnectionState::kUnknown: return "unknown";
    case ConnectionState::kFailedToReadCardIdPcmId: return "failed to read card id pcm id";
    case ConnectionState::kFailedToReadUsbId: return "failed to read usb id";
    case ConnectionState::kFailedToReadBusIdDeviceId: return "failed to read bus id device id";
    case ConnectionState::kFailedToAddNewDevice: return "failed to add new device";
    case ConnectionState::kFailedToParseUsbCapability: return "failed to parse usb capability";
    case ConnectionState::kFailedToParseUsbCapabilityIsEmpty:
      return "failed to parse usb capability is empty";
    case ConnectionState::kFailedToAddNewDeviceCapability:
      return "failed to add new device capability";
    case ConnectionState::kFailedToAddAlreadyConnectedPortId:
      return "failed to add already connected port id";
    case ConnectionState::kSuccess: return "success";
  }
  return "";
}

const char* DisconnectionText(DisconnectionState state) {
  switch (state) {
    case DisconnectionState::kUnknown: return "unknown";
    case DisconnectionState::kFailedPortIdNotConnected: return "failed port id not connected";
    case DisconnectionState::kSuccess: return "success";
  }
  return "";
}

std::string List(const std::vector<int32_t>& values) { return android::base::Join(values, ", "); }

// The fraction is cut off, not rounded: 9,999,999 microseconds give 9. As these are wall-clock
// times, setting the clock back between the two points can make the result zero or negative.
int32_t Seconds(system_clock::time_point from, system_clock::time_point to) {
  return static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(to - from).count() / 1'000'000);
}

// An empty std::function tests false and must not be called, so the system clock takes its place.
system_clock::time_point NowOf(const WallClock& clock) {
  return clock ? clock() : system_clock::now();
}

// A name other than these three counts as capture.
bool IsPlaybackInterface(const std::string& name) {
  return name == "usb-device" || name == "usb-headset" || name == "usb-dock";
}

}  // namespace

// ---------------------------------------------------------------------------
// Atoms.

std::string UsbConnectionStateAtom::ToString() const {
  std::string text = "UsbConnectionStateAtom: ";
  // get_if yields null when the variant holds the other kind; with just two alternatives, the
  // std::get further down then always finds its type.
  if (const auto* connection = std::get_if<ConnectionState>(&state_)) {
    return text + "Connection Status: " + ConnectionText(*connection);
  }
  return text + "Disconnection Status: " + DisconnectionText(std::get<DisconnectionState>(state_));
}

std::vector<metric::VendorAtom> UsbConnectionStateAtom::GetStatsdVendorAtoms() const {
  // The kind that is not held goes out as 0, the value of its kUnknown. A successful connection is
  // sent as (9, 0) and a successful disconnection as (0, 2).
  int32_t connection = 0, disconnection = 0;
  if (const auto* state = std::get_if<ConnectionState>(&state_)) {
    connection = static_cast<int32_t>(*state);
  } else {
    disconnection = static_cast<int32_t>(std::get<DisconnectionState>(state_));
  }
  return {metric::createVendorAtom(metric::atom::kUsbConnectionStateAtomId, "", connection,
                                   disconnection)};
}

std::string DirectUsbAccessAtom::ToString() const {
  return "DirectUsbAccessAtom: duration_second: " + std::to_string(duration_second_);
}

std::vector<metric::VendorAtom> DirectUsbAccessAtom::GetStatsdVendorAtoms() const {
  return {metric::createVendorAtom(metric::atom::kDirectUsbAccessAtomId, "", duration_second_)};
}

std::string UsbConfigAtom::ToString() const {
  return "UsbConfigAtom: is_playback: " + std::to_string(is_playback_ ? 1 : 0) +
         ", has_hifi: " + std::to_string(has_hifi_ ? 1 : 0) +
         ", sample_rate: " + std::to_string(sample_rate_) + ", channel: " + std::to_string(channel_) +
         ", pcm_type: " + std::to_string(static_cast<int>(pcm_type_)) +
         ", duration_second: " + std::to_string(duration_second_);
}

std::vector<metric::VendorAtom> UsbConfigAtom::GetStatsdVendorAtoms() const {
  return {metric::createVendorAtom(metric::atom::kUsbConfigAtomId, "", is_playback_, has_hifi_,
                                   sample_rate_, channel_, static_cast<int32_t>(pcm_type_),
                                   duration_second_)};
}

// Merges the capabilities of all PCMs into one summary, so the link between a rate and the PCM
// that offered it is lost. No PCMs at all give empty lists, 0 channels and little endian.
UsbDeviceCapabilityAtom UsbDeviceCapabilityAtom::From(const DeviceCapability& capability,
                                                      bool is_playback, int32_t duration_second) {
  // Sets drop duplicates and sort ascending: PCMs with rates {48000, 96000} and {44100, 48000} end
  // up as {44100, 48000, 96000}.
  std::set<int32_t> modes, intervals, rates, types;
  int32_t channels = 0;
  bool big_endian = false;
  for (const PcmCapability& pcm : capability.pcm_capabilities) {
    modes.insert(static_cast<int32_t>(pcm.mode));
    intervals.insert(pcm.interval);
    rates.insert(pcm.sample_rates.begin(), pcm.sample_rates.end());
    types.insert(static_cast<int32_t>(pcm.format.pcm_type));
    // The widest PCM decides: channel counts of 2 and 6 are reported as 6. One big-endian format
    // is likewise enough to set the flag below.
    channels = std::max(channels, pcm.channel_count);
    big_endian = big_endian || pcm.format.is_big_endian;
  }
  UsbDeviceCapabilityAtom atom;
  // The chained assignment fills the capture field first and copies it to the playback field, so
  // both hold the same values; is_playback tells which direction they belong to.
  atom.playback_supported_modes = atom.capture_supported_modes = {modes.begin(), modes.end()};
  atom.playback_data_packet_interval = atom.capture_data_packet_interval = {intervals.begin(),
                                                                            intervals.end()};
  atom.playback_supported_sample_rates = atom.capture_supported_sample_rates = {rates.begin(),
                                                                                rates.end()};
  atom.playback_supported_channel_count = atom.capture_supported_channel_count = channels;
  atom.playback_supported_pcm_types = atom.capture_supported_pcm_types = {types.begin(),
                                                                          types.end()};
  atom.is_big_endian = big_endian;
  atom.is_playback = is_playback;
  atom.duration_second = duration_second;
  return atom;
}

std::string UsbDeviceCapabilityAtom::ToString() const {
  return "UsbDeviceCapabilityAtom: playback_supported_modes: {" + List(playback_supported_modes) +
         "}, capture_supported_modes: {" + List(capture_supported_modes) +
         "}, playback_data_packet_interval: {" + List(playback_data_packet_interval) +
         "}, capture_data_packet_interval: {" + List(capture_data_packet_interval) +
         "}, playback_supported_sample_rates: {" + List(playback_supported_sample_rates) +
         "}, capture_supported_sample_rates: {" + List(capture_supported_sample_rates) +
         "}, playback_supported_channel_count: " + std::to_string(playback_supported_channel_count) +
         ", capture_supported_channel_count: " + std::to_string(capture_supported_channel_count) +
         ", playback_supported_pcm_types: {" + List(playback_supported_pcm_types) +
         "}, capture_supported_pcm_types: {" + List(capture_supported_pcm_types) +
         "}, is_big_endian: " + std::to_string(is_big_endian ? 1 : 0) +
         ", is_playback: " + std::to_string(is_playback ? 1 : 0) +
         ", duration_second: " + std::to_string(duration_second);
}

// The values are passed by position, so their order has to stay as it is. The literal 0 after the
// modes fills a position for which the struct has no member, and ToString does not show it.
std::vector<metric::VendorAtom> UsbDeviceCapabilityAtom::GetStatsdVendorAtoms() const {
  return {metric::createVendorAtom(
      metric::atom::kUsbDeviceCapabilityAtomId, "", playback_supported_modes,
      capture_supported_modes, int32_t{0}, playback_data_packet_interval,
      capture_data_packet_interval, playback_supported_sample_rates,
      capture_supported_sample_rates, playback_supported_channel_count,
      capture_supported_channel_count, playback_supported_pcm_types, capture_supported_pcm_types,
      is_big_endian, is_playback, duration_second)};
}

// ---------------------------------------------------------------------------
// Connection logger.

UsbConnectionLogger::UsbConnectionLogger(size_t max_device_records, size_t max_events,
                                         metric::AudioMetric& metric, WallClock clock)
    : max_device_records_(max_device_records),
      max_events_(max_events),
      metric_(metric),
      clock_(std::move(clock)) {}

system_clock::time_point UsbConnectionLogger::Now() const { return NowOf(clock_); }

// Common end of all four logging calls: stores the event, reports its atom, then drops the oldest
// events beyond the limit. With a limit of 50, the 51st event pushes out the first.
void UsbConnectionLogger::AddEvent(std::string usb_id, UsbConnectionStateAtom atom,
                                   bool is_playback) {
  events_.push_back({Now(), std::move(usb_id), atom, is_playback});
  // Written before the trimming, because back() needs an element and a limit of 0 would have
  // emptied the deque by then.
  metric_.WriteUsbConnectionState(events_.back().atom);
  while (events_.size() > max_events_) events_.pop_front();
}

// Playback and capture interfaces with the same usb_id share one device record, each filling its
// own slot. The connection time, by contrast, is kept per interface name.
void UsbConnectionLogger::LogConnection(const std::string& name,
                                        const DeviceCapability& capability,
                                        const std::string& raw_capability, ConnectionState state) {
  if (device_records_.size() < max_device_records_) {
    UsbCapabilityDetails& record = device_records_[capability.usb_id];
    // The raw text is taken while the record is still blank, so text from a later interface of the
    // same device does not replace it.
    if (record.raw_capability.empty() && !record.playback && !record.capture) {
      record.raw_capability = raw_capability;
    }
    auto& slot = capability.is_playback ? record.playback : record.capture;
    // The first capability seen for a direction is kept; reconnecting does not overwrite it.
    if (!slot.has_value()) slot = capability;
  }
  // try_emplace keeps an existing time, so a repeated connection under the same name counts from
  // the first one. The time is stored whatever the state.
  connection_times_.try_emplace(name, Now());
  AddEvent(capability.usb_id, UsbConnectionStateAtom(state), capability.is_playback);
}

// For results without a device to name. The event shows "N/A" as its ID, and its direction is a
// fixed true that carries no information.
void UsbConnectionLogger::LogConnection(ConnectionState state) {
  AddEvent("N/A", UsbConnectionStateAtom(state), true);
}

// Writes up to two atoms: the capability with its connected duration if a connection time is known
// for the name, and then the disconnection state in any case.
void UsbConnectionLogger::LogDisconnection(const std::string& name,
                                           const DeviceCapability& capability,
                                           DisconnectionState state) {
  auto it = connection_times_.find(name);
  if (it != connection_times_.end()) {
    LOG(INFO) << __func__ << ": Writing USB Capability to Audio Metric.";
    // The direction here comes from the interface name, while the event below takes it from the
    // capability.
    const UsbDeviceCapabilityAtom atom = UsbDeviceCapabilityAtom::From(
        capability, IsPlaybackInterface(name), Seconds(it->second, Now()));
    metric_.WriteUsbCapability(atom);
    // Once the time is gone, a second disconnection of the same name writes no capability atom
    // until another connection is logged.
    connection_times_.erase(it);
  }
  AddEvent(capability.usb_id, UsbConnectionStateAtom(state), capability.is_playback);
}

void UsbConnectionLogger::LogDisconnection(DisconnectionState state) {
  AddEvent("N/A", UsbConnectionStateAtom(state), true);
}

void UsbConnectionLogger::Dump(const utils::DumpsysInfo& info) {
  const utils::DumpsysInfo d2 = info.Deeper();
  const utils::DumpsysInfo d4 = info.Deeper(4);
  // Splits multi-line text so that each line gets its own indentation and section name.
  auto lines_of = [&d4](const std::string& text) {
    for (const std::string& line : android::base::Split(text, "\n")) {
      utils::Dumpsys(d4, kConnectionSection) << line;
    }
  };
  utils::Dumpsys(info, kConnectionSection) << "List of USB Device Previously connected:";
  // The map is unordered, so devices do not necessarily appear in the order they were connected.
  for (const auto& [usb_id, record] : device_records_) {
    if (record.playback) {
      utils::Dumpsys(d2, kConnectionSection) << "Device Capability (Playback):";
      for (const std::string& line : record.playback->ToLines()) {
        utils::Dumpsys(d4, kConnectionSection) << line;
      }
    }
    if (record.capture) {
      utils::Dumpsys(d2, kConnectionSection) << "Device Capability (Capture):";
      for (const std::string& line : record.capture->ToLines()) {
        utils::Dumpsys(d4, kConnectionSection) << line;
      }
    }
    utils::Dumpsys(d2, kConnectionSection) << "Raw Capability String:";
    // From the first section header on; the card's title line is left out.
    const std::string& raw = record.raw_capability;
    // Stays npos when no header is found, and then nothing follows the "Raw Capability String:"
    // line.
    size_t start = std::string::npos;
    // Walks the text line by line without copying. For "Card\nPlayback:" the first line ends at 4,
    // the next begins at 5 and matches, so start is 5. Text ending in a newline brings pos to
    // raw.size(), where an empty line is examined and the loop ends.
    for (size_t pos = 0; pos <= raw.size();) {
      const size_t end = raw.find('\n', pos);
      const std::string_view line(raw.data() + pos,
                                  (end == std::string::npos ? raw.size() : end) - pos);
      // The header must stand at the very start of the line; an indented "Playback:" is passed
      // over.
      if (line.starts_with("Playback:") || line.starts_with("Capture:")) {
        start = pos;
        break;
      }
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    if (start != std::string::npos) lines_of(raw.substr(start));
  }
  utils::Dumpsys(info, kConnectionSection) << "List of USB Connection Event:";
  for (const ConnectionEvent& event : events_) {
    // time_t has no fraction, so the milliseconds are taken from the original time point further
    // down.
    const time_t seconds = system_clock::to_time_t(event.time);
    tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    // The result, such as "01-15 08:00:00", takes 14 characters plus the terminator, well within
    // the buffer.
    strftime(stamp, sizeof(stamp), "%m-%d %T", &local);
    // Milliseconds since the epoch modulo 1000 leave the part below one second: 1,800,000,000,042
    // gives 42, printed as ".042".
    const int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(event.time.time_since_epoch())
            .count() %
        1000);
    char ms[8];
    snprintf(ms, sizeof(ms), ".%03d", millis);
    utils::Dumpsys(d2, kConnectionSection)
        << stamp << ms << ": ID: " << event.usb_id << "("
        << (event.is_playback ? "playback" : "capture") << "), Result: " << event.atom.ToString();
  }
}

// ---------------------------------------------------------------------------
// Direct-access logger.

#undef LOG_TAG
// LOG picks up the tag where it is expanded, so redefining it gives the lines of the following
// logger their own tag. The first definition has to precede the logging header, which checks
// whether LOG_TAG exists.
#define LOG_TAG "AHal::Usb::LogCollector::DirectUsbAccessLogger"

DirectUsbAccessLogger::DirectUsbAccessLogger(int64_t threshold_seconds,
                                             metric::AudioMetric& metric, WallClock clock)
    : threshold_seconds_(threshold_seconds), metric_(metric), clock_(std::move(clock)) {}

// A second start without an end in between keeps the earlier time.
void DirectUsbAccessLogger::RecordDirectUsbAccessStart(const std::string& name) {
  start_times_.try_emplace(name, NowOf(clock_));
}

// An end without a start is ignored. The entry is erased whether or not an atom was written, so
// the next start measures afresh.
void DirectUsbAccessLogger::RecordDirectUsbAccessEnd(const std::string& name) {
  auto it = start_times_.find(name);
  if (it == start_times_.end()) return;
  const int32_t seconds = Seconds(it->second, NowOf(clock_));
  // The limit is inclusive and applies to truncated seconds: with a threshold of 10, 10.0 s is
  // written, but 9.9 s counts as 9 and is not.
  if (seconds >= threshold_seconds_) {
    LOG(INFO) << __func__ << ": Writing Direct USB Access Event to Audio Metric.";
    metric_.WriteDirectUsbAccessEvent(DirectUsbAccessAtom(seconds));
  }
  start_times_.erase(it);
}

// ---------------------------------------------------------------------------
// Configuration logger.

#undef LOG_TAG
#define LOG_TAG "AHal::Usb::LogCollector::ConfigLogger"

ConfigLogger::ConfigLogger(int64_t threshold_seconds, metric::AudioMetric& metric, WallClock clock)
    : threshold_seconds_(threshold_seconds), metric_(metric), clock_(std::move(clock)) {}

// Must come before LogEnable, which ignores unknown names. An entry already stored under the name
// is left as it is until LogDisable erases it. The empty braces leave enable_time unset.
void ConfigLogger::LogUsbConfig(const std::string& name, bool is_playback, bool has_hifi,
                                int32_t sample_rate, int32_t channel_count, PcmType pcm_type) {
  configs_.try_emplace(name,
                       Entry{is_playback, has_hifi, sample_rate, channel_count, pcm_type, {}});
}

// Plain assignment, so unlike the other loggers the time restarts with each enable, and the
// duration counts from the latest one.
void ConfigLogger::LogEnable(const std::string& name) {
  auto it = configs_.find(name);
  if (it != configs_.end()) it->second.enable_time = NowOf(clock_);
}

void ConfigLogger::LogDisable(const std::string& name) {
  auto it = configs_.find(name);
  if (it == configs_.end() || !it->second.enable_time.has_value()) return;
  const Entry& entry = it->second;
  const int32_t seconds = Seconds(*entry.enable_time, NowOf(clock_));
  // Returns before the erase, so a short use keeps its configuration. With a threshold of 5, 4.9 s
  // counts as 4 and the entry stays for the next LogEnable; 5.0 s is written and the name then
  // needs a new LogUsbConfig.
  if (seconds < threshold_seconds_) return;
  LOG(INFO) << __func__ << ": Writing Config to Audio Metric.";
  metric_.WriteUsbConfig(UsbConfigAtom(entry.is_playback, entry.has_hifi, entry.sample_rate,
                                       entry.channel_count, entry.pcm_type, seconds));
  // Has to be last, since entry refers to the element being erased.
  configs_.erase(it);
}

// ---------------------------------------------------------------------------

LogCollecter::LogCollecter(metric::AudioMetric& metric, WallClock clock)
    : connection_logger_(kMaxDeviceRecords, kMaxEvents, metric, clock),
      direct_access_logger_(kDirectAccessThresholdSeconds, metric, clock),
      config_logger_(kConfigThresholdSeconds, metric, clock) {}

// Only the connection logger contributes here; the other two hand their results to the metric and
// have no dump.
void LogCollecter::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, "") << "USB Log Collector Dump:";
  connection_logger_.Dump(info.Deeper());
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb::log_collector
