/*
 * Checks the behaviour that users of the AIDL audio types rely on: queue element layout, tagged
 * unions, text forms, enum lookup, parcelable holders, binder calls and ordering. Each test builds
 * its own objects, so the tests can run in any order. The expected strings are exact, so a change
 * to a field name or its place in the text shows up here.
 */
#include <aidl/android/hardware/audio/core/BnModule.h>
#include <aidl/android/hardware/audio/core/BnStreamCallback.h>
#include <aidl/android/hardware/audio/core/IModule.h>
#include <aidl/android/hardware/audio/core/StreamDescriptor.h>
#include <aidl/android/hardware/audio/core/VendorParameter.h>
#include <aidl/android/hardware/audio/core/sounddose/ISoundDose.h>
#include <aidl/android/media/audio/common/AudioChannelLayout.h>
#include <aidl/android/media/audio/common/AudioDeviceType.h>
#include <aidl/android/media/audio/common/AudioHalVolumeCurve.h>
#include <aidl/android/media/audio/common/AudioOutputFlags.h>
#include <aidl/android/media/audio/common/AudioPortConfig.h>
#include <aidl/android/media/audio/common/AudioSource.h>
#include <aidl/android/media/audio/common/Boolean.h>
#include <aidl/android/media/audio/common/Int.h>
#include <aidl/android/media/audio/common/MicrophoneInfo.h>

#include <android/binder_interface_utils.h>
#include <fmq/AidlMessageQueue.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <type_traits>

