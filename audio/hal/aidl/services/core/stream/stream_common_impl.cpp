// Implements the operations shared by streams: closing, effects, MMAP buffers, recorder control,
// logging and dumps. Binder calls enter through StreamCommon, which keeps the owner alive and
// forwards to StreamCommonImpl; router-side notifications go on to the workers. closed_ is the
// quick unlocked test, while mutex_ guards stream_ and session_holder_, which close() resets.
// Methods that use those two therefore look at stream_ again once they hold the lock. close()
// takes effect once, and the destructor calls it if nobody else did.
#define LOG_TAG "ASvc::StreamCommonImpl"

#include "audio/hal/aidl/services/core/stream/stream_common_impl.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <android-base/strings.h>
#include <android/binder_ibinder_platform.h>
#include <sched.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

constexpr int32_t kStreamCommonPriority = -16;

}  // namespace

// Members are initialised in declaration order, so name_ and port_config_id_ must be declared
// ahead of stream_, which moves the pointer away. The null tests there keep a null stream from
// being dereferenced before the CHECK in the body reports it. Every channel volume starts at 1.0.
StreamCommonImpl::StreamCommonImpl(std::unique_ptr<Workers> workers,
                                   std::unique_ptr<audio::Stream> stream,
                                   std::unique_ptr<audio::UseCase::SessionHolder> session_holder,
                                   StreamManagerInterface& stream_manager,
                                   RoutingInvalidation& routing, size_t channel_count)
    : name_(stream ? std::string(stream->name()) : std::string()),
      port_config_id_(stream ? stream->port_config_id() : 0),
      stream_(std::move(stream)),
      session_holder_(std::move(session_holder)),
      stream_manager_(stream_manager),
      routing_(routing),
      workers_(std::move(workers)),
      channel_volumes_(channel_count, 1.0f) {
  CHECK(stream_ != nullptr);
  CHECK(workers_ != nullptr);
}

StreamCommonImpl::~StreamCommonImpl() {
  if (!closed_) {
    LOG(WARNING) << __func__ << ": stream is not closed, but the pointer is released";
    close();
  }
}

std::string StreamCommonImpl::Prefix(const char* operation) const {
  return std::string(operation) + " (" + name_ + ") : ";
}

ndk::ScopedAStatus StreamCommonImpl::ClosedError(const char* operation) {
  LOG(ERROR) << Prefix(operation) << "stream has been closed";
  return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
}

