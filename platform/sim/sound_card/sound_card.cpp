// Simulates a sound card whose mixer controls, PCM streams and compress devices are built from a
// description and looked up by name or number. A PCM stream keeps two frame counters, appl_ for
// the client and hw_ for the hardware, and derives room, delay and blocking from their distance.
// Pacing decides how hw_ moves: with the clock, at once, or by Advance(). UpdateHardwareLocked()
// brings hw_ up to date before positions are reported, and MoveHardwareLocked() copies MMAP data
// as it passes. Open() comes first; Write() and Read() start a stopped stream themselves. Each
// control and PCM device guards its state with its own mutex.
#define LOG_TAG "SimSoundCard"

#include "platform/sim/sound_card/sound_card.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace platform::sim {
namespace {

constexpr double kPi = 3.14159265358979323846;

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// CLOCK_MONOTONIC as steady_clock (the same clock on Linux).
std::chrono::steady_clock::time_point SteadyAt(int64_t ns) {
  // Lets times from NowNs() serve as absolute deadlines for the condition variable waits.
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

timespec ToTimespec(int64_t ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
  ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return ts;
}

// Writes one sample in [-1, 1] in the given format.
double GetSample(SampleFormat format, const uint8_t* in) {
  // Integer formats are divided by a power of two, so the most negative value maps to exactly -1.0
  // and the largest positive one to just below 1.0.
  switch (format) {
    case SampleFormat::kS8:
      return static_cast<int8_t>(in[0]) / 128.0;
    case SampleFormat::kS16Le: {
      int16_t s;
      memcpy(&s, in, 2);
      return s / 32768.0;
    }
    case SampleFormat::kS24Le: {
      int32_t s;
      memcpy(&s, in, 4);
      // The top byte of the 32-bit container is shifted out and the sign of bit 23 is carried
      // down: 0x00FFFFFF becomes -1.
      s = static_cast<int32_t>(static_cast<uint32_t>(s) << 8) >> 8;
      return s / 8388608.0;
    }
    case SampleFormat::kS24_3Le: {
      // Only the third byte is signed, and it carries the sign of the sample: FF FF FF gives 255 +
      // 65280 - 65536 = -1.
      int32_t s = in[0] | (in[1] << 8) | (static_cast<int8_t>(in[2]) * 65536);
      return s / 8388608.0;
    }
    case SampleFormat::kS32Le: {
      int32_t s;
      memcpy(&s, in, 4);
      return s / 2147483648.0;
    }
    case SampleFormat::kFloatLe: {
      float f;
      memcpy(&f, in, 4);
      // Float samples may lie outside the range, and PutSample() does no clamping of its own, so
      // they are limited here.
      return std::clamp(static_cast<double>(f), -1.0, 1.0);
    }
  }
  return 0;
}

// Converts a value to the given format; the value must lie in [-1, 1], or the integer casts can
// overflow. Scaling by the largest positive value makes 1.0 fit: in 16 bits, 1.0 becomes 32767 and
// -1.0 becomes -32767.
void PutSample(double value, SampleFormat format, uint8_t* out) {
  switch (format) {
    case SampleFormat::kS8:
      out[0] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(value * 127)));
      break;
    case SampleFormat::kS16Le: {
      int16_t s = static_cast<int16_t>(std::lround(value * 32767));
      memcpy(out, &s, 2);
      break;
    }
    case SampleFormat::kS24Le: {
      int32_t s = static_cast<int32_t>(std::lround(value * 8388607));
      memcpy(out, &s, 4);
      break;
    }
    case SampleFormat::kS24_3Le: {
      int32_t s = static_cast<int32_t>(std::lround(value * 8388607));
      out[0] = s & 0xff;
      out[1] = (s >> 8) & 0xff;
      out[2] = (s >> 16) & 0xff;
      break;
    }
    case SampleFormat::kS32Le: {
      int32_t s = static_cast<int32_t>(std::llround(value * 2147483647.0));
      memcpy(out, &s, 4);
      break;
    }
    case SampleFormat::kFloatLe: {
      float f = static_cast<float>(value);
      memcpy(out, &f, 4);
      break;
    }
  }
}

