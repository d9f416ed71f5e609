/*
 * Defines the value that connects a client to a stream, and the messages that pass between them.
 * The client puts a Command on one queue and takes the matching Reply from the other, while audio
 * data moves through whichever alternative the AudioBuffer union holds. Command and AudioBuffer
 * are tagged unions whose tag enum, type list and name table must stay in the same order. Reply
 * has a fixed layout because it is a queue element, so changing its fields changes what both sides
 * read. Name lookup and iteration support for State and DrainMode comes after the struct.
 */
#pragma once

#include <aidl/android/hardware/audio/core/MmapBufferDescriptor.h>
#include <aidl/android/hardware/common/fmq/MQDescriptor.h>
#include <aidl/android/hardware/common/fmq/SynchronizedReadWrite.h>
#include <aidl/android/media/audio/common/Void.h>
#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace aidl::android::hardware::audio::core {

// What a stream exchanges with its client: the command and reply queues, the
// frame and buffer sizes, and the data path (a data queue, or the MMAP buffer).
// The queue descriptors own their memory descriptors: moves, does not copy.
struct StreamDescriptor {
  static inline const char* descriptor = "android.hardware.audio.core.StreamDescriptor";

  // A frame count and the time it was reached; -1 in both means unknown.
  struct Position {
    static inline const char* descriptor = "android.hardware.audio.core.StreamDescriptor.Position";

    static constexpr int64_t UNKNOWN = -1;

    // The defaults are 0 and 0, which reads as a real position and not as UNKNOWN. A writer that
    // has no position must set both fields to UNKNOWN itself.
    int64_t frames = 0;
    int64_t timeNs = 0;

    bool operator==(const Position&) const = default;
    // Orders by frames first and by timeNs when the frames are equal, so {100, 50} is less than
    // {200, 10} even though its time is later.
    auto operator<=>(const Position&) const = default;

    std::string toString() const {
      return std::string("Position{") + "frames: " + ::aidl::audio_internal::ToString(frames) +
             ", timeNs: " + ::aidl::audio_internal::ToString(timeNs) + "}";
    }
  };

  // State of a stream as its client sees it.
  enum class State : int32_t {
    // Numbering starts at 1, so zeroed memory does not hold a named state. ERROR stands apart at
    // 100, so the values are not contiguous and cannot be used directly as array indexes.
    STANDBY = 1,
    IDLE = 2,
    ACTIVE = 3,
    PAUSED = 4,
    DRAINING = 5,
    DRAIN_PAUSED = 6,
    TRANSFERRING = 7,
    TRANSFER_PAUSED = 8,
    ERROR = 100,
  };

  // How far a drain goes before it is reported.
  enum class DrainMode : int32_t {
    DRAIN_UNSPECIFIED = 0,
    DRAIN_ALL = 1,
    DRAIN_EARLY_NOTIFY = 2,
  };

  // One command on the command queue (8 bytes: tag and value).
  enum class CommandTag : int32_t {
    // The numbers are positions in the type list of Command below, so tag 3 (burst) selects the
    // fourth type, int32_t. Inserting or reordering a tag means changing the type list and
    // kTagNames the same way.
    halReservedExit = 0,
    getStatus = 1,
    start = 2,
    burst = 3,
    drain = 4,
    standby = 5,
    pause = 6,
    flush = 7,
  };

  // Each type in the list belongs to the tag at the same position. halReservedExit and burst carry
  // an int32_t and drain carries a DrainMode; the other five hold Void because the tag alone says
  // everything. Several tags share a type, so the type of a value does not tell which command it
  // is: go by the tag.
  class Command
      : public ::aidl::audio_internal::Union<Command, CommandTag,
                                             int32_t, ::aidl::android::media::audio::common::Void, ::aidl::android::media::audio::common::Void, int32_t, DrainMode, ::aidl::android::media::audio::common::Void, ::aidl::android::media::audio::common::Void, ::aidl::android::media::audio::common::Void> {
   public:
    static inline const char* descriptor = "android.hardware.audio.core.StreamDescriptor.Command";
    // These constants let callers write Command::burst instead of Command::Tag::burst when they
    // name an alternative.
    static inline constexpr Tag halReservedExit = Tag::halReservedExit;
    static inline constexpr Tag getStatus = Tag::getStatus;
    static inline constexpr Tag start = Tag::start;
    static inline constexpr Tag burst = Tag::burst;
    static inline constexpr Tag drain = Tag::drain;
    static inline constexpr Tag standby = Tag::standby;
    static inline constexpr Tag pause = Tag::pause;
    static inline constexpr Tag flush = Tag::flush;
    static constexpr const char* kUnionName = "Command";
    // In tag order, so a tag's number indexes its name: drain is 4 and kTagNames[4] is "drain".
    static constexpr std::array<const char*, 8> kTagNames = {"halReservedExit", "getStatus", "start", "burst", "drain", "standby", "pause", "flush"};
  };

