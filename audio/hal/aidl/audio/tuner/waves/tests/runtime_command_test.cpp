/*
 * Checks how a runtime command text is turned into a type, an instance and a data string, and how
 * the head of a read reply is built from the result. A table of texts runs through the builder,
 * covering good values, rejected values and skipped fragments. A rejected part produces a warning
 * and leaves its field as it was, while the other parts still count.
 */
#include "audio/hal/aidl/audio/tuner/waves/runtime_command.h"

#include <gtest/gtest.h>

#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {
namespace {

TEST(RuntimeCommandTest, BuildsTypeInstanceAndData) {
  struct Row {
    const char* text;
    int32_t type;
    InstanceId instance;
    const char* data;
    const char* warning;  // logged by Build, or null
  };
  // Parts are split at ';' first and then at the first '=', so "waves_data=a=b;c" yields the data
  // "a=b" and a stray "c". An id may be hexadecimal, as in 0x4, or have a leading space. With
  // "dsp_instance=1;dsp_instance=x1" the bad second value does not undo the first.
  const Row rows[] = {
      {"dsp_instance=1;waves_data=set gain 3", 0, InstanceId::kLoudspeaker, "set gain 3", nullptr},
      {"dsp_instance=0x4;waves_data=a=b;c", 0, InstanceId::kUsb, "a=b",
       "Build: invalid parameter c"},
      {"dsp_instance=4;notifier=1", 1, InstanceId::kUsb, "", nullptr},
      {"dsp_instance=4;notifier=0", 2, InstanceId::kUsb, "", nullptr},
      {"notifier=2", 0, InstanceId::kNone, "", "Build: invalid notifier value:2"},
      {"notifier=on", 0, InstanceId::kNone, "", "Build: invalid notifier value type:on"},
      {"dsp_instance=3", 0, InstanceId::kNone, "", "Build: invalid instance id"},
      {"dsp_instance=1;dsp_instance=x1", 0, InstanceId::kLoudspeaker, "",
       "Build: invalid dsp instance :x1"},
      {"dsp_instance=99999999999", 0, InstanceId::kNone, "", "invalid dsp instance :99999999999"},
      {";;dsp_instance= 1;;other=7", 0, InstanceId::kLoudspeaker, "", nullptr},
      {"waves_data", 0, InstanceId::kNone, "", nullptr},  // nothing after the key
      {"waves_data=", 0, InstanceId::kNone, "", nullptr},
      {"", 0, InstanceId::kNone, "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // A new capture for each row keeps a warning from an earlier row from satisfying this one.
    platform::testing::LogCapture log;
    const RuntimeCommand command = RuntimeCommandBuilder(row.text).Build();
    EXPECT_EQ(command.type, row.type);
    EXPECT_EQ(command.dsp_instance, row.instance);
    EXPECT_EQ(command.waves_data, row.data);
    // A null warning means only that the row does not check the log.
    if (row.warning != nullptr) {
      EXPECT_TRUE(log.Contains(row.warning, android::base::WARNING, "AHal::WavesRuntimeCommand"));
    }
  }
}

TEST(RuntimeCommandTest, PrefixIsTheReadReplyHead) {
  EXPECT_EQ(RuntimeCommand{}.ToPrefixString(), "dsp_instance=0;waves_data=");
  EXPECT_EQ(RuntimeCommandBuilder("dsp_instance=1;waves_data=x").Build().ToPrefixString(),
            "dsp_instance=1;waves_data=");
  // 26 characters without the NUL; a read reply needs at least this much room ahead of its data.
  EXPECT_EQ(std::string("dsp_instance=1;waves_data=").size(), 26u);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
