#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_status.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/hal/aidl/utils/streamlogger/stream_logger.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

class StreamCommonImpl;

// Small pieces the capture and playback front ends (StreamIn, StreamOut)
// share. Not for use outside this folder.
namespace front_end {

// A binder status carrying `exception`.
ndk::ScopedAStatus Status(int32_t exception);

// One interaction-log argument per value, named "name[i]".
std::vector<utils::interactionlogger::StreamLogger::Argument> IndexedArguments(
    const std::string& name, const std::vector<float>& values);

// Writes the stream's dump to `fd`; the binder dump() of both front ends.
binder_status_t DumpToFd(StreamCommonImpl& stream, int fd);

}  // namespace front_end
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
