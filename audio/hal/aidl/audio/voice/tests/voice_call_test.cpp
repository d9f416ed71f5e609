/*
 * Drives a VoiceCall against a simulated sound card and checks both of its sides: the PCM devices
 * that Start and Stop control, and the side tone and echo reference that routing changes move. The
 * fixture gathers path changes and restart requests in one trace and mixer writes in a recording
 * mixer. Change feeds one batch of transfers in and returns both records as one list to compare.
 * State carries over from one Change to the next within a test, so the order of the steps matters.
 */
#include "audio/hal/aidl/audio/voice/voice_call.h"

#include <android-base/file.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/device/device_interface.h"
#include "audio/hal/aidl/audio/device/testing/fake_device.h"
#include "audio/hal/aidl/audio/router/tests/routing_test_fixture.h"
#include "audio/hal/aidl/utils/mixer/testing/recording_mixer.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using device::testing::FakeDevice;
using platform::sim::PcmDevice;
using platform::sim::SoundCards;
using testing::Trace;
using testing::TracingPathController;
using UseCases = std::vector<std::string>;

// Uses EXPECT because gtest's ASSERT macros cannot return from a function with a result. A failed
// read is therefore recorded here and the test goes on with whatever text there is.
std::string HostFile(const std::string& path) {
  std::string text;
  EXPECT_TRUE(android::base::ReadFileToString(std::string(HOST_ROOT) + path, &text)) << path;
  return text;
}

// A voice call over the host's UKT card: its mixer, a tracing path
// controller, and the restart requests it sends.
class VoiceCallTest : public ::testing::Test {
 protected:
  // The card has to be installed before the mixer opens card 0, the same card number the tests
  // pass to Initialize.
  void SetUp() override {
    card_ = SoundCards::Install(HostFile("/sim/sound_cards/ukt.xml"));
    ASSERT_NE(card_, nullptr);
    ASSERT_TRUE(mixer_.Open(0));
    for (const char* port : {"speaker", "speaker-earpiece", "usb-headset", "null-sink"}) {
      ::aidl::android::media::audio::common::AudioPort descriptor;
      // Names are enough here, because VoiceCall looks its device up by port name.
      descriptor.name = port;
      interface_.AddDevicePortDescriptor(descriptor);
    }
    // The speaker and the earpiece share one fake device, so what tells them apart in these tests
    // is the port name. The null sink gets a descriptor but no device.
    interface_.SetDevice("speaker", &speaker_);
    interface_.SetDevice("speaker-earpiece", &speaker_);
    interface_.SetDevice("usb-headset", &usb_);
  }
  // Drops the installed card so that the next test starts from a fresh one.
  void TearDown() override { SoundCards::Reset(); }

  // Leaves the edge's direction at its default. VoiceCall takes up output edges only, so the tests
  // depend on that default being output.
  Edge Output(const std::string& use_case, const std::string& port, bool active_track = true) {
    Edge edge;
    edge.use_case = use_case;
    edge.use_case_attributes.active_track = active_track;
    edge.device_interface = &interface_;
    edge.device_interface_name = port;
    return edge;
  }
  // Mixer paths, echo-reference writes and restarts of one routing change.
  Trace Change(const std::vector<Transfer>& transfers) {
    // Both records are emptied first, so the result holds this change alone.
    trace_.clear();
    mixer_.ClearWrites();
    voice_call_.OnHighestPriorityEdgesChanged(transfers);
    Trace seen = trace_;
    // Mixer writes are appended after the trace, so a control stands last in the expected lists
    // even though VoiceCall writes it before it asks for the restart.
    for (const auto& [control, value] : mixer_.Writes()) seen.push_back(control + " = " + value);
    return seen;
  }
  PcmDevice& Pcm(int device, bool playback) { return card_->Pcm(device, playback); }

  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  utils::mixer::testing::RecordingMixer mixer_;
  Trace trace_;
  TracingPathController paths_{&trace_};
  FakeDevice speaker_{"device-speaker"};
  FakeDevice usb_{"device-usb", /*external=*/true};
  device::DeviceInterface interface_{"test-interface"};
  // Declared last because it keeps pointers to the path controller and the mixer, and its callback
  // writes to the trace. It is thus built after them and destroyed before them.
  VoiceCall voice_call_{&paths_, &mixer_, [this](const UseCases& use_cases) {
                          std::string text = "restart";
                          for (const auto& use_case : use_cases) text += " " + use_case;
                          trace_.push_back(text);
                        }};
};