namespace {

using namespace aidl::android::media::audio::common;
using aidl::android::hardware::audio::core::IStreamCallback;
using aidl::android::hardware::audio::core::StreamDescriptor;
using aidl::android::hardware::audio::core::VendorParameter;

// Looks an enumerator up by its name, as configuration readers do.
template <typename E>
std::optional<E> FromName(const std::string& name) {
  // Searches the values in order and compares the text exactly, so case matters. A number as text
  // is no substitute for a name, and an unknown name gives nullopt.
  for (E e : ndk::enum_range<E>()) {
    if (toString(e) == name) return e;
  }
  return std::nullopt;
}

TEST(AidlAudioTest, QueueElementsHaveTheWireLayout) {
  static_assert(std::is_trivially_copyable_v<StreamDescriptor::Command>);
  static_assert(std::is_trivially_copyable_v<StreamDescriptor::Reply>);
  // Both ends of a queue read the same shared memory, so the sizes are fixed. A changed size would
  // make the two sides disagree on where an element starts.
  EXPECT_EQ(sizeof(StreamDescriptor::Command), 8u);
  EXPECT_EQ(sizeof(StreamDescriptor::Reply), 56u);

  // A command travels through a message queue and keeps its tag and value.
  android::AidlMessageQueue<StreamDescriptor::Command, android::SynchronizedReadWrite> queue(1, true);
  // The descriptor plays the part of what a service hands to its client: the second queue is built
  // from it and maps the same memory as the first.
  StreamDescriptor desc;
  desc.command = queue.dupeDesc();
  android::AidlMessageQueue<StreamDescriptor::Command, android::SynchronizedReadWrite> client(
      desc.command, false);
  // The write goes in at the client end and the read comes out at the other, which shows that both
  // queues share one buffer. The capacity of one element is enough because the command is read
  // before another is written.
  auto burst = StreamDescriptor::Command::make<StreamDescriptor::Command::burst>(960);
  ASSERT_TRUE(client.write(&burst));
  StreamDescriptor::Command got;
  ASSERT_TRUE(queue.read(&got));
  EXPECT_EQ(got.getTag(), StreamDescriptor::Command::Tag::burst);
  EXPECT_EQ(got.get<StreamDescriptor::Command::burst>(), 960);
  EXPECT_EQ(got, burst);
  EXPECT_EQ(got.toString(), "Command{burst: 960}");
}

TEST(AidlAudioTest, UnionsSwitchAlternatives) {
  AudioChannelLayout layout;
  // A default-constructed union holds its first alternative, here none with value 0.
  EXPECT_EQ(layout.getTag(), AudioChannelLayout::none);
  EXPECT_EQ(layout.get<AudioChannelLayout::none>(), 0);
  layout = AudioChannelLayout::make<AudioChannelLayout::layoutMask>(AudioChannelLayout::LAYOUT_STEREO);
  EXPECT_EQ(layout.getTag(), AudioChannelLayout::Tag::layoutMask);
  // Stereo is front left (1) plus front right (2), so the mask is 3.
  EXPECT_EQ(layout.get<AudioChannelLayout::layoutMask>(), 3);
  // Both unions hold the number 3, but under different tags, and the tag takes part in the
  // comparison.
  EXPECT_NE(layout, AudioChannelLayout::make<AudioChannelLayout::indexMask>(3));
  layout.set<AudioChannelLayout::voiceMask>(AudioChannelLayout::VOICE_CALL_MONO);
  // The voice mask joins uplink (16384) and downlink (32768), which gives 49152. The set call
  // above also replaced the old tag.
  EXPECT_EQ(layout.toString(), "AudioChannelLayout{voiceMask: 49152}");

  AudioPortExt ext = AudioPortExt::make<AudioPortExt::mix>();
  // The non-const get returns a reference into the union, so the handle is changed in place; a
  // copy would leave the check below failing.
  ext.get<AudioPortExt::mix>().handle = 7;
  EXPECT_EQ(ext.getTag(), AudioPortExt::mix);
  EXPECT_EQ(ext.get<AudioPortExt::mix>().handle, 7);

  StreamDescriptor::Reply reply;
  EXPECT_EQ(reply.state, StreamDescriptor::State::STANDBY);
}

TEST(AidlAudioTest, TextFormsNameFieldsAndEnums) {
  AudioPortConfig config;
  config.id = 3;
  config.portId = 9;
  config.sampleRate = Int{48000};
  // Output flags are stored as a bit mask while the enum holds bit positions. PRIMARY is 1, so the
  // mask is 1 << 1 = 2, the number expected in the text below.
  config.flags = AudioIoFlags::make<AudioIoFlags::output>(1 << static_cast<int>(AudioOutputFlags::PRIMARY));
  const std::string text = config.toString();
  // Searches for parts of the text, so the fields left at their defaults need not be spelled out.
  // The full text is printed on failure.
  EXPECT_NE(text.find("AudioPortConfig{id: 3, portId: 9, sampleRate: Int{value: 48000}"), std::string::npos) << text;
  // channelMask was never set, and an absent optional prints as nullptr.
  EXPECT_NE(text.find("channelMask: nullptr"), std::string::npos) << text;
  EXPECT_NE(text.find("flags: AudioIoFlags{output: 2}"), std::string::npos) << text;

  AudioDevice device;
  device.type.type = AudioDeviceType::OUT_SPEAKER;
  device.address = AudioDeviceAddress::make<AudioDeviceAddress::id>("bottom");
  EXPECT_EQ(device.toString(),
            "AudioDevice{type: AudioDeviceDescription{type: OUT_SPEAKER, connection: }, "
            "address: AudioDeviceAddress{id: bottom}}");
  // 42 is no named mode, so the text falls back to the number.
  EXPECT_EQ(toString(static_cast<AudioMode>(42)), "42");
  EXPECT_EQ(AudioDeviceDescription::CONNECTION_BT_A2DP, "bt-a2dp");
}

TEST(AidlAudioTest, EnumNamesRoundTrip) {
  struct Row {
    std::string name;
    bool found;
  };
  // The last two rows must fail: one differs from a real name in case alone, the other is a number
  // written as text.
  for (const auto& row : {Row{"VOICE_COMMUNICATION", true}, Row{"ULTRASOUND", true},
                          Row{"voice_communication", false}, Row{"-1", false}}) {
    SCOPED_TRACE(row.name);
    auto source = FromName<AudioSource>(row.name);
    EXPECT_EQ(source.has_value(), row.found);
    if (source) {
      // Checks the value found, not just that something was found: its name has to be the one
      // searched for.
      EXPECT_EQ(toString(*source), row.name);
    }
  }
  EXPECT_EQ(FromName<AudioDeviceType>("IN_MICROPHONE_BACK"), AudioDeviceType::IN_MICROPHONE_BACK);
  EXPECT_EQ(FromName<MicrophoneInfo::Location>("MAINBODY_MOVABLE"),
            MicrophoneInfo::Location::MAINBODY_MOVABLE);
  EXPECT_EQ(FromName<MicrophoneInfo::Directionality>("SUPER_CARDIOID"),
            MicrophoneInfo::Directionality::SUPER_CARDIOID);
  EXPECT_EQ(FromName<AudioHalVolumeCurve::DeviceCategory>("HEARING_AID"),
            AudioHalVolumeCurve::DeviceCategory::HEARING_AID);
}

TEST(AidlAudioTest, VendorParameterHoldsOneParcelableType) {
  // The holder in ext starts empty. Reading it succeeds and leaves the optional without a value,
  // so a caller has to check both the status and the optional.
  VendorParameter parameter{.id = "vendor.tamsor.sco.super.wide.band"};
  std::optional<Boolean> flag;
  ASSERT_EQ(parameter.ext.getParcelable(&flag), STATUS_OK);
  EXPECT_FALSE(flag.has_value());

  ASSERT_EQ(parameter.ext.setParcelable(Boolean{true}), STATUS_OK);
  ASSERT_EQ(parameter.ext.getParcelable(&flag), STATUS_OK);
  ASSERT_TRUE(flag.has_value());
  EXPECT_TRUE(flag->value);
  std::optional<Int> number;
  // The holder now contains a Boolean, so asking for an Int is reported as a bad value, unlike the
  // empty case above.
  EXPECT_EQ(parameter.ext.getParcelable(&number), STATUS_BAD_VALUE);

  // The copy has a holder of its own: setting it to false makes the two differ, and the original
  // still prints true.
  VendorParameter copy = parameter;
  EXPECT_EQ(copy, parameter);
  copy.ext.setParcelable(Boolean{false});
  EXPECT_NE(copy, parameter);
  EXPECT_EQ(parameter.toString(),
            "VendorParameter{id: vendor.tamsor.sco.super.wide.band, ext: "
            "ParcelableHolder{Boolean{value: true}}}");
}

// Callback whose results are easy to tell apart: it counts transfers and reports an exception from
// onError, so the test can see that calls and failures both get through.
class CountingCallback : public aidl::android::hardware::audio::core::BnStreamCallback {
 public:
  ndk::ScopedAStatus onTransferReady() override {
    ++transfers;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onError() override { return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE); }
  ndk::ScopedAStatus onDrainReady() override { return ndk::ScopedAStatus::ok(); }
  int transfers = 0;
};

TEST(AidlAudioTest, InterfacesServeThroughBinder) {
  // Binder objects are reference counted, so the callback is made through SharedRefBase and not
  // directly on the stack.
  auto callback = ndk::SharedRefBase::make<CountingCallback>();
  ndk::SpAIBinder binder = callback->asBinder();
  // The call is made through the converted interface and the count is read from the original
  // object, which shows that both lead to the same implementation.
  auto remote = IStreamCallback::fromBinder(binder);
  ASSERT_NE(remote, nullptr);
  EXPECT_TRUE(remote->onTransferReady().isOk());
  EXPECT_EQ(callback->transfers, 1);
  EXPECT_EQ(remote->onError().getExceptionCode(), EX_ILLEGAL_STATE);
  int32_t version = 0;
  EXPECT_TRUE(remote->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, IStreamCallback::version);
  EXPECT_STREQ(IStreamCallback::descriptor, "android.hardware.audio.core.IStreamCallback");
  EXPECT_STREQ(aidl::android::hardware::audio::core::sounddose::ISoundDose::IHalSoundDoseCallback::descriptor,
               "android.hardware.audio.core.sounddose.ISoundDose.IHalSoundDoseCallback");
  // Another interface's binder does not convert.
  EXPECT_EQ(aidl::android::hardware::audio::core::IModule::fromBinder(binder), nullptr);
}

}  // namespace

namespace {

// Checks that parcelables work as map keys. The comparison follows the order of the fields, and
// the map uses it to place usb first although speaker is inserted first, so begin() holds 2.
TEST(AidlAudioTest, ParcelablesOrderForSortedContainers) {
  using namespace aidl::android::media::audio::common;
  AudioDeviceDescription usb{AudioDeviceType::OUT_HEADSET, AudioDeviceDescription::CONNECTION_USB};
  AudioDeviceDescription speaker{AudioDeviceType::OUT_SPEAKER, ""};
  EXPECT_TRUE(usb < speaker);  // by type first
  std::map<AudioDeviceDescription, int> byDevice{{speaker, 1}, {usb, 2}};
  EXPECT_EQ(byDevice.begin()->second, 2);
}

}  // namespace
