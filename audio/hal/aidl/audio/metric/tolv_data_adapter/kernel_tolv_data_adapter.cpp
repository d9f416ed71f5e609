// Packs each metric into one fixed-size unit and hands it to the kernel device with a single
// ioctl. The public write methods fill a unit, or have SetSpeakerUnitData fill it from a speaker
// list, and pass it to WriteBufferToService, the one place that issues the ioctl. The descriptor
// is opened in the constructor and guarded by the mutex until the destructor closes it. Failures
// are logged by the caller of WriteBufferToService and returned as false, with no retry.
#define LOG_TAG "AHal::AudioMetric::KernelTolvDataAdapter"

#include "audio/hal/aidl/audio/metric/tolv_data_adapter/kernel_tolv_data_adapter.h"

#include <android-base/logging.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/paths/path_resolver.h"
#include "platform/sim/vorl/vorl_uapi.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric::tolvdataadapter {

namespace {
constexpr char kDevicePath[] = "/dev/vorl";
// Keeps the request number in the class header equal to the one in the device's own header; a
// mismatch stops the build.
static_assert(KernelTolvDataAdapter::kWriteRequest == VORL_IOCX_WRITE);
}  // namespace

KernelTolvDataAdapter::KernelTolvDataAdapter() {
  std::lock_guard lock(mutex_);
  // The open is tried only here, so a device that appears later is not picked up by this object.
  // O_CLOEXEC keeps the descriptor out of programs started with exec.
  fd_ = platform::OpenPath(kDevicePath, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    LOG(ERROR) << "KernelTolvDataAdapter" << ": failed to open " << kDevicePath;
    fd_ = -1;
  }
}

KernelTolvDataAdapter::~KernelTolvDataAdapter() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) close(fd_);
}

// Holds the mutex across the ioctl, so units from different threads go out one at a time. The
// ioctl gets a local copy because the caller's unit is const.
bool KernelTolvDataAdapter::WriteBufferToService(const Unit& unit) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return false;
  Unit copy = unit;
  return platform::vorl::Ioctl(fd_, kWriteRequest, &copy) >= 0;
}

// Places each value at the data word numbered by its speaker: {0, 11}, {2, 22} gives 11, 0, 22 and
// then zeros. For a repeated index the last value wins, and an empty list yields an all-zero unit
// that is still written.
KernelTolvDataAdapter::Unit KernelTolvDataAdapter::SetSpeakerUnitData(
    OpCode op_code, const std::vector<SpeakerHealth::Unit>& units) {
  Unit unit;
  unit.op_code = static_cast<uint32_t>(op_code);
  for (const auto& speaker : units) {
    // The index is used directly as an array subscript, so this check keeps the write within
    // data[8]. A bad entry is skipped and the rest of the list still goes out.
    if (speaker.index < 0 || speaker.index >= 8) {
      LOG(ERROR) << "SetSpeakerUnitData" << ": invalid speaker unit index "
                 << speaker.index;
      continue;
    }
    unit.data[speaker.index] = speaker.value;
  }
  return unit;
}

// The caller passes its own __func__ as operation, since __func__ used here would log this
// helper's name instead.
bool KernelTolvDataAdapter::WriteSpeakerUnits(OpCode op_code,
                                              const std::vector<SpeakerHealth::Unit>& units,
                                              const char* operation, const char* failure) {
  if (WriteBufferToService(SetSpeakerUnitData(op_code, units))) return true;
  LOG(ERROR) << operation << failure;
  return false;
}

bool KernelTolvDataAdapter::WriteVendorSpeakerStatsImpedance(
    const std::vector<SpeakerHealth::Unit>& units) {
  return WriteSpeakerUnits(OpCode::kSpeakerImpedance, units, __func__,
                           ": failed to write speaker impedance.");
}

