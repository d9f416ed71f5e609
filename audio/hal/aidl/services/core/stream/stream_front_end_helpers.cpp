/*
 * Turns an exception code, per-channel values or a file descriptor into what the stream front ends
 * pass on: a binder status, log arguments or a written dump.
 */
#include "audio/hal/aidl/services/core/stream/stream_front_end_helpers.h"

#include "audio/hal/aidl/services/core/stream/stream_common_impl.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/interactionlogger/logger.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core::front_end {

ndk::ScopedAStatus Status(int32_t exception) {
  return ndk::ScopedAStatus::fromExceptionCode(exception);
}

// The index is the channel position: values {0.5, 1.0} under the name "gains" give "gains[0]" and
// "gains[1]"; an empty vector gives no arguments.
std::vector<utils::interactionlogger::StreamLogger::Argument> IndexedArguments(
    const std::string& name, const std::vector<float>& values) {
  std::vector<utils::interactionlogger::StreamLogger::Argument> arguments;
  for (size_t i = 0; i < values.size(); ++i) {
    arguments.push_back({name + "[" + std::to_string(i) + "]",
                         utils::interactionlogger::ToLogText(values[i])});
  }
  return arguments;
}

binder_status_t DumpToFd(StreamCommonImpl& stream, int fd) {
  utils::dumpsys::internal::FileDescriptorStreamBuffer buffer(fd);
  utils::DumpsysInfo info;
  // Only a pointer to the local buffer is passed, so Dump must not keep it beyond this call.
  info.buffer = &buffer;
  stream.Dump(info);
  return STATUS_OK;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core::front_end
