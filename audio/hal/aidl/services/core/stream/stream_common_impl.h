#pragma once

#include <aidl/android/hardware/audio/core/BnStreamCommon.h>
#include <aidl/android/hardware/audio/core/MmapBufferDescriptor.h>
#include <aidl/android/hardware/audio/core/VendorParameter.h>
#include <aidl/android/hardware/audio/effect/IEffect.h>
#include <aidl/android/media/audio/common/AudioUuid.h>
#include <android-base/thread_annotations.h>
#include <android/binder_auto_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/stream/stream.h"
#include "audio/hal/aidl/audio/usecase/use_case.h"
#include "audio/hal/aidl/services/core/stream/managed_stream.h"
#include "audio/hal/aidl/services/core/stream/route_activation.h"
#include "audio/hal/aidl/services/core/stream/stream_manager_interface.h"
#include "audio/hal/aidl/services/core/stream/workers.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"
#include "audio/hal/aidl/utils/streamlogger/stream_logger.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

class StreamCommon;

// The part of an open stream shared by capture and playback: owns the driver
// stream, the use-case session and the worker set, and serves IStreamCommon.
//
// close() runs once: the history goes to the stream manager while the stream
// still exists, the workers stop before the stream they use is destroyed, and
// the manager forgets the stream before its session is released. Every later
// binder operation answers illegal state. The stream manager must outlive the
// object. Binder operations are serialised by the stream mutex; the
// ManagedStream controls come from the manager's threads without it and rely
// on the workers' own synchronisation.
class StreamCommonImpl : public ManagedStream {
 public:
  using VendorParameter = ::aidl::android::hardware::audio::core::VendorParameter;
  using MmapBufferDescriptor = ::aidl::android::hardware::audio::core::MmapBufferDescriptor;
  using IEffect = ::aidl::android::hardware::audio::effect::IEffect;

  // `session_holder` may be null (no use-case session). A channel count of 0
  // gives an empty volume list.
  StreamCommonImpl(std::unique_ptr<Workers> workers, std::unique_ptr<audio::Stream> stream,
                   std::unique_ptr<audio::UseCase::SessionHolder> session_holder,
                   StreamManagerInterface& stream_manager, RoutingInvalidation& routing,
                   size_t channel_count);
  ~StreamCommonImpl() override;
  StreamCommonImpl(const StreamCommonImpl&) = delete;
  StreamCommonImpl& operator=(const StreamCommonImpl&) = delete;

  virtual void Dump(const utils::dumpsys::DumpsysInfo& info);
  virtual ndk::ScopedAStatus close();
  virtual ndk::ScopedAStatus prepareToClose();
  virtual ndk::ScopedAStatus updateHwAvSyncId(int32_t id);
  virtual ndk::ScopedAStatus getVendorParameters(const std::vector<std::string>& ids,
                                                 std::vector<VendorParameter>* result);
  virtual ndk::ScopedAStatus setVendorParameters(const std::vector<VendorParameter>& parameters,
                                                 bool async);
  // Attaches or detaches the effect's implementation UUID on the stream's
  // session and rebuilds the routing (stream mutex, then the router's). A
  // null effect, or one that cannot describe itself, is an illegal argument.
  virtual ndk::ScopedAStatus addEffect(const std::shared_ptr<IEffect>& effect);
  virtual ndk::ScopedAStatus removeEffect(const std::shared_ptr<IEffect>& effect);
  // A new duplicate of the MMAP buffer each call; unsupported on other streams.
  virtual ndk::ScopedAStatus createMmapBuffer(MmapBufferDescriptor* result);

  // Keeps the binder object and a strong reference to it.
  void SetStreamCommon(std::shared_ptr<StreamCommon> stream_common);
  std::shared_ptr<StreamCommon> stream_common() const { return stream_common_; }

  // ManagedStream.
  const std::string& GetUseCaseName() const override { return name_; }
  int32_t GetPortConfigId() const override { return port_config_id_; }
  std::string ToYaml(bool full) override;
  void SetIsRouting(bool routing) override;
  void ResetStartRetryCounter() override;
  void SetSubsystemOnline(bool online) override;
  void SetLinkedConfigIds(const std::vector<int32_t>& ids) override;
  // The PCM recorder belongs to the burst command once the workers are
  // initialised; these act on it when there is one. They come from the
  // stream manager's threads without the stream mutex and are safe against
  // the bursts running on the command worker. A closed stream only logs.
  void StartRecorder() override;
  void StopRecorder() override;
  void ClearRecorder() override;
  // Replaces the burst command's recorder (null: none); the old one is
  // destroyed.
  void SetRecorder(std::unique_ptr<utils::PcmRecorder> recorder);