bool KernelTolvDataAdapter::WriteVendorSpeakerStatsTemperature(
    const std::vector<SpeakerHealth::Unit>& units) {
  return WriteSpeakerUnits(OpCode::kSpeakerTemperature, units, __func__,
                           ": failed to write speaker temperature.");
}

bool KernelTolvDataAdapter::WriteVendorSpeakerStatsHeartbeats(
    const std::vector<SpeakerHealth::Unit>& units) {
  return WriteSpeakerUnits(OpCode::kSpeakerHeartbeats, units, __func__,
                           ": failed to write speaker heartbeat.");
}

bool KernelTolvDataAdapter::WriteVendorSpeakerStatsExcursion(
    const std::vector<SpeakerHealth::Unit>& units) {
  return WriteSpeakerUnits(OpCode::kSpeakerExcursion, units, __func__,
                           ": failed to write speaker excursion.");
}

bool KernelTolvDataAdapter::WriteVendorAudioOffloadedEffectStatsDuration(int64_t uuid_msb,
                                                                         int64_t uuid_lsb,
                                                                         int32_t active_seconds) {
  Unit unit;
  unit.op_code = static_cast<uint32_t>(OpCode::kOffloadedEffectDuration);
  // The casts to unsigned make the right shift fill with zeros and the mask work on plain bits.
  // The low word goes first, so a value of -2 is stored as -2, -1.
  unit.data[0] = static_cast<int32_t>(static_cast<uint64_t>(uuid_msb) & 0xffffffffu);
  unit.data[1] = static_cast<int32_t>(static_cast<uint64_t>(uuid_msb) >> 32);
  unit.data[2] = static_cast<int32_t>(static_cast<uint64_t>(uuid_lsb) & 0xffffffffu);
  unit.data[3] = static_cast<int32_t>(static_cast<uint64_t>(uuid_lsb) >> 32);
  unit.data[4] = active_seconds;
  if (WriteBufferToService(unit)) return true;
  LOG(WARNING) << __func__ << ": failed to write offload effects stats.";
  return false;
}

bool KernelTolvDataAdapter::WriteVendorAudioThirdPartyEffectStats(
    VendorAudioThirdPartyEffectStats::InstanceId instance, int32_t range_index, int32_t duration) {
  // Nothing to report counts as success, and the device is not touched, so this returns true even
  // when it could not be opened.
  if (duration < 1) return true;
  Unit unit;
  unit.op_code = static_cast<uint32_t>(OpCode::kThirdPartyEffectStats);
  unit.data[0] = instance;
  unit.data[1] = range_index;
  unit.data[2] = duration;
  if (WriteBufferToService(unit)) return true;
  LOG(ERROR) << __func__ << ": failed to write third party effect stats.";
  return false;
}

bool KernelTolvDataAdapter::WriteAdaptedInfo(const AdaptedInfoAtom& info) {
  // Either a count or a duration of at least 1 is enough to write the record; an unknown feature
  // is skipped whatever its numbers.
  if (info.feature == AdaptedInfoAtom::kUnknown ||
      (info.active_count < 1 && info.active_duration_ms < 1)) {
    return true;
  }
  Unit unit;
  unit.op_code = static_cast<uint32_t>(OpCode::kAdaptedInfo);
  unit.data[0] = info.feature;
  unit.data[1] = info.active_count;
  unit.data[2] = info.active_duration_ms;
  if (WriteBufferToService(unit)) return true;
  LOG(ERROR) << __func__ << ": failed to write adapted info.";
  return false;
}

bool KernelTolvDataAdapter::WriteSpeakerVersion(int32_t version) {
  Unit unit;
  unit.op_code = static_cast<uint32_t>(OpCode::kSpeakerVersion);
  // The other units leave param at its default of 0; the version unit carries -1 there.
  unit.param = -1;
  unit.data[0] = version;
  if (WriteBufferToService(unit)) return true;
  LOG(ERROR) << __func__ << ": failed to write data.";
  return false;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::tolvdataadapter