  // The answer to one command (56 bytes on the reply queue).
  struct Reply {
    static inline const char* descriptor = "android.hardware.audio.core.StreamDescriptor.Reply";
    // The layout adds up as 4 + 4 bytes, two positions of 16 each, then 4 + 4 + 4, which is 52.
    // The int64_t members of Position require 8-byte alignment, so the size is padded to 56. The
    // static descriptor takes no room in the element.
    int32_t status = 0;
    int32_t fmqByteCount = 0;
    Position observable;
    Position hardware;
    int32_t latencyMs = 0;
    int32_t xrunFrames = 0;
    // Needs its initializer, since zero is not one of the State values.
    State state = State::STANDBY;

    bool operator==(const Reply&) const = default;
    auto operator<=>(const Reply&) const = default;

    std::string toString() const {
      return std::string("Reply{") + "status: " + ::aidl::audio_internal::ToString(status) +
             ", fmqByteCount: " + ::aidl::audio_internal::ToString(fmqByteCount) +
             ", observable: " + ::aidl::audio_internal::ToString(observable) +
             ", hardware: " + ::aidl::audio_internal::ToString(hardware) +
             ", latencyMs: " + ::aidl::audio_internal::ToString(latencyMs) +
             ", xrunFrames: " + ::aidl::audio_internal::ToString(xrunFrames) +
             ", state: " + ::aidl::audio_internal::ToString(state) + "}";
    }
  };

  // Data path of a stream.
  enum class AudioBufferTag : int32_t {
    // As with the commands, the number is the position in the union's type list: 0 is the queue
    // descriptor and 1 the MMAP descriptor.
    fmq = 0,
    mmap = 1,
  };

  // Holds one alternative at a time, so check the tag before taking a value out. The data queue
  // carries int8_t elements, so its counts are in bytes and not in frames. Both alternatives own
  // memory descriptors, which makes the union movable but not copyable.
  class AudioBuffer
      : public ::aidl::audio_internal::Union<AudioBuffer, AudioBufferTag,
                                             ::aidl::android::hardware::common::fmq::MQDescriptor<int8_t, ::aidl::android::hardware::common::fmq::SynchronizedReadWrite>, ::aidl::android::hardware::audio::core::MmapBufferDescriptor> {
   public:
    static inline const char* descriptor = "android.hardware.audio.core.StreamDescriptor.AudioBuffer";
    static inline constexpr Tag fmq = Tag::fmq;
    static inline constexpr Tag mmap = Tag::mmap;
    static constexpr const char* kUnionName = "AudioBuffer";
    static constexpr std::array<const char*, 2> kTagNames = {"fmq", "mmap"};
  };

  // Marks a latency that is not known. Reply::latencyMs starts at 0, which is a real value, so
  // this marker has to be set explicitly.
  static constexpr int32_t LATENCY_UNKNOWN = -1;

  ::aidl::android::hardware::common::fmq::MQDescriptor<Command, ::aidl::android::hardware::common::fmq::SynchronizedReadWrite> command;
  ::aidl::android::hardware::common::fmq::MQDescriptor<Reply, ::aidl::android::hardware::common::fmq::SynchronizedReadWrite> reply;
  // Multiply by bufferSizeFrames to get the buffer size in bytes: 4 bytes per frame and 960 frames
  // make 3840. As bufferSizeFrames is an int64_t, the product is computed in 64 bits.
  int32_t frameSizeBytes = 0;
  int64_t bufferSizeFrames = 0;
  // A union is a single member here, so a stream has either the data queue or the MMAP buffer, not
  // both.
  AudioBuffer audio;

  bool operator==(const StreamDescriptor&) const = default;
  auto operator<=>(const StreamDescriptor&) const = default;

