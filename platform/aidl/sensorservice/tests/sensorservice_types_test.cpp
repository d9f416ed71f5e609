/*
 * Checks that event payloads keep the chosen variant and that the sensor enums, their names and
 * their iteration lists agree.
 */
#include <gtest/gtest.h>

#include <vector>

#include "aidl/android/frameworks/sensorservice/BnEventQueueCallback.h"
#include "aidl/android/hardware/sensors/Event.h"
#include "aidl/android/hardware/sensors/SensorType.h"

namespace {

using ::aidl::android::hardware::sensors::Event;
using ::aidl::android::hardware::sensors::SensorType;
using Tag = Event::EventPayload::Tag;

TEST(SensorServiceTypesTest, PayloadKeepsTheVariantItWasGiven) {
  Event event;
  event.timestamp = 42;
  event.sensorHandle = 3;
  event.sensorType = SensorType::LIGHT;
  // Replaces the default vec3 payload, so the tag checked next must have changed.
  event.payload.set<Tag::scalar>(12.5f);
  EXPECT_EQ(event.payload.getTag(), Tag::scalar);
  EXPECT_FLOAT_EQ(event.payload.get<Tag::scalar>(), 12.5f);
  // Pins the whole text layout, including the six decimals of std::to_string.
  EXPECT_EQ(event.toString(),
            "Event{timestamp: 42, sensorHandle: 3, sensorType: LIGHT, payload: "
            "EventPayload{scalar: 12.500000}}");

  auto vec = Event::EventPayload::make<Tag::vec3>(Event::EventPayload::Vec3{1, 2, 3, 0});
  EXPECT_EQ(vec.getTag(), Tag::vec3);
  EXPECT_FLOAT_EQ(vec.get<Tag::vec3>().z, 3.0f);
  // A default payload is the first variant.
  EXPECT_EQ(Event::EventPayload().getTag(), Tag::vec3);
}

TEST(SensorServiceTypesTest, EnumsHaveNamesAndRanges) {
  EXPECT_EQ(static_cast<int32_t>(SensorType::LIGHT), 5);
  EXPECT_EQ(static_cast<int32_t>(SensorType::ADDITIONAL_INFO), 33);
  EXPECT_EQ(static_cast<int32_t>(Tag::scalar), 4);
  EXPECT_EQ(toString(SensorType::ADDITIONAL_INFO), "ADDITIONAL_INFO");
  // Covers the fallback for a number that has no enumerator.
  EXPECT_EQ(toString(static_cast<SensorType>(77)), "77");
  std::vector<std::string> tags;
  for (Tag tag : ndk::enum_range<Tag>()) tags.push_back(toString(tag));
  EXPECT_EQ(tags.size(), 9u);
  // Index 4 matches Tag::scalar = 4, because the tags are listed without gaps from 0.
  EXPECT_EQ(tags[4], "scalar");
  for (SensorType type : ndk::enum_range<SensorType>()) {
    // A listed type without a case in toString() would come back as its number and fail here.
    EXPECT_NE(toString(type), std::to_string(static_cast<int32_t>(type)));
  }
}

}  // namespace
