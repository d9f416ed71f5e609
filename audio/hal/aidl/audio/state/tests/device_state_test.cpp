/*
 * Drives a DeviceState through its setters and its string-keyed vendor parameters, then checks
 * three things: the callbacks sent, the values read back and the printed form. A recording
 * listener turns each callback into a short string, with enums as their numbers, so one vector
 * comparison covers the content, order and count of notifications. Each test builds its own state
 * and listener, so nothing carries over between tests, but the steps within a test build on each
 * other.
 */
#include "audio/hal/aidl/audio/state/device_state.h"
#include "platform/yamlcheck/yaml_check.h"

#include <aidl/android/media/audio/common/Boolean.h>
#include <aidl/android/media/audio/common/Int.h>
#include <gtest/gtest.h>

#include <sstream>

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::hardware::audio::core::VendorParameter;

class RecordingListener : public DeviceStateListener {
 public:
  void OnScreenRotationChanged(ScreenRotation rotation) override {
    events.push_back("rotation " + std::to_string(static_cast<int>(rotation)));
  }
  void OnScreenStateChanged(bool on) override { events.push_back(on ? "on" : "off"); }
  void OnCameraTypeChanged(CameraType type) override {
    events.push_back("camera " + std::to_string(static_cast<int>(type)));
  }
  std::vector<std::string> events;
};

// T has to be spelled out at each call, because it can't be deduced from a bare Boolean or from
// std::nullopt. With std::nullopt the extension is left unset, which makes a parameter that has a
// key but no payload.
template <typename T>
VendorParameter Parameter(const std::string& key, std::optional<T> value) {
  VendorParameter parameter;
  parameter.id = key;
  if (value.has_value()) parameter.ext.setParcelable(*value);
  return parameter;
}

TEST(DeviceStateTest, NotifiesOnlyChanges) {
  DeviceState state;
  RecordingListener first, second;
  state.AddListener(&first);
  state.AddListener(&second);
  state.SetScreenRotation(ScreenRotation::DEG_90);
  state.SetScreenRotation(ScreenRotation::DEG_90);
  state.SetScreenRotation(ScreenRotation::DEG_0);
  // A new state already counts as screen off, so this call records nothing and "on" is the only
  // screen event expected.
  state.SetScreenState(false);
  state.SetScreenState(true);
  const std::vector<std::string> expected = {"rotation 1", "rotation 0", "on"};
  EXPECT_EQ(first.events, expected);
  EXPECT_EQ(second.events, expected);
}

TEST(DeviceStateTest, VendorParameters) {
  using ::aidl::android::media::audio::common::Boolean;
  using ::aidl::android::media::audio::common::Int;
  DeviceState state;
  RecordingListener listener;
  state.AddListener(&listener);
  EXPECT_EQ(state.GetPrefix(), "vendor.tamsor.device.");
  EXPECT_FALSE(state.GetParameter("vendor.tamsor.device.folded").has_value());

  struct Case {
    const char* name;
    VendorParameter parameter;
    bool result;
    CameraType camera;
  };
  // The rows run in order on one state, and the camera column is the type after the row. A
  // rejected row therefore repeats kBack from the rows before it, which shows that a failed set
  // leaves the old value in place.
  const std::vector<Case> cases = {
      {"folded is accepted and ignored",
       Parameter<Boolean>("vendor.tamsor.device.folded", Boolean{true}), true, CameraType::kUnknown},
      {"camera back", Parameter<Int>("vendor.tamsor.device.camera.facing", Int{1}), true,
       CameraType::kBack},
      {"camera again", Parameter<Int>("vendor.tamsor.device.camera.facing", Int{1}), true,
       CameraType::kBack},
      {"camera without a value",
       Parameter<Int>("vendor.tamsor.device.camera.facing", std::nullopt), false,
       CameraType::kBack},
      {"camera with a bool",
       Parameter<Boolean>("vendor.tamsor.device.camera.facing", Boolean{false}), false,
       CameraType::kBack},
      {"unknown key", Parameter<Int>("vendor.tamsor.device.other", Int{0}), false,
       CameraType::kBack},
      {"camera front", Parameter<Int>("vendor.tamsor.device.camera.facing", Int{0}), true,
       CameraType::kFront},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(state.SetParameter(c.parameter), c.result);
    EXPECT_EQ(state.camera_type(), c.camera);
  }
  // Seven sets give two events. The repeated back camera returns true but is silent, as is the
  // folded key, and the three rejected rows notify nobody.
  EXPECT_EQ(listener.events, (std::vector<std::string>{"camera 1", "camera 0"}));
}

TEST(DeviceStateTest, YamlNamesTheState) {
  DeviceState state;
  RecordingListener listener;
  state.AddListener(&listener);
  state.SetScreenRotation(ScreenRotation::DEG_270);
  state.SetScreenState(true);
  const std::string yaml = state.ToYaml();
  EXPECT_NE(yaml.find("Device state"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("Screen rotation: DEG_270"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("Camera type: Unknown"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("Is screen on: true"), std::string::npos) << yaml;
  // The listener is expected to be printed as its address, so the pointer is formatted through a
  // stream as const void* to get the same text.
  std::ostringstream address;
  address << static_cast<const void*>(&listener);
  EXPECT_NE(yaml.find(address.str()), std::string::npos) << yaml;

  std::ostringstream dump;
  state.Dump(utils::dumpsys::DumpsysInfo{dump.rdbuf(), 4, {}});
  EXPECT_TRUE(platform::testing::YamlSectionsParse(dump.str(), {"device-state"}));
  // The last path element, "0", picks the first entry of the listener list, which is the one
  // listener added above.
  EXPECT_EQ(platform::testing::YamlScalar(*platform::testing::FindYamlSection(dump.str(),
                                                                              "device-state"),
                                          {"Device state", "Register listeners", "0"}),
            address.str());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