ndk::ScopedAStatus StreamCommonImpl::close() {
  {
    // A separate short lock, because the attempt is logged before it is known whether this call is
    // the one that closes.
    std::lock_guard lock(mutex_);
    if (stream_) stream_->logger().LogOperation("close");
  }
  // The exchange lets exactly one caller through; a concurrent or repeated close gets the
  // illegal-state error.
  if (closed_.exchange(true)) return ClosedError(__func__);
  std::lock_guard lock(mutex_);
  // The history is written first, while the workers are still running and stream_ still exists to
  // be described.
  stream_manager_.LogStreamHistory("\n" + ToYamlMapping(true).ToString());
  LOG(INFO) << Prefix(__func__) << "closing " << name_ << ", on " << port_config_id_;
  // Workers stop before stream_ is destroyed, since the periodic worker holds a reference to it.
  // mutex_ is held throughout, so a worker that waited for mutex_ while being stopped would
  // deadlock.
  workers_->StopAllWorkers();
  stream_manager_.RemoveStream(static_cast<ManagedStream*>(this));
  stream_.reset();
  session_holder_.reset();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus StreamCommonImpl::prepareToClose() {
  if (closed_) return ClosedError(__func__);
  LOG(INFO) << Prefix(__func__);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus StreamCommonImpl::updateHwAvSyncId(int32_t) {
  if (closed_) return ClosedError(__func__);
  return ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
}

ndk::ScopedAStatus StreamCommonImpl::getVendorParameters(const std::vector<std::string>& ids,
                                                         std::vector<VendorParameter>*) {
  if (closed_) return ClosedError(__func__);
  LOG(INFO) << Prefix(__func__) << "ids = " << android::base::Join(ids, ",");
  return ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
}

ndk::ScopedAStatus StreamCommonImpl::setVendorParameters(
    const std::vector<VendorParameter>& parameters, bool) {
  if (closed_) return ClosedError(__func__);
  LOG(INFO) << __func__ << ": parameter = " << ::aidl::audio_internal::ToString(parameters);
  return ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
}

// The casts make the fields unsigned as %x requires. Fields 1, 2, 3, 4 and node bytes 0 to 5 give
// 00000001-0002-0003-0004-000102030405. A node of any other length is printed as a list rather
// than indexed out of bounds.
std::string StreamCommonImpl::UuidToString(
    const ::aidl::android::media::audio::common::AudioUuid& uuid) {
  const auto time_low = static_cast<uint32_t>(uuid.timeLow);
  const auto time_mid = static_cast<uint32_t>(uuid.timeMid);
  const auto time_hi = static_cast<uint32_t>(uuid.timeHiAndVersion);
  const auto clock_seq = static_cast<uint32_t>(uuid.clockSeq);
  if (uuid.node.size() == 6) {
    return android::base::StringPrintf("%08x-%04x-%04x-%04x-%02x%02x%02x%02x%02x%02x", time_low,
                                       time_mid, time_hi, clock_seq, uuid.node[0], uuid.node[1],
                                       uuid.node[2], uuid.node[3], uuid.node[4], uuid.node[5]);
  }
  return android::base::StringPrintf("%08x-%04x-%04x-%04x-%s", time_low, time_mid, time_hi,
                                     clock_seq,
                                     ::aidl::audio_internal::ToString(uuid.node).c_str());
}

// Returns the log entry's number for LogResult, or 0 when the stream is already gone.
uint64_t StreamCommonImpl::LogOperation(
    std::string_view operation,
    std::vector<utils::interactionlogger::StreamLogger::Argument> arguments) {
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return 0;
  return stream_->logger().LogOperation(operation, std::move(arguments));
}

// Adds the exception code to an entry made by LogOperation and passes the status through, so
// callers can return it directly. Entry 0 and successful results leave the log alone.
ndk::ScopedAStatus StreamCommonImpl::LogResult(uint64_t entry, ndk::ScopedAStatus status) {
  if (entry != 0 && !status.isOk()) {
    std::lock_guard lock(mutex_);
    if (stream_ != nullptr) stream_->logger().SetExceptionCode(entry, status.getExceptionCode());
  }
  return status;
}

ndk::ScopedAStatus StreamCommonImpl::SetActiveTrackCount(const char* operation, size_t count) {
  if (closed_) return ClosedError(operation);
  std::lock_guard lock(mutex_);
  // close() may have run between the unlocked test and the lock, so stream_ is checked again here.
  if (stream_ == nullptr) return ClosedError(operation);
  if (session_holder_ != nullptr) session_holder_->SetActiveTracks(static_cast<int32_t>(count));
  return ndk::ScopedAStatus::ok();
}

bool StreamCommonImpl::AreValidChannelVolumes(const std::vector<float>& volumes) const {
  // The count must match the channel count given at construction: for 2 channels, {0.5, 1.0}
  // passes and {0.5} doesn't.
  if (volumes.size() != channel_volumes_.size()) return false;
  // Written so that NaN fails as well.
  return std::all_of(volumes.begin(), volumes.end(),
                     [](float volume) { return volume >= 0.0f && volume <= 1.0f; });
}

ndk::ScopedAStatus StreamCommonImpl::addEffect(const std::shared_ptr<IEffect>& effect) {
  if (closed_) return ClosedError(__func__);
  return ChangeEffect(__func__, effect, true);
}

ndk::ScopedAStatus StreamCommonImpl::removeEffect(const std::shared_ptr<IEffect>& effect) {
  if (closed_) return ClosedError(__func__);
  return ChangeEffect(__func__, effect, false);
}

ndk::ScopedAStatus StreamCommonImpl::ChangeEffect(const char* operation,
                                                  const std::shared_ptr<IEffect>& effect,
                                                  bool add) {
  if (effect == nullptr) {
    LOG(ERROR) << Prefix(operation) << "nullptr";
    return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  ::aidl::android::hardware::audio::effect::Descriptor descriptor;
  // The effect is queried before mutex_ is taken, so a slow effect doesn't block the stream's
  // other operations.
  if (ndk::ScopedAStatus status = effect->getDescriptor(&descriptor); !status.isOk()) {
    LOG(ERROR) << Prefix(operation) << "failed to get the effect descriptor: "
               << status.getDescription();
    return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  const std::string uuid = UuidToString(descriptor.common.id.uuid);
  // LogOperation locks mutex_ itself and so has to come before the guard below.
  LogOperation(operation, {{"uuid", uuid}});

  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return ClosedError(operation);
  LOG(INFO) << Prefix(operation) << (add ? "add " : "remove ") << uuid;
  if (session_holder_ != nullptr) {
    if (add) {
      session_holder_->AddEffect(uuid);
    } else {
      session_holder_->RemoveEffect(uuid);
    }
  }
  // RouterInvalidation locks the router's mutex here while mutex_ is held, which fixes the order:
  // stream first, router second. Code running under the router's mutex must not wait for mutex_.
  routing_.InvalidateRouting();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus StreamCommonImpl::createMmapBuffer(MmapBufferDescriptor* result) {
  if (closed_) return ClosedError(__func__);
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return ClosedError(__func__);
  if (stream_->mmap_interface() == nullptr) {
    LOG(ERROR) << Prefix(__func__) << "is not an MMAP stream";
    return ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
  // The clone fails when the stream has a data queue or the descriptor can't be duplicated; both
  // cases, like a null result, are answered with illegal state.
  if (result == nullptr || !workers_->queues().CloneMmapBufferDescriptor(*result)) {
    return ClosedError(__func__);
  }
  return ndk::ScopedAStatus::ok();
}

void StreamCommonImpl::SetStreamCommon(std::shared_ptr<StreamCommon> stream_common) {
  CHECK(stream_common != nullptr);
  ndk::SpAIBinder binder = stream_common->asBinder();
  // Under SCHED_OTHER the priority is a nice value, so calls are handled at nice -16 or better.
  // The second setting lets the handling thread inherit a caller's real-time policy.
  AIBinder_setMinSchedulerPolicy(binder.get(), SCHED_OTHER, kStreamCommonPriority);
  AIBinder_setInheritRt(binder.get(), true);
  stream_common_ = std::move(stream_common);
  // The interface object refers to its binder only weakly. Without this strong reference the
  // binder could be destroyed and created again without the settings above.
  stream_common_binder_ = std::move(binder);
}

// Like the other notifications below, this reads closed_ without taking mutex_. workers_ is not
// reset by close(), so the pointer stays valid even if a close overlaps. The error status is built
// only for its log line.
void StreamCommonImpl::SetIsRouting(bool routing) {
  if (closed_) {
    ClosedError(__func__);
    return;
  }
  if (auto* worker = workers_->command_worker()) worker->SetIsRouting(routing);
}

void StreamCommonImpl::ResetStartRetryCounter() {
  if (closed_) {
    ClosedError(__func__);
    return;
  }
  if (auto* worker = workers_->command_worker()) worker->ResetStartRetryCounter();
}

void StreamCommonImpl::SetSubsystemOnline(bool online) {
  if (closed_) {
    ClosedError(__func__);
    return;
  }
  auto* worker = workers_->command_worker();
  if (worker == nullptr) return;
  // The counter is reset before the online flag is set, so a worker that sees the subsystem online
  // doesn't meet the old count.
  if (online) worker->ResetStartRetryCounter();
  worker->SetIsSubsystemOnline(online);
}

void StreamCommonImpl::SetLinkedConfigIds(const std::vector<int32_t>& ids) {
  if (closed_) {
    ClosedError(__func__);
    return;
  }
  workers_->SetLinkedConfigIds(ids);
}

void StreamCommonImpl::StartRecorder() {
  if (closed_) {
    ClosedError(__func__);
    return;
  }
  workers_->StartRecorder();
}

void StreamCommonImpl::StopRecorder() {
  if (closed_) {
    ClosedError(__func__);
    return;
  }
  workers_->StopRecorder();
}

void StreamCommonImpl::ClearRecorder() {
  if (closed_) {
    ClosedError(__func__);
    return;
  }
  workers_->SetRecorder(nullptr);
}

void StreamCommonImpl::SetRecorder(std::unique_ptr<utils::PcmRecorder> recorder) {
  if (closed_) {
    ClosedError(__func__);
    return;
  }
  workers_->SetRecorder(std::move(recorder));
}

ndk::ScopedAStatus StreamCommonImpl::ValidateAudioTrackAttributeTags(
    const std::vector<std::string>& tags) {
  // Compiled once, on first use. regex_match has to cover the whole tag: "VX_ABC_MODE" passes,
  // "VX_AB_MODE" fails because the middle part needs three characters, and lower case fails too.
  // An empty list is accepted.
  static const std::regex kPattern("VX_[A-Z0-9]{3,}_[_A-Z0-9]+");
  for (const auto& tag : tags) {
    if (!std::regex_match(tag, kPattern)) {
      LOG(ERROR) << __func__ << ": AudioTrack attribute tag " << tag << " is invalid.";
      return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
    }
  }
  return ndk::ScopedAStatus::ok();
}

// Callers hold mutex_, because stream_ is read here. After close() the "Stream" entry is left out.
utils::YamlMapping StreamCommonImpl::ToYamlMapping(bool full) {
  utils::YamlMapping mapping;
  mapping.Put("Name", name_);
  mapping.Put("Workers", utils::Yaml{workers_->ToYaml()});
  if (stream_) mapping.Put("Stream", utils::Yaml{stream_->ToYaml(full)});
  return mapping;
}

std::string StreamCommonImpl::ToYaml(bool full) {
  std::lock_guard lock(mutex_);
  return ToYamlMapping(full).ToString();
}

void StreamCommonImpl::Dump(const utils::dumpsys::DumpsysInfo& info) {
  if (closed_) {
    utils::dumpsys::Dumpsys(info, LOG_TAG) << "Stream has been closed.";
    return;
  }
  // The text is built under the lock and printed after it is released, so slow output doesn't hold
  // up the stream. It goes out line by line, without the empty ones.
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = ToYamlMapping(false).ToString();
  }
  utils::dumpsys::Dumpsys(info, LOG_TAG) << "=== YAML START (" << name_ << ") ===";
  for (const auto& line : android::base::Split(text, "\n")) {
    if (!line.empty()) utils::dumpsys::Dumpsys(info, LOG_TAG) << line;
  }
  utils::dumpsys::Dumpsys(info, LOG_TAG) << "=== YAML END (" << name_ << ") ===";
}

// The local owner keeps the object behind impl_ alive until the call returns, even if the last
// other reference is dropped meanwhile. Once the owner is gone, a client still holding the binder
// gets illegal state. Every path returns, so the methods need no statement after it.
#define FORWARD(call)                                                           \
  do {                                                                          \
    auto owner = owner_.lock();                                                 \
    if (owner == nullptr) {                                                     \
      return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);           \
    }                                                                           \
    return impl_->call;                                                         \
  } while (false)

ndk::ScopedAStatus StreamCommon::close() { FORWARD(close()); }
ndk::ScopedAStatus StreamCommon::prepareToClose() { FORWARD(prepareToClose()); }
ndk::ScopedAStatus StreamCommon::updateHwAvSyncId(int32_t id) { FORWARD(updateHwAvSyncId(id)); }
ndk::ScopedAStatus StreamCommon::getVendorParameters(
    const std::vector<std::string>& ids, std::vector<StreamCommonImpl::VendorParameter>* result) {
  FORWARD(getVendorParameters(ids, result));
}
ndk::ScopedAStatus StreamCommon::setVendorParameters(
    const std::vector<StreamCommonImpl::VendorParameter>& parameters, bool async) {
  FORWARD(setVendorParameters(parameters, async));
}
ndk::ScopedAStatus StreamCommon::addEffect(
    const std::shared_ptr<StreamCommonImpl::IEffect>& effect) {
  FORWARD(addEffect(effect));
}
ndk::ScopedAStatus StreamCommon::removeEffect(
    const std::shared_ptr<StreamCommonImpl::IEffect>& effect) {
  FORWARD(removeEffect(effect));
}
ndk::ScopedAStatus StreamCommon::createMmapBuffer(StreamCommonImpl::MmapBufferDescriptor* result) {
  FORWARD(createMmapBuffer(result));
}

#undef FORWARD

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