  // Called with the stream mutex held.
  virtual utils::YamlMapping ToYamlMapping(bool full);
  // Every tag must match "VX_[A-Z0-9]{3,}_[_A-Z0-9]+" as a whole.
  static ndk::ScopedAStatus ValidateAudioTrackAttributeTags(const std::vector<std::string>& tags);
  // Text of an effect implementation UUID: "8-4-4-4-12" lower-case hex, or
  // the node's list form when the node is not 6 bytes.
  static std::string UuidToString(const ::aidl::android::media::audio::common::AudioUuid& uuid);

  bool closed() const { return closed_; }
  const std::vector<float>& channel_volumes() const { return channel_volumes_; }

 protected:
  // Binder status for an operation refused on a closed stream, with the log.
  ndk::ScopedAStatus ClosedError(const char* operation);
  std::string Prefix(const char* operation) const;
  // An entry in the stream's interaction log; 0 (nothing logged) once the
  // stream is closed. Takes the stream mutex.
  uint64_t LogOperation(std::string_view operation,
                        std::vector<utils::interactionlogger::StreamLogger::Argument> arguments =
                            {});
  // Records a failed answer's exception code in the entry; returns the answer.
  ndk::ScopedAStatus LogResult(uint64_t entry, ndk::ScopedAStatus status);
  // Range check of hardware gains and volumes: one value per channel, each a
  // number in [0.0, 1.0].
  bool AreValidChannelVolumes(const std::vector<float>& volumes) const;
  // The session part of updateMetadata: refused on a closed stream, else
  // hands the track count to the session (when there is one). Takes the
  // stream mutex.
  ndk::ScopedAStatus SetActiveTrackCount(const char* operation, size_t count);

  // addEffect and removeEffect after the null check.
  ndk::ScopedAStatus ChangeEffect(const char* operation, const std::shared_ptr<IEffect>& effect,
                                  bool add);

  const std::string name_;
  const int32_t port_config_id_;
  std::mutex mutex_;
  std::unique_ptr<audio::Stream> stream_ GUARDED_BY(mutex_);
  std::unique_ptr<audio::UseCase::SessionHolder> session_holder_ GUARDED_BY(mutex_);
  StreamManagerInterface& stream_manager_;
  RoutingInvalidation& routing_;
  std::atomic<bool> closed_ = false;
  std::unique_ptr<Workers> workers_;
  std::vector<float> channel_volumes_;
  std::shared_ptr<StreamCommon> stream_common_;
  ndk::SpAIBinder stream_common_binder_;
};

// The IStreamCommon binder object: forwards each call to the stream's common
// part while the stream object lives; illegal state once it is gone.
class StreamCommon : public ::aidl::android::hardware::audio::core::BnStreamCommon {
 public:
  StreamCommon(std::weak_ptr<void> owner, StreamCommonImpl* impl)
      : owner_(std::move(owner)), impl_(impl) {}

  ndk::ScopedAStatus close() override;
  ndk::ScopedAStatus prepareToClose() override;
  ndk::ScopedAStatus updateHwAvSyncId(int32_t id) override;
  ndk::ScopedAStatus getVendorParameters(
      const std::vector<std::string>& ids,
      std::vector<StreamCommonImpl::VendorParameter>* result) override;
  ndk::ScopedAStatus setVendorParameters(
      const std::vector<StreamCommonImpl::VendorParameter>& parameters, bool async) override;
  ndk::ScopedAStatus addEffect(const std::shared_ptr<StreamCommonImpl::IEffect>& effect) override;
  ndk::ScopedAStatus removeEffect(
      const std::shared_ptr<StreamCommonImpl::IEffect>& effect) override;
  ndk::ScopedAStatus createMmapBuffer(StreamCommonImpl::MmapBufferDescriptor* result) override;

 private:
  std::weak_ptr<void> owner_;
  StreamCommonImpl* const impl_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