// Covers the start order, the stream settings, and the roll-back when the second device fails.
TEST_F(VoiceCallTest, CallRunsTheDownlinkAndUplinkPcmDevices) {
  // Both drivers are still null here, which Start reports as a failure instead of using them.
  EXPECT_FALSE(voice_call_.Start());  // before Initialize
  ASSERT_TRUE(voice_call_.Initialize(0));
  ASSERT_TRUE(voice_call_.Start());
  // Device 4 is opened for playback and device 11 for capture; both must carry the same settings.
  for (auto [device, playback] : {std::pair{4, true}, std::pair{11, false}}) {
    SCOPED_TRACE(device);
    EXPECT_TRUE(Pcm(device, playback).IsRunning());
    const auto config = Pcm(device, playback).open_config();
    // Stops the test before the optional is read, since a device that is not open may have no
    // configuration.
    ASSERT_TRUE(config.has_value());
    // Written as literals, so a change to the driver constants shows up as a failure here.
    EXPECT_EQ(config->channels, 1u);
    EXPECT_EQ(config->rate, 8000u);
    EXPECT_EQ(config->period_size, 80u);
    EXPECT_EQ(config->period_count, 2u);
    EXPECT_EQ(config->format, platform::sim::SampleFormat::kS16Le);
  }
  EXPECT_TRUE(voice_call_.Stop());
  EXPECT_FALSE(Pcm(4, true).IsOpen());
  EXPECT_FALSE(Pcm(11, false).IsOpen());

  // An uplink that fails to start takes the downlink down again.
  Pcm(11, false).FailNext(PcmDevice::Op::kOpen, -EIO);
  // The drivers are reused after Stop without a second Initialize. The downlink starts first, so
  // the injected error meets a downlink that is already up.
  EXPECT_FALSE(voice_call_.Start());
  EXPECT_FALSE(Pcm(4, true).IsOpen());
  EXPECT_FALSE(Pcm(11, false).IsOpen());
}

