/*
 * Holds a sensor event and its payload, a tagged union built on std::variant, with text forms for
 * both and a list of the tags for iteration. The tag is not stored separately: it is the index of
 * the active variant alternative, so the numbering of Tag and the order of the variant's types
 * must agree. Writers choose an alternative with make() or set(), and readers ask getTag() before
 * calling get(). The text of an event is built from the text of its payload, which in turn uses
 * the name of the tag.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "aidl/android/hardware/sensors/SensorType.h"

namespace aidl::android::hardware::sensors {

// One sensor event: the reporting sensor, its type, the time and a payload
// whose variant depends on the sensor type.
struct Event {
  struct EventPayload {
    // Plain aggregates: value-initialise them (Vec3{}) to get zeros.
    struct Vec3 {
      float x;
      float y;
      float z;
      int8_t status;
    };
    struct Vec4 {
      float x;
      float y;
      float z;
      float w;
    };
    struct Uncal {
      float x;
      float y;
      float z;
      float xBias;
      float yBias;
      float zBias;
    };
    struct MetaData {
      int32_t what;
    };
    struct HeartRate {
      float bpm;
      int8_t status;
    };
    struct Pose6Dof {
      std::array<float, 15> values;
    };
    struct Data {
      std::array<float, 16> values;
    };

    // Each value is the position of its type in value_ below: scalar = 4 selects float, the fifth
    // type in the list. Insert or reorder entries in both places together, and extend toString()
    // and enum_values too.
    enum class Tag : int32_t {
      vec3 = 0,
      vec4 = 1,
      uncal = 2,
      meta = 3,
      scalar = 4,
      u64 = 5,
      heartRate = 6,
      pose6DOF = 7,
      data = 8,
    };

    // Holds a zeroed Vec3, since a default std::variant value-initialises its first alternative.
    EventPayload() = default;

    // Builds a payload in one expression. The arguments go to the constructor of the chosen type,
    // so for a struct variant pass a finished value such as Vec3{1, 2, 3, 0}.
    template <Tag tag, typename... Args>
    static EventPayload make(Args&&... args) {
      EventPayload p;
      p.value_.template emplace<static_cast<size_t>(tag)>(std::forward<Args>(args)...);
      return p;
    }

    Tag getTag() const { return static_cast<Tag>(value_.index()); }

    // The value of variant `tag`; the caller checks getTag() first.
    template <Tag tag>
    const auto& get() const {
      // Throws std::bad_variant_access when another variant is active.
      return std::get<static_cast<size_t>(tag)>(value_);
    }
    // Destroys the current value and switches to `tag`, even if a different variant was active, so
    // references obtained earlier from get() become invalid.
    template <Tag tag, typename... Args>
    void set(Args&&... args) {
      value_.template emplace<static_cast<size_t>(tag)>(std::forward<Args>(args)...);
    }

    // Defined after the class because it calls toString(Tag), which can be declared only once Tag
    // exists.
    std::string toString() const;

   private:
    // float and int64_t stand here as bare types, and access goes by index, not by type.
    std::variant<Vec3, Vec4, Uncal, MetaData, float, int64_t, HeartRate, Pose6Dof, Data> value_;
  };

  int64_t timestamp = 0;
  int32_t sensorHandle = 0;
  // Nothing ties this to the payload: a default event says META_DATA while its payload is vec3, so
  // set both.
  SensorType sensorType = SensorType::META_DATA;
  EventPayload payload;

  std::string toString() const {
    // The sensors:: qualifier is needed because the member toString() hides the free functions of
    // that name.
    return "Event{timestamp: " + std::to_string(timestamp) +
           ", sensorHandle: " + std::to_string(sensorHandle) +
           ", sensorType: " + sensors::toString(sensorType) + ", payload: " + payload.toString() +
           "}";
  }
};

inline std::string toString(Event::EventPayload::Tag tag) {
  using Tag = Event::EventPayload::Tag;
  switch (tag) {
    case Tag::vec3: return "vec3";
    case Tag::vec4: return "vec4";
    case Tag::uncal: return "uncal";
    case Tag::meta: return "meta";
    case Tag::scalar: return "scalar";
    case Tag::u64: return "u64";
    case Tag::heartRate: return "heartRate";
    case Tag::pose6DOF: return "pose6DOF";
    case Tag::data: return "data";
  }
  // Reached only for a number outside the enum, which is printed as it is.
  return std::to_string(static_cast<int32_t>(tag));
}

inline std::string Event::EventPayload::toString() const {
  std::string value;
  switch (getTag()) {
    case Tag::vec3: {
      const auto& v = get<Tag::vec3>();
      // std::to_string promotes the int8_t status to int, so it prints as a number and not as a
      // character.
      value = "Vec3{x: " + std::to_string(v.x) + ", y: " + std::to_string(v.y) +
              ", z: " + std::to_string(v.z) + ", status: " + std::to_string(v.status) + "}";
      break;
    }
    case Tag::vec4: {
      const auto& v = get<Tag::vec4>();
      value = "Vec4{x: " + std::to_string(v.x) + ", y: " + std::to_string(v.y) +
              ", z: " + std::to_string(v.z) + ", w: " + std::to_string(v.w) + "}";
      break;
    }
    case Tag::uncal: {
      const auto& v = get<Tag::uncal>();
      value = "Uncal{x: " + std::to_string(v.x) + ", y: " + std::to_string(v.y) +
              ", z: " + std::to_string(v.z) + "}";
      break;
    }
    case Tag::meta:
      value = "MetaData{what: " + std::to_string(get<Tag::meta>().what) + "}";
      break;
    case Tag::scalar:
      value = std::to_string(get<Tag::scalar>());
      break;
    case Tag::u64:
      value = std::to_string(get<Tag::u64>());
      break;
    case Tag::heartRate:
      value = "HeartRate{bpm: " + std::to_string(get<Tag::heartRate>().bpm) + "}";
      break;
    case Tag::pose6DOF:
      value = "Pose6Dof{...}";
      break;
    case Tag::data:
      value = "Data{...}";
      break;
  }
  // A scalar of 12.5 gives "EventPayload{scalar: 12.500000}", as std::to_string writes floats with
  // six decimals.
  return "EventPayload{" + sensors::toString(getTag()) + ": " + value + "}";
}

}  // namespace aidl::android::hardware::sensors

namespace ndk::internal {
// Feeds ndk::enum_range<Tag>(). The size is fixed at 9: an extra entry without raising it does not
// compile, while a missing one would be filled with value 0 and list vec3 twice.
template <>
constexpr inline std::array<aidl::android::hardware::sensors::Event::EventPayload::Tag, 9>
    enum_values<aidl::android::hardware::sensors::Event::EventPayload::Tag> = {
        aidl::android::hardware::sensors::Event::EventPayload::Tag::vec3,
        aidl::android::hardware::sensors::Event::EventPayload::Tag::vec4,
        aidl::android::hardware::sensors::Event::EventPayload::Tag::uncal,
        aidl::android::hardware::sensors::Event::EventPayload::Tag::meta,
        aidl::android::hardware::sensors::Event::EventPayload::Tag::scalar,
        aidl::android::hardware::sensors::Event::EventPayload::Tag::u64,
        aidl::android::hardware::sensors::Event::EventPayload::Tag::heartRate,
        aidl::android::hardware::sensors::Event::EventPayload::Tag::pose6DOF,
        aidl::android::hardware::sensors::Event::EventPayload::Tag::data,
};
}  // namespace ndk::internal
