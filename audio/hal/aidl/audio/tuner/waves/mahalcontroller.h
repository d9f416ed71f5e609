/*
 * Declares the interface for driving a tuning controller, and an implementation that reaches it
 * through C entry points looked up by name. A caller gives Initialize a write callback, a context
 * and the tuning file paths, then uses the operations, and ends with Deinitialize. Success is
 * coded in two ways: the methods turn a non-zero library answer into true, while the callbacks
 * that the library calls return 0 for success. Tuning messages and notifications come back through
 * those callbacks, so callback and context must stay usable for as long as the library may call
 * them.
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/tuner/waves/waves_types.h"
#include "audio/hal/aidl/utils/dlsym_function.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {

extern "C" {
// The library sends one DSP tuning message; 0 is success. `reply` may be
// null; `reply_size` holds the room on entry and the bytes on return.
typedef uint32_t (*WavesWriteCallback)(void* handle, uint32_t instance, const char* data,
                                       uint32_t size, char* reply, uint32_t* reply_size,
                                       void* context);
// The library pushes notification bytes; 0 is success.
typedef uint32_t (*WavesNotifierCallback)(void* handle, const char* data, uint32_t size,
                                          void* context);
}

// The Waves effect controller, an outside library.
class WavesHalWrapper {
 public:
  virtual ~WavesHalWrapper() = default;
  virtual bool Initialize(WavesWriteCallback write_callback, void* context,
                          const std::string& preset_path, const std::string& second_path,
                          const std::string& config_path) = 0;
  virtual void Deinitialize() = 0;
  virtual bool SetParameter(InstanceId instance, uint32_t id, double value) = 0;
  virtual bool SetParameterArray(InstanceId instance, const std::vector<uint32_t>& ids,
                                 const std::vector<double>& values) = 0;
  virtual bool SetCommand(InstanceId instance, const std::string& command) = 0;
  virtual bool GetCommand(InstanceId instance, const std::string& command, char* reply,
                          int capacity) = 0;
  virtual bool SetLinklawsValue(InstanceId instance, uint32_t source, double a, double b) = 0;
  virtual bool SetData(InstanceId instance, uint32_t id, const void* data, uint32_t size) = 0;
  virtual bool WaitForFlush(InstanceId instance) = 0;
  virtual bool Flush(InstanceId instance) = 0;
  virtual bool GetVersion(InstanceId instance, const std::string& component, char* buffer,
                          int capacity) = 0;
  virtual bool OnDspWakeup(InstanceId instance) = 0;
  virtual bool IsFeatureSupported(const std::string& feature) = 0;
  virtual bool RegisterNotifier(InstanceId instance, WavesNotifierCallback callback) = 0;
};

// Binds "libmahalcontroller.so", loaded at run time by its vendor path
// through the path resolver. All library calls, Deinitialize included, are
// serialised by one mutex; without a controller handle every operation
// answers false. Destruction neither destroys the handle nor unloads the
// library: that is Deinitialize.
class MaHalController : public WavesHalWrapper {
 public:
  // The test installer writes its library to this same constant, so the installed file and the
  // loaded one cannot drift apart.
  static constexpr char kLibraryPath[] = "/vendor/lib64/libmahalcontroller.so";

  MaHalController() = default;
  ~MaHalController() override = default;
  // A copy would share handle_ and library_, and Deinitialize on one object would leave the other
  // with dangling pointers.
  MaHalController(const MaHalController&) = delete;
  MaHalController& operator=(const MaHalController&) = delete;

  // The context goes to ma_create and write_callback to ma_initialize, so the library has both
  // only after the two calls.
  bool Initialize(WavesWriteCallback write_callback, void* context, const std::string& preset_path,
                  const std::string& second_path, const std::string& config_path) override;
  void Deinitialize() override;
  bool SetParameter(InstanceId instance, uint32_t id, double value) override;
  bool SetParameterArray(InstanceId instance, const std::vector<uint32_t>& ids,
                         const std::vector<double>& values) override;
  bool SetCommand(InstanceId instance, const std::string& command) override;
  bool GetCommand(InstanceId instance, const std::string& command, char* reply,
                  int capacity) override;
  bool SetLinklawsValue(InstanceId instance, uint32_t source, double a, double b) override;
  bool SetData(InstanceId instance, uint32_t id, const void* data, uint32_t size) override;
  bool WaitForFlush(InstanceId instance) override;
  bool Flush(InstanceId instance) override;
  bool GetVersion(InstanceId instance, const std::string& component, char* buffer,
                  int capacity) override;
  bool OnDspWakeup(InstanceId instance) override;
  bool IsFeatureSupported(const std::string& feature) override;
  bool RegisterNotifier(InstanceId instance, WavesNotifierCallback callback) override;

 private:
  // The caller must already hold mutex_; locking it again inside would deadlock, as std::mutex is
  // not recursive.
  bool LoadSymbolsToExternalHal() REQUIRES(mutex_);

  // The template arguments must match the C signature of the named symbol. dlsym yields an untyped
  // address, so the compiler cannot notice a wrong argument type or order.
  template <typename Result, typename... Args>
  using Entry = utils::DlsymFunction<Result, Args...>;

  // Also covers the entries below, which are bound and called only with it held although they
  // carry no annotation.
  std::mutex mutex_;
  // Set by a successful dlopen and kept when a later step of Initialize fails, so a retry reuses
  // it; null again after Deinitialize.
  void* library_ GUARDED_BY(mutex_) = nullptr;
  // Filled in by ma_create through its out parameter and passed as the first argument of the other
  // calls. An operation is forwarded only while it is non-null.
  void* handle_ GUARDED_BY(mutex_) = nullptr;
  Entry<int, void**, void*> create_{"ma_create"};
  Entry<void, void*> destroy_{"ma_destroy"};
  // The three strings are the preset, second and config paths in that order; they share one type,
  // so a swap would still compile.
  Entry<int, void*, const char*, const char*, const char*, WavesWriteCallback> initialize_{
      "ma_initialize"};
  Entry<int, void*, uint32_t, uint32_t, double> set_parameter_{"ma_set_parameter"};
  Entry<int, void*, uint32_t, uint32_t, const uint32_t*, const double*> set_parameters_array_{
      "ma_set_parameters_array"};
  Entry<int, void*, uint32_t, const char*> set_command_{"ma_set_command"};
  Entry<int, void*, uint32_t, const char*, char*, int> get_command_{"ma_get_command"};
  Entry<int, void*, uint32_t, uint32_t, double, double> set_linklaws_value_{
      "ma_set_linklaws_value"};
  Entry<int, void*, uint32_t, WavesNotifierCallback> register_notifier_{"ma_register_notifier"};
  Entry<int, void*, uint32_t> wait_for_flush_{"ma_wait_for_flush"};
  Entry<int, void*, uint32_t> flush_{"ma_flush"};
  Entry<int, void*, uint32_t, uint32_t, const void*, uint32_t> set_data_{"ma_set_data"};
  Entry<int, void*, uint32_t, const char*, char*, int> get_version_{"ma_get_version"};
  Entry<int, void*, uint32_t> on_dsp_wakeup_{"ma_on_dsp_wakeup"};
  Entry<int, void*, const char*> is_feature_supported_{"ma_is_feature_supported"};
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
