// Passes traffic between the Waves library, its controller and the DSP. Messages from the library
// go through WriteToDsp to a tuning adapter, and its notifications fan out to the registered
// listeners. Runtime requests come the other way as text: each is remembered, parsed by
// RuntimeCommandBuilder and handed to the controller. Writes, reads and the listener list each
// have their own mutex, so a read can run while a write is in progress.
#define LOG_TAG "AHal::Waves"

#include "audio/hal/aidl/audio/tuner/waves/controller_owner.h"

#include <android-base/logging.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "audio/hal/aidl/audio/tuner/waves/runtime_command.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {

uint32_t ControllerOwner::WriteToDsp(PlaybackTuningAdapter<InstanceId>* adapter, uint32_t instance,
                                     const char* data, uint32_t size, char* reply,
                                     uint32_t* reply_size) {
  // The number is checked before the cast, so an InstanceId made here is 1 or 4.
  if (instance != 1 && instance != 4) {
    LOG(ERROR) << "operator(): invalid instance id " << instance;
    return 1;
  }
  if (adapter == nullptr) return 1;
  const auto id = static_cast<InstanceId>(instance);
  // The adapter's signature needs a reply buffer; when the caller gives none, one scratch byte
  // stands in and its content is dropped.
  if (reply == nullptr || reply_size == nullptr || *reply_size == 0) {
    uint8_t scratch = 0;
    size_t scratch_size = 1;
    return adapter->WriteReadTuningBuffer(id, data, size, &scratch, scratch_size) ? 0 : 1;
  }
  const uint32_t capacity = *reply_size;
  std::unique_ptr<char[]> buffer(new char[capacity]());
  // Clearing first means a failed write leaves zeros in the reply, with *reply_size unchanged.
  std::memset(reply, 0, capacity);
  size_t returned = capacity;
  if (!adapter->WriteReadTuningBuffer(id, data, size, buffer.get(), returned)) return 1;
  // Guards against an adapter that reports more than fits: with capacity 64 and 80 returned, 64
  // bytes are copied and reported.
  const auto count = static_cast<uint32_t>(std::min<size_t>(capacity, returned));
  std::memcpy(reply, buffer.get(), count);
  *reply_size = count;
  return 0;
}

std::string ControllerOwner::ReadVersion(WavesHalWrapper& controller, InstanceId instance,
                                         const char* component, bool* ok) {
  constexpr int kVersionSize = 256;
  char buffer[kVersionSize] = {};
  *ok = controller.GetVersion(instance, component, buffer, kVersionSize);
  // Ends the text even when all 256 bytes were filled, so a version has at most 255 characters.
  buffer[kVersionSize - 1] = '\0';
  return *ok ? std::string(buffer) : std::string();
}

uint32_t ControllerOwner::DispatchNotifierData(const char* data, uint32_t size) {
  if (size == 0 || data == nullptr || notifier_reset_) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  LOG(INFO) << __func__ << ": size " << size;
  // Held during the callbacks, so set_listeners waits for a running dispatch, and a listener must
  // not call it from OnTuningChanged.
  std::lock_guard lock(listeners_mutex_);
  for (RuntimeTuningListener* listener : listeners_) listener->OnTuningChanged(bytes);
  return 0;
}

void ControllerOwner::set_listeners(std::vector<RuntimeTuningListener*> listeners) {
  std::lock_guard lock(listeners_mutex_);
  listeners_ = std::move(listeners);
}

bool ControllerOwner::WriteRuntimeCommand(WavesHalWrapper& controller, const void* data,
                                          size_t size, WavesNotifierCallback notifier) {
  std::lock_guard lock(write_mutex_);
  // Stored before parsing, so a request that is then refused still shows in last_write_text().
  last_write_text_.assign(static_cast<const char*>(data), size);
  const RuntimeCommand command = RuntimeCommandBuilder(last_write_text_).Build();
  switch (command.type) {
    case RuntimeCommand::kCommand:
      return controller.SetCommand(command.dsp_instance, command.waves_data);
    case RuntimeCommand::kNotifierOn:
      return controller.RegisterNotifier(command.dsp_instance, notifier);
    case RuntimeCommand::kNotifierOff:
      return controller.RegisterNotifier(command.dsp_instance, nullptr);
  }
  return false;
}

bool ControllerOwner::ReadRuntimeCommand(WavesHalWrapper& controller, const void* data, size_t size,
                                         void* reply, size_t& reply_size) {
  std::lock_guard lock(read_mutex_);
  last_read_text_.assign(static_cast<const char*>(data), size);
  const RuntimeCommand command = RuntimeCommandBuilder(last_read_text_).Build();
  const std::string head = command.ToPrefixString();
  // A head of 26 bytes needs a buffer of at least 27, which leaves room for the closing NUL.
  if (reply == nullptr || reply_size <= head.size()) {
    LOG(WARNING) << "WriteReadBuffer: require size " << head.size() << " but remains "
                 << reply_size;
    return false;
  }
  char* text = static_cast<char*>(reply);
  std::memcpy(text, head.data(), head.size());
  const size_t room = reply_size - head.size();
  if (!controller.GetCommand(command.dsp_instance, command.waves_data, text + head.size(),
                             static_cast<int>(std::min<size_t>(room, INT32_MAX)))) {
    LOG(WARNING) << "WriteReadBuffer: failed to send " << reply_size << " bytes ";
    return false;
  }
  // The library's text must end inside the buffer.
  text[reply_size - 1] = '\0';
  // A 26-byte head followed by "ok" gives 29, NUL included.
  const size_t n = std::strlen(text) + 1;
  LOG(INFO) << "WriteReadBuffer: " << reply_size << " -> " << n;
  reply_size = n;
  return true;
}

std::string ControllerOwner::last_write_text() const {
  std::lock_guard lock(write_mutex_);
  return last_write_text_;
}

std::string ControllerOwner::last_read_text() const {
  std::lock_guard lock(read_mutex_);
  return last_read_text_;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