  std::string toString() const {
    return std::string("StreamDescriptor{") + "command: " + ::aidl::audio_internal::ToString(command) +
           ", reply: " + ::aidl::audio_internal::ToString(reply) +
           ", frameSizeBytes: " + ::aidl::audio_internal::ToString(frameSizeBytes) +
           ", bufferSizeFrames: " + ::aidl::audio_internal::ToString(bufferSizeFrames) +
           ", audio: " + ::aidl::audio_internal::ToString(audio) + "}";
  }
};

// Used for log text; the names match the enumerators exactly. Keep it in step with State and with
// the enum_values list at the end.
[[nodiscard]] inline std::string toString(StreamDescriptor::State val) {
  switch (val) {
    case StreamDescriptor::State::STANDBY:
      return "STANDBY";
    case StreamDescriptor::State::IDLE:
      return "IDLE";
    case StreamDescriptor::State::ACTIVE:
      return "ACTIVE";
    case StreamDescriptor::State::PAUSED:
      return "PAUSED";
    case StreamDescriptor::State::DRAINING:
      return "DRAINING";
    case StreamDescriptor::State::DRAIN_PAUSED:
      return "DRAIN_PAUSED";
    case StreamDescriptor::State::TRANSFERRING:
      return "TRANSFERRING";
    case StreamDescriptor::State::TRANSFER_PAUSED:
      return "TRANSFER_PAUSED";
    case StreamDescriptor::State::ERROR:
      return "ERROR";
    default:
      // Numbers in the gap between TRANSFER_PAUSED (8) and ERROR (100) end up here too, so 42
      // gives "42".
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, StreamDescriptor::State val) { return os << toString(val); }

// DRAIN_UNSPECIFIED has a name of its own, so a drain mode left at zero prints as that word and
// not as "0".
[[nodiscard]] inline std::string toString(StreamDescriptor::DrainMode val) {
  switch (val) {
    case StreamDescriptor::DrainMode::DRAIN_UNSPECIFIED:
      return "DRAIN_UNSPECIFIED";
    case StreamDescriptor::DrainMode::DRAIN_ALL:
      return "DRAIN_ALL";
    case StreamDescriptor::DrainMode::DRAIN_EARLY_NOTIFY:
      return "DRAIN_EARLY_NOTIFY";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, StreamDescriptor::DrainMode val) { return os << toString(val); }

// Goes through toString for the whole descriptor and takes a reference, as the queue descriptors
// cannot be copied.
inline std::ostream& operator<<(std::ostream& os, const StreamDescriptor& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::core

namespace ndk::internal {

// Lets ndk::enum_range visit the nine named states without stepping through the unused numbers
// between 8 and 100. Counting from STANDBY to ERROR by increment would produce values that are not
// states. A spare slot from a wrong count would be zero, which is no state either.
template <>
constexpr inline std::array<::aidl::android::hardware::audio::core::StreamDescriptor::State, 9> enum_values<::aidl::android::hardware::audio::core::StreamDescriptor::State> = {
    ::aidl::android::hardware::audio::core::StreamDescriptor::State::STANDBY,
    ::aidl::android::hardware::audio::core::StreamDescriptor::State::IDLE,
    ::aidl::android::hardware::audio::core::StreamDescriptor::State::ACTIVE,
    ::aidl::android::hardware::audio::core::StreamDescriptor::State::PAUSED,
    ::aidl::android::hardware::audio::core::StreamDescriptor::State::DRAINING,
    ::aidl::android::hardware::audio::core::StreamDescriptor::State::DRAIN_PAUSED,
    ::aidl::android::hardware::audio::core::StreamDescriptor::State::TRANSFERRING,
    ::aidl::android::hardware::audio::core::StreamDescriptor::State::TRANSFER_PAUSED,
    ::aidl::android::hardware::audio::core::StreamDescriptor::State::ERROR,
};
// Includes DRAIN_UNSPECIFIED, so a loop over the modes meets it first and has to skip it where a
// real mode is needed.
template <>
constexpr inline std::array<::aidl::android::hardware::audio::core::StreamDescriptor::DrainMode, 3> enum_values<::aidl::android::hardware::audio::core::StreamDescriptor::DrainMode> = {
    ::aidl::android::hardware::audio::core::StreamDescriptor::DrainMode::DRAIN_UNSPECIFIED,
    ::aidl::android::hardware::audio::core::StreamDescriptor::DrainMode::DRAIN_ALL,
    ::aidl::android::hardware::audio::core::StreamDescriptor::DrainMode::DRAIN_EARLY_NOTIFY,
};

}  // namespace ndk::internal