// Appends the low bytes of the value, least significant first, whatever the byte order of the
// host: 0x1234 in 2 bytes is appended as 34 12.
void PutLe(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

const char* ToString(ControlType type) {
  switch (type) {
    case ControlType::kBool:
      return "bool";
    case ControlType::kInt:
      return "int";
    case ControlType::kEnum:
      return "enum";
    case ControlType::kByte:
      return "byte";
  }
  return "unknown";
}

// Names must match exactly, including case; an unknown name gives nullopt, so the caller decides
// how to report it.
std::optional<SampleFormat> SampleFormatFromName(std::string_view name) {
  if (name == "S8") return SampleFormat::kS8;
  if (name == "S16_LE") return SampleFormat::kS16Le;
  if (name == "S24_LE") return SampleFormat::kS24Le;
  if (name == "S32_LE") return SampleFormat::kS32Le;
  if (name == "FLOAT_LE") return SampleFormat::kFloatLe;
  if (name == "S24_3LE") return SampleFormat::kS24_3Le;
  return std::nullopt;
}

int BytesPerSample(SampleFormat format) {
  switch (format) {
    case SampleFormat::kS8:
      return 1;
    case SampleFormat::kS16Le:
      return 2;
    case SampleFormat::kS24_3Le:
      return 3;
    // S24_LE keeps its 24 bits in a 4-byte container, unlike the packed S24_3LE above.
    case SampleFormat::kS24Le:
    case SampleFormat::kS32Le:
    case SampleFormat::kFloatLe:
      return 4;
  }
  return 0;
}

// ---------------------------------------------------------------- controls

MixerControl::MixerControl(Description description) : description_(std::move(description)) {
  std::lock_guard lock(mutex_);
  // A negative count is treated as 0, so the casts to size_t cannot turn it into a huge size.
  const size_t count = static_cast<size_t>(std::max(description_.count, 0));
  if (description_.type == ControlType::kByte) {
    bytes_ = description_.initial_bytes;
    // Initial bytes beyond the count are cut off and missing ones are filled with 0.
    bytes_.resize(count, 0);
    return;
  }
  // Integer elements start at min because 0 may lie outside the range of the control.
  values_.assign(count, description_.type == ControlType::kInt ? description_.min : 0);
  // A single initial value applies to the whole control: with a count of 4, {5} gives 5, 5, 5, 5.
  // A longer list fills from the front, so {1, 2} leaves the last two at their default.
  if (description_.initial.size() == 1) {
    std::fill(values_.begin(), values_.end(), description_.initial[0]);
  } else {
    for (size_t i = 0; i < count && i < description_.initial.size(); ++i) {
      values_[i] = description_.initial[i];
    }
  }
}

int64_t MixerControl::Value(int index) const {
  std::lock_guard lock(mutex_);
  if (description_.type == ControlType::kByte) {
    // An index out of range reads as 0 here and for the other types below, so a 0 alone does not
    // prove that the element exists.
    return index >= 0 && static_cast<size_t>(index) < bytes_.size() ? bytes_[index] : 0;
  }
  return index >= 0 && static_cast<size_t>(index) < values_.size() ? values_[index] : 0;
}

std::vector<int64_t> MixerControl::Values() const {
  std::lock_guard lock(mutex_);
  if (description_.type == ControlType::kByte) {
    return std::vector<int64_t>(bytes_.begin(), bytes_.end());
  }
  return values_;
}

std::string MixerControl::Text(int index) const {
  if (description_.type != ControlType::kEnum) return "";
  // Value() takes the mutex itself, so it must not be held here; std::mutex cannot be locked twice
  // by one thread.
  int64_t value = Value(index);
  if (value < 0 || static_cast<size_t>(value) >= description_.enum_texts.size()) return "";
  return description_.enum_texts[value];
}

std::vector<uint8_t> MixerControl::Bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

int MixerControl::WriteCount() const {
  std::lock_guard lock(mutex_);
  return write_count_;
}

// Decides whether a value may be stored. Enum values are indexes into the texts, so a control with
// 3 texts accepts 0 to 2; Text() relies on the same bound.
bool MixerControl::CheckValueLocked(int64_t value) const {
  switch (description_.type) {
    case ControlType::kBool:
      return value == 0 || value == 1;
    case ControlType::kInt:
      return value >= description_.min && value <= description_.max;
    case ControlType::kEnum:
      return value >= 0 && static_cast<size_t>(value) < description_.enum_texts.size();
    case ControlType::kByte:
      return value >= 0 && value <= 255;
  }
  return false;
}

bool MixerControl::Set(int64_t value, int index) {
  std::lock_guard lock(mutex_);
  // A rejected write leaves both the value and the write count as they were.
  if (fail_writes_ || index < 0 || index >= description_.count || !CheckValueLocked(value)) {
    return false;
  }
  if (description_.type == ControlType::kByte) {
    bytes_[index] = static_cast<uint8_t>(value);
  } else {
    values_[index] = value;
  }
  ++write_count_;
  return true;
}

bool MixerControl::SetText(std::string_view text, int index) {
  if (description_.type != ControlType::kEnum) return false;
  const auto& texts = description_.enum_texts;
  auto it = std::find(texts.begin(), texts.end(), text);
  if (it == texts.end()) return false;
  // The position of the text is the enum value. Set() does the locking, the index check and the
  // counting.
  return Set(it - texts.begin(), index);
}

bool MixerControl::SetValues(const std::vector<int64_t>& values) {
  std::lock_guard lock(mutex_);
  // A shorter list is accepted and changes only the leading elements.
  if (fail_writes_ || values.size() > static_cast<size_t>(description_.count)) return false;
  // Everything is checked before anything is stored, so one bad value leaves the whole control
  // unchanged: {1, 300} on a byte control does not store the 1.
  for (int64_t v : values) {
    if (!CheckValueLocked(v)) return false;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (description_.type == ControlType::kByte) {
      bytes_[i] = static_cast<uint8_t>(values[i]);
    } else {
      values_[i] = values[i];
    }
  }
  // The whole list counts as one write, however many elements it has.
  ++write_count_;
  return true;
}

bool MixerControl::SetBytes(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  if (fail_writes_ || description_.type != ControlType::kByte ||
      bytes.size() > static_cast<size_t>(description_.count)) {
    return false;
  }
  // A shorter payload overwrites the front and leaves the remaining bytes at their former values.
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  ++write_count_;
  return true;
}

void MixerControl::FailWrites(bool fail) {
  std::lock_guard lock(mutex_);
  fail_writes_ = fail;
}

// ---------------------------------------------------------------- PCM

PcmDevice::PcmDevice(int card, Description description)
    : card_(card), description_(std::move(description)) {
  tone_hz_ = description_.tone_hz;
}

PcmDevice::~PcmDevice() { Close(); }

std::string PcmDevice::NodeName() const {
  return "pcmC" + std::to_string(card_) + "D" + std::to_string(description_.device) +
         (description_.playback ? "p" : "c");
}

std::vector<uint8_t> PcmDevice::Recorded() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

size_t PcmDevice::RecordedFrames() const {
  std::lock_guard lock(mutex_);
  // The frame size comes from the open configuration, so this returns 0 once the client has
  // closed, although the recorded bytes are still there.
  if (!config_ || config_->frame_bytes() == 0) return 0;
  return recorded_.size() / config_->frame_bytes();
}

void PcmDevice::ClearRecorded() {
  std::lock_guard lock(mutex_);
  recorded_.clear();
}

void PcmDevice::SetRecording(bool on) {
  std::lock_guard lock(mutex_);
  recording_ = on;
}

bool PcmDevice::SaveWav(const std::string& host_path) const {
  std::lock_guard lock(mutex_);
  // The record keeps the layout it was written in after the client closed.
  OpenConfig config = recorded_config_.value_or(OpenConfig{});
  const uint32_t bytes_per_sample = BytesPerSample(config.format);
  const uint32_t block = config.channels * bytes_per_sample;
  std::string out = "RIFF";
  // The RIFF size counts what follows the field itself: 4 bytes for WAVE, 24 for the format chunk
  // and 8 for the data header make 36, plus the samples.
  PutLe(&out, static_cast<uint32_t>(36 + recorded_.size()), 4);
  out += "WAVEfmt ";
  PutLe(&out, 16, 4);
  // Format tag 3 is IEEE float and 1 is integer PCM.
  PutLe(&out, config.format == SampleFormat::kFloatLe ? 3 : 1, 2);
  PutLe(&out, config.channels, 2);
  PutLe(&out, config.rate, 4);
  // Bytes per second: 48000 Hz with two 16-bit channels has a block of 4 and gives 192000.
  PutLe(&out, config.rate * block, 4);
  PutLe(&out, block, 2);
  PutLe(&out, bytes_per_sample * 8, 2);
  out += "data";
  PutLe(&out, static_cast<uint32_t>(recorded_.size()), 4);
  out.append(recorded_.begin(), recorded_.end());
  return android::base::WriteStringToFile(out, host_path);
}

void PcmDevice::QueueCapture(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  capture_queue_.insert(capture_queue_.end(), bytes.begin(), bytes.end());
}

void PcmDevice::SetTone(double hz) {
  std::lock_guard lock(mutex_);
  tone_hz_ = hz;
}

void PcmDevice::SetPacing(Pacing pacing) {
  std::lock_guard lock(mutex_);
  // The position is settled under the old pacing first. The start time is then set back to match
  // it: with hw_ at 24000 and 48000 Hz, the stream counts as started half a second ago, so a
  // change to real time does not make the position jump.
  UpdateHardwareLocked();
  pacing_ = pacing;
  start_ns_ = NowNs() - (config_ && config_->rate ? static_cast<int64_t>(hw_ * 1000000000ULL /
                                                                           config_->rate)
                                                   : 0);
}

void PcmDevice::Advance(unsigned frames) {
  std::lock_guard lock(mutex_);
  if (!config_ || !running_) return;
  uint64_t target = hw_ + frames;
  // Playback through Write() cannot run past the data: with appl_ at 480 and hw_ at 240,
  // Advance(480) stops at 480. Capture and MMAP streams move by the full amount.
  if (description_.playback && !config_->mmap) target = std::min(target, appl_);
  MoveHardwareLocked(target);
}

void PcmDevice::FailNext(Op op, int error) {
  std::lock_guard lock(mutex_);
  failures_.emplace_back(op, error);
}

void PcmDevice::SetAvailable(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

bool PcmDevice::IsOpen() const {
  std::lock_guard lock(mutex_);
  return config_.has_value();
}

bool PcmDevice::IsRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

int PcmDevice::OpenCount() const {
  std::lock_guard lock(mutex_);
  return open_count_;
}

std::optional<PcmDevice::OpenConfig> PcmDevice::open_config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

uint64_t PcmDevice::HardwareFrames() const {
  std::lock_guard lock(mutex_);
  return hw_;
}

int PcmDevice::TakeFailureLocked(Op op) {
  auto it = std::find_if(failures_.begin(), failures_.end(),
                         [op](const auto& f) { return f.first == op; });
  if (it == failures_.end()) return 0;
  int error = it->second;
  failures_.erase(it);
  return -std::abs(error);
}

int PcmDevice::Open(const OpenConfig& config) {
  std::lock_guard lock(mutex_);
  // A device that is unavailable or already open is refused before a queued failure is taken, so
  // that failure waits for the next attempt.
  if (!available_) return -ENODEV;
  if (config_) return -EBUSY;
  if (int error = TakeFailureLocked(Op::kOpen)) return error;
  const Description& d = description_;
  // Zero counts or rate are refused as the kernel refuses them, whatever
  // the description's ranges say: no stream runs on an empty buffer.
  if (config.channels == 0 || config.rate == 0 || config.period_size == 0 ||
      config.period_count == 0 ||
      std::find(d.formats.begin(), d.formats.end(), config.format) == d.formats.end() ||
      config.channels < d.channels_min || config.channels > d.channels_max ||
      config.rate < d.rate_min || config.rate > d.rate_max || config.period_count < d.periods_min ||
      config.period_count > d.periods_max || config.period_size < d.period_size_min ||
      config.period_size > d.period_size_max) {
    return -EINVAL;
  }
  if (config.mmap) {
    const size_t bytes = static_cast<size_t>(config.buffer_frames()) * config.frame_bytes();
    // The ring lives in an anonymous memory file, so it can be reached through the mapping as well
    // as through a descriptor, as MmapFd() offers.
    int fd = memfd_create(NodeName().c_str(), MFD_CLOEXEC);
    if (fd < 0) return -errno;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
      // The error is saved first because close() may overwrite errno.
      int error = -errno;
      close(fd);
      return error;
    }
    void* area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (area == MAP_FAILED) {
      int error = -errno;
      close(fd);
      return error;
    }
    // The members are set only once every step has worked, so a failed open leaves nothing behind
    // for Close() to release.
    mmap_fd_ = fd;
    mmap_area_ = area;
    mmap_bytes_ = bytes;
  }
  config_ = config;
  // This copy outlives Close() so that SaveWav() can still describe the bytes. The record itself
  // is not cleared by opening.
  recorded_config_ = config;
  ++open_count_;
  prepared_ = running_ = false;
  appl_ = hw_ = 0;
  // Zero marks that the hardware has not moved yet; GetHardwarePointer() tests for it.
  hw_time_ = {};
  return 0;
}

void PcmDevice::Close() {
  std::lock_guard lock(mutex_);
  // Pointers handed out by MmapArea() and the descriptor from MmapFd() end here, since the device
  // owns both. Calling Close() on a closed device does no harm.
  if (mmap_area_ != nullptr) munmap(mmap_area_, mmap_bytes_);
  if (mmap_fd_ >= 0) close(mmap_fd_);
  mmap_area_ = nullptr;
  mmap_fd_ = -1;
  mmap_bytes_ = 0;
  config_.reset();
  prepared_ = running_ = false;
  // Wakes a waiting Write(), which then finds no configuration and returns -EBADFD.
  moved_.notify_all();
}

int PcmDevice::Prepare() {
  std::lock_guard lock(mutex_);
  if (!config_) return -EBADFD;
  if (int error = TakeFailureLocked(Op::kPrepare)) return error;
  prepared_ = true;
  running_ = false;
  // Both counters restart at zero, so data written after this call is counted from the start of
  // the stream.
  appl_ = hw_ = 0;
  return 0;
}

int PcmDevice::Start() {
  std::lock_guard lock(mutex_);
  if (!config_) return -EBADFD;
  if (int error = TakeFailureLocked(Op::kStart)) return error;
  if (running_) return 0;
  // After Prepare(), frames may already have been written, so the counters are kept; without it
  // the stream begins again at zero.
  if (!prepared_) {
    appl_ = hw_ = 0;
  }
  StartRunningLocked();
  return 0;
}

// Sets the time origin from which real-time positions and frame deadlines are computed. Clearing
// prepared_ means that a write after a later Stop() starts counting from zero again.
void PcmDevice::StartRunningLocked() {
  prepared_ = false;
  running_ = true;
  start_ns_ = NowNs();
  hw_time_ = ToTimespec(start_ns_);
}

int PcmDevice::Stop() {
  std::lock_guard lock(mutex_);
  if (!config_) return -EBADFD;
  // Settles the position while the stream still runs; once running_ is false, the update does
  // nothing.
  UpdateHardwareLocked();
  running_ = false;
  prepared_ = false;
  moved_.notify_all();
  return 0;
}

// Gives free room for playback and unread frames for capture; the stream must be open. With a
// 960-frame buffer, appl_ at 1000 and hw_ at 400, 600 frames are queued and 360 are free. If the
// hardware has passed the client, as MMAP playback allows, the whole buffer counts as free.
uint64_t PcmDevice::AvailLocked() const {
  const uint64_t buffer = config_->buffer_frames();
  if (description_.playback) {
    uint64_t queued = appl_ > hw_ ? appl_ - hw_ : 0;
    return queued >= buffer ? 0 : buffer - queued;
  }
  return hw_ > appl_ ? hw_ - appl_ : 0;
}

timespec PcmDevice::TimestampLocked() const {
  // In manual pacing time follows the frames and not the clock: 480 frames at 48000 Hz are
  // reported 10 ms after the start, however long the test really took.
  if (pacing_ == Pacing::kManual && config_ && config_->rate != 0) {
    return ToTimespec(start_ns_ + static_cast<int64_t>(hw_ * 1000000000ULL / config_->rate));
  }
  return ToTimespec(NowNs());
}

int64_t PcmDevice::FrameTimeLocked(uint64_t hw_frames) const {
  const uint64_t rate = std::max(1u, config_->rate);
  // Rounds up so that a thread waking at this time finds the frame done. At 44100 Hz frame 1 falls
  // at 22675.7 ns; waking at 22675 would still compute position 0, while 22676 gives 1.
  return start_ns_ + static_cast<int64_t>((hw_frames * 1000000000ULL + rate - 1) / rate);
}

// Moves the hardware to an absolute frame position and never backwards. In an MMAP stream it
// handles every frame it passes; otherwise Write() and Read() transfer the data and only the
// counter moves.
void PcmDevice::MoveHardwareLocked(uint64_t target) {
  if (target > hw_ && config_->mmap && mmap_area_ != nullptr) {
    const unsigned frame_bytes = config_->frame_bytes();
    const uint64_t buffer = config_->buffer_frames();
    auto* area = static_cast<uint8_t*>(mmap_area_);
    for (uint64_t f = hw_; f < target; ++f) {
      // The counter keeps growing, and the remainder finds the place in the ring: frame 1000 of a
      // 960-frame buffer is slot 40.
      uint8_t* frame = area + (f % buffer) * frame_bytes;
      if (description_.playback) {
        // Playback data is taken when the hardware reaches it, so the record holds what the ring
        // contained at that moment.
        if (recording_) recorded_.insert(recorded_.end(), frame, frame + frame_bytes);
      } else {
        FillCaptureLocked(frame, frame_bytes);
      }
    }
  }
  if (target > hw_) hw_ = target;
  hw_time_ = TimestampLocked();
  moved_.notify_all();
}

void PcmDevice::UpdateHardwareLocked() {
  if (!config_ || !running_) return;
  const bool mmap_stream = config_->mmap;
  if (pacing_ == Pacing::kManual) return;
  if (pacing_ == Pacing::kImmediate && !mmap_stream) {
    // Whatever has been written counts as played at once. Capture does not move here; Read()
    // advances it by the amount it needs.
    if (description_.playback) MoveHardwareLocked(appl_);
    return;
  }
  // Real time (and MMAP streams in immediate pacing): frames elapsed since start.
  const int64_t now = NowNs();
  // Elapsed time in whole frames: 10 ms at 48000 Hz gives 480.
  uint64_t target = static_cast<uint64_t>(now - start_ns_) * config_->rate / 1000000000ULL;
  if (description_.playback && !mmap_stream && target > appl_) {
    // Underrun: the hardware waits for data and runs on from here.
    target = appl_;
    // Without moving the start, the time spent waiting would swallow the next data at once. With
    // 480 frames written at 48000 Hz and 30 ms elapsed, the target of 1440 is cut to 480 and the
    // start is set to 10 ms ago.
    start_ns_ = now - static_cast<int64_t>(appl_ * 1000000000ULL / config_->rate);
  }
  MoveHardwareLocked(target);
  // Replaces the time set by the move with the instant the position was computed from, so the two
  // belong together.
  hw_time_ = ToTimespec(now);
}

void PcmDevice::FillCaptureLocked(uint8_t* out, size_t bytes) {
  // Queued bytes are delivered first; what is left of the request gets the tone, or silence if no
  // tone is set.
  size_t from_queue = std::min(bytes, capture_queue_.size());
  std::copy_n(capture_queue_.begin(), from_queue, out);
  capture_queue_.erase(capture_queue_.begin(), capture_queue_.begin() + from_queue);
  out += from_queue;
  bytes -= from_queue;
  if (bytes == 0) return;
  const unsigned frame_bytes = config_->frame_bytes();
  const int sample_bytes = BytesPerSample(config_->format);
  if (tone_hz_ <= 0 || frame_bytes == 0) {
    memset(out, 0, bytes);
    return;
  }
  size_t frames = bytes / frame_bytes;
  // The tone counter carries on from call to call, so the wave has no jump between two reads.
  for (size_t f = 0; f < frames; ++f, ++tone_frame_) {
    // Half of full scale. At 48000 Hz a 1000 Hz tone takes 48 frames per cycle and peaks at 0.5 on
    // frame 12.
    double value = 0.5 * std::sin(2 * kPi * tone_hz_ * static_cast<double>(tone_frame_) /
                                  config_->rate);
    for (unsigned c = 0; c < config_->channels; ++c) {
      PutSample(value, config_->format, out + f * frame_bytes + c * sample_bytes);
    }
  }
  // If the queue ended in the middle of a frame, the bytes that do not make a whole frame are
  // zeroed.
  memset(out + frames * frame_bytes, 0, bytes - frames * frame_bytes);
}

int PcmDevice::Write(const void* data, unsigned frames) {
  std::unique_lock lock(mutex_);
  if (!config_) return -EBADFD;
  if (!description_.playback) return -EINVAL;
  if (int error = TakeFailureLocked(Op::kWrite)) return error;
  // A stopped stream is prepared implicitly, so a client can write again after Stop() without
  // calling Prepare().
  if (!prepared_ && !running_) {
    prepared_ = true;
    appl_ = hw_ = 0;
  }
  const unsigned frame_bytes = config_->frame_bytes();
  const auto* bytes = static_cast<const uint8_t*>(data);
  unsigned done = 0;
  while (done < frames) {
    // Waiting drops the lock, so the stream may have been closed in the meantime.
    if (!config_) return -EBADFD;
    UpdateHardwareLocked();
    uint64_t room = AvailLocked();
    if (room == 0) {
      if (!running_) {
        // A full buffer starts the stream.
        StartRunningLocked();
        continue;
      }
      if (pacing_ == Pacing::kRealTime) {
        // Until the hardware has made room for a period (or what is left):
        // an absolute deadline, so late wake-ups do not add up.
        const uint64_t want = std::min<uint64_t>(frames - done, std::max(1u, config_->period_size));
        // With a 960-frame buffer, appl_ at 960 and 240 frames wanted, the wait lasts until the
        // hardware reaches frame 240. The subtraction cannot go below zero, since a full buffer
        // means appl_ is at least one buffer ahead of hw_.
        moved_.wait_until(lock, SteadyAt(FrameTimeLocked(appl_ + want - config_->buffer_frames())));
      } else if (moved_.wait_for(lock, std::chrono::seconds(1)) == std::cv_status::timeout) {
        // Outside real-time pacing, a second without a signal ends the call so that it does not
        // hang. Frames already taken are reported as a short write; the error is returned only if
        // there were none.
        return done > 0 ? static_cast<int>(done) : -ETIMEDOUT;
      }
      continue;
    }
    unsigned chunk = static_cast<unsigned>(std::min<uint64_t>(room, frames - done));
    const uint8_t* from = bytes + static_cast<size_t>(done) * frame_bytes;
    if (recording_) {
      recorded_.insert(recorded_.end(), from, from + static_cast<size_t>(chunk) * frame_bytes);
    }
    appl_ += chunk;
    done += chunk;
  }
  // The first write starts the stream even if the buffer is not full.
  if (!running_) StartRunningLocked();
  UpdateHardwareLocked();
  // The link does not keep the sink alive; if it is gone, the pointer is null and nothing is
  // forwarded.
  std::shared_ptr<PcmDevice> sink = forward_.lock();
  const OpenConfig from = *config_;
  // The calls on the sink lock its own mutex and may block. Unlocking first leaves this device
  // usable meanwhile and avoids holding both mutexes at once.
  lock.unlock();
  if (sink != nullptr && done > 0) {
    const std::optional<OpenConfig> to = sink->open_config();
    // There is no rate conversion, so the data is forwarded only to an open, running sink of the
    // same rate. Otherwise it is dropped and the write still succeeds.
    if (to.has_value() && to->rate == from.rate && sink->IsRunning()) {
      // The DSP converts to the sink's format; extra channels repeat the last.
      std::vector<uint8_t> converted(static_cast<size_t>(done) * to->frame_bytes());
      const int from_bytes = BytesPerSample(from.format), to_bytes = BytesPerSample(to->format);
      for (unsigned f = 0; f < done; ++f) {
        for (unsigned c = 0; c < to->channels; ++c) {
          // From mono to stereo, both sink channels read source channel 0. Source channels beyond
          // those of the sink are left out.
          const unsigned source = std::min(c, from.channels - 1);
          const double value = GetSample(
              from.format, bytes + static_cast<size_t>(f) * from.frame_bytes() + source * from_bytes);
          PutSample(value, to->format,
                    converted.data() + static_cast<size_t>(f) * to->frame_bytes() + c * to_bytes);
        }
      }
      // The result is not passed on, but a sink with a full buffer can delay the caller here.
      sink->Write(converted.data(), done);
    }
  }
  return static_cast<int>(done);
}

void PcmDevice::ForwardTo(std::shared_ptr<PcmDevice> sink) {
  std::lock_guard lock(mutex_);
  forward_ = sink;
}

int PcmDevice::Read(void* data, unsigned frames) {
  std::unique_lock lock(mutex_);
  if (!config_) return -EBADFD;
  if (description_.playback) return -EINVAL;
  if (int error = TakeFailureLocked(Op::kRead)) return error;
  if (!running_) {
    // Counters set by Prepare() are kept; otherwise a stopped stream starts again at zero.
    if (!prepared_) appl_ = hw_ = 0;
    StartRunningLocked();
  }
  // A read waits for the whole request and does not return short: it gives all the frames or an
  // error.
  while (AvailLocked() < frames) {
    if (!config_ || !running_) return -EBADFD;
    if (pacing_ == Pacing::kImmediate) {
      // Produces exactly the missing frames, so immediate reads do not depend on the clock.
      MoveHardwareLocked(appl_ + frames);
      break;
    }
    if (pacing_ == Pacing::kRealTime) {
      moved_.wait_until(lock, SteadyAt(FrameTimeLocked(appl_ + frames)));
      UpdateHardwareLocked();
    } else if (moved_.wait_for(lock, std::chrono::seconds(1)) == std::cv_status::timeout) {
      // In manual pacing Advance() must supply the frames from another thread or beforehand. On a
      // time-out appl_ stays put, so frames already available are not lost.
      return -ETIMEDOUT;
    }
  }
  FillCaptureLocked(static_cast<uint8_t*>(data), static_cast<size_t>(frames) * config_->frame_bytes());
  appl_ += frames;
  return static_cast<int>(frames);
}

int PcmDevice::GetTimestamp(unsigned* avail, timespec* tstamp) {
  std::lock_guard lock(mutex_);
  if (!config_) return -EBADFD;
  if (int error = TakeFailureLocked(Op::kTimestamp)) return error;
  // A stream that is not running has no timestamp here, while GetHardwarePointer() below also
  // answers when stopped.
  if (!running_) return -EPIPE;
  UpdateHardwareLocked();
  if (avail != nullptr) *avail = static_cast<unsigned>(AvailLocked());
  if (tstamp != nullptr) *tstamp = hw_time_;
  return 0;
}

// Frames between client and hardware: still to be played for playback, captured but unread for
// capture. Injected timestamp failures do not affect this call.
long PcmDevice::Delay() {
  std::lock_guard lock(mutex_);
  if (!config_) return -EBADFD;
  UpdateHardwareLocked();
  if (description_.playback) return appl_ > hw_ ? static_cast<long>(appl_ - hw_) : 0;
  return hw_ > appl_ ? static_cast<long>(hw_ - appl_) : 0;
}

void* PcmDevice::MmapArea() const {
  std::lock_guard lock(mutex_);
  // Null unless the stream was opened for MMAP; valid until Close().
  return mmap_area_;
}

int PcmDevice::MmapFd() const {
  std::lock_guard lock(mutex_);
  return mmap_fd_;
}

int PcmDevice::GetHardwarePointer(unsigned* hw_ptr, timespec* tstamp) {
  std::lock_guard lock(mutex_);
  if (!config_) return -EBADFD;
  if (int error = TakeFailureLocked(Op::kTimestamp)) return error;
  UpdateHardwareLocked();
  if (hw_ptr != nullptr) *hw_ptr = static_cast<unsigned>(hw_);
  // A zero time means that nothing has set it since the open, so a current one is computed.
  if (tstamp != nullptr) *tstamp = hw_time_.tv_sec == 0 && hw_time_.tv_nsec == 0 ? TimestampLocked()
                                                                                   : hw_time_;
  return 0;
}

int PcmDevice::MmapAvail() {
  std::lock_guard lock(mutex_);
  if (!config_) return -EBADFD;
  UpdateHardwareLocked();
  return static_cast<int>(AvailLocked());
}

int PcmDevice::MmapCommit(unsigned frames) {
  std::lock_guard lock(mutex_);
  if (!config_ || !config_->mmap) return -EBADFD;
  // Only the client position moves. The data itself is read or filled when the hardware passes the
  // frames, so for playback it must be in the ring before then.
  appl_ += frames;
  return static_cast<int>(frames);
}

unsigned PcmDevice::AppendPosition() const {
  std::lock_guard lock(mutex_);
  if (!config_ || config_->buffer_frames() == 0) return 0;
  // Where the client goes on in the ring: appl_ at 1000 with a 960-frame buffer gives 40.
  return static_cast<unsigned>(appl_ % config_->buffer_frames());
}

// ---------------------------------------------------------------- card

SoundCard::SoundCard(Description description) : description_(std::move(description)) {
  std::lock_guard lock(mutex_);
  for (const auto& control : description_.controls) {
    controls_.push_back(std::make_shared<MixerControl>(control));
  }
  for (const auto& pcm : description_.pcms) {
    pcms_.push_back(std::make_shared<PcmDevice>(description_.number, pcm));
  }
  for (const auto& compress : description_.compresses) {
    compresses_.push_back(std::make_shared<CompressDevice>(description_.number, compress));
  }
}

MixerControl& SoundCard::Control(std::string_view name) {
  MixerControl* control = FindControl(name);
  // A missing control ends the process with this message; callers that can do without the control
  // use FindControl(), which returns null.
  CHECK(control != nullptr) << "card " << number() << " has no control \"" << name << "\"";
  return *control;
}

MixerControl* SoundCard::FindControl(std::string_view name) {
  std::lock_guard lock(mutex_);
  for (const auto& control : controls_) {
    // The card keeps ownership. Controls are allocated one by one, so this pointer stays valid
    // when AddControl() makes the list grow.
    if (control->name() == name) return control.get();
  }
  return nullptr;
}

std::vector<std::shared_ptr<MixerControl>> SoundCard::Controls() const {
  std::lock_guard lock(mutex_);
  return controls_;
}

bool SoundCard::AddControl(MixerControl::Description description) {
  std::lock_guard lock(mutex_);
  for (const auto& control : controls_) {
    // Names are the lookup key, so a second control of the same name is refused and the existing
    // one stays.
    if (control->name() == description.name) return false;
  }
  controls_.push_back(std::make_shared<MixerControl>(std::move(description)));
  return true;
}

PcmDevice& SoundCard::Pcm(int device, bool playback) {
  PcmDevice* pcm = FindPcm(device, playback);
  CHECK(pcm != nullptr) << "card " << number() << " has no " << (playback ? "playback" : "capture")
                        << " device " << device;
  return *pcm;
}

PcmDevice* SoundCard::FindPcm(int device, bool playback) {
  // The temporary shared pointer goes away at once; the object lives on through the reference in
  // the card's list.
  return SharedPcm(device, playback).get();
}

std::shared_ptr<PcmDevice> SoundCard::SharedPcm(int device, bool playback) {
  for (const auto& pcm : pcms_) {
    // The direction is part of the key, because one device number can exist for playback and for
    // capture.
    if (pcm->device() == device && pcm->playback() == playback) return pcm;
  }
  return nullptr;
}

CompressDevice& SoundCard::Compress(int device) {
  // Like Pcm(), this ends the process if the device is missing; SharedCompress() returns null and
  // gives the caller a share in the ownership.
  CompressDevice* compress = SharedCompress(device).get();
  CHECK(compress != nullptr) << "card " << number() << " has no compress device " << device;
  return *compress;
}

std::shared_ptr<CompressDevice> SoundCard::SharedCompress(int device) {
  for (const auto& compress : compresses_) {
    if (compress->device() == device) return compress;
  }
  return nullptr;
}

}  // namespace platform::sim