// Walks one started call through a chain of routing changes, with the table of edges kept between
// the steps.
TEST_F(VoiceCallTest, SideToneAndEchoReferenceFollowTheHighestOutputEdge) {
  ASSERT_TRUE(voice_call_.Initialize(0));
  // The call must be up for the restart lists to include voice-call-uplink.
  ASSERT_TRUE(voice_call_.Start());
  // Built without an active track. It stays in the table until the fifth step, so steps two to
  // four also check that the voice edge wins over it.
  const Edge music = Output("primary-playback", "speaker", false);
  const Edge handset = Output("voice-call-downlink", "speaker-earpiece");
  const Edge usb = Output("voice-call-downlink", "usb-headset");
  const Edge null_sink = Output("voice-call-downlink", "null-sink");
  const Edge voip_speaker = Output("voip-playback", "speaker");
  struct Step {
    const char* what;
    std::vector<Transfer> transfers;
    Trace expected;
    std::vector<bool> usb_side_tone;  // EnableSideTone calls on the USB device
  };
  // The third step shows the fallback: the USB device is asked once, declines, and the mixer path
  // is applied instead. The fourth erases the USB edge, yet "sidetone-for usb" stays applied,
  // which is why the fifth step begins by resetting it.
  const Step steps[] = {
      {"music on the speaker: no side tone, the reference follows the speaker",
       {{nullptr, &music}},
       {"restart voip-capture voice-call-uplink voip-gsenet-capture",
        "FT AEC Reference Source = SPEAKER"},
       {}},
      {"the call's earpiece edge outranks the music",
       {{nullptr, &handset}},
       {"apply sidetone-for handset"},
       {}},
      {"to a USB headset that refuses the side tone",
       {{&handset, &usb}},
       {"reset sidetone-for handset", "apply sidetone-for usb",
        "restart voip-capture voice-call-uplink voip-gsenet-capture",
        "FT AEC Reference Source = USB"},
       {true}},
      {"the null sink leaves everything as it was", {{&usb, &null_sink}}, {}, {}},
      {"VoIP on the hands-free speaker: no side-tone path there",
       {{&null_sink, &voip_speaker}, {&music, nullptr}},
       {"reset sidetone-for usb", "restart voip-capture voice-call-uplink voip-gsenet-capture",
        "FT AEC Reference Source = SPEAKER"},
       {}},
      {"back to the earpiece: the reference is already the speaker's",
       {{&voip_speaker, &handset}},
       {"apply sidetone-for handset"},
       {}},
      {"the last edge goes: the path goes, the reference stays",
       {{&handset, nullptr}},
       {"reset sidetone-for handset"},
       {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The fake device keeps its calls across steps, so they are cleared to match each step's own
    // expectation.
    usb_.side_tone_calls.clear();
    EXPECT_EQ(Change(step.transfers), step.expected);
    EXPECT_EQ(usb_.side_tone_calls, step.usb_side_tone);
  }
  // Reads the control back from the simulated card, not from the recorder, to show that the value
  // arrived there.
  EXPECT_EQ(card_->Control("FT AEC Reference Source").Text(), "SPEAKER");
}

// The call is never initialized or started here, so the restart lists leave out voice-call-uplink.
TEST_F(VoiceCallTest, AnExternalDeviceHoldsTheSideToneUntilTheLastEdgeGoes) {
  usb_.side_tone_result = true;
  const Edge handset = Output("voice-call-downlink", "speaker-earpiece");
  const Edge usb = Output("voice-call-downlink", "usb-headset");
  EXPECT_EQ(Change({{nullptr, &handset}}),
            (Trace{"apply sidetone-for handset", "restart voip-capture voip-gsenet-capture",
                   "FT AEC Reference Source = SPEAKER"}));
  // No "apply" follows the reset, because the USB device accepts the side tone this time.
  EXPECT_EQ(Change({{&handset, &usb}}),
            (Trace{"reset sidetone-for handset", "restart voip-capture voip-gsenet-capture",
                   "FT AEC Reference Source = USB"}));
  EXPECT_EQ(usb_.side_tone_calls, std::vector<bool>{true});
  // An external holder and an internal path exclude each other, so the path must be empty now.
  EXPECT_EQ(voice_call_.side_tone_path(), "");
  auto dump = [this] {
    std::stringbuf buffer;
    utils::DumpsysInfo info;
    info.buffer = &buffer;
    voice_call_.Dump(info);
    return buffer.str();
  };
  // The dump names the held edge, its priority and its external device.
  std::ostringstream address;
  // Streams the address as a plain pointer, the same way the dump does, so both texts agree.
  address << static_cast<const void*>(usb_.external_device());
  // Must match the line format in VoiceCall::Dump word for word.
  const std::string held = usb.ToPath() + ", priority = " + std::to_string(usb.GetPriority()) +
                           ", device = " + address.str();
  std::string text = dump();
  EXPECT_NE(text.find(held), std::string::npos) << held << "\n" << text;
  EXPECT_NE(text.find("External device: " + address.str()), std::string::npos) << text;
  // The last edge goes: the device lets the side tone go, the reference stays.
  EXPECT_EQ(Change({{&usb, nullptr}}), Trace{});
  // The release call is made even though the path was empty both before and after the change.
  EXPECT_EQ(usb_.side_tone_calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(voice_call_.echo_reference_device(), "USB");

  text = dump();
  // The two driver headings appear although no driver exists; only their contents are left out.
  for (const char* line : {"Voice call downlink", "Voice call uplink", "Voice device info:",
                           "Side tone:", "Echo reference device: USB"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
