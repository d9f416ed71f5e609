/*
 * Checks how the effect wrapper moves between its states, which calls it refuses, and what it
 * passes on to its implementation. A fake implementation writes a line to a trace for the calls of
 * interest, and the fixture owns both that trace and the wrapper. A test brings the wrapper to a
 * starting state, which also empties the trace, makes one call, and compares exception code,
 * resulting state and trace. The last test replaces the fake with a real equalizer and reads the
 * outcome from the simulated DSP's command log.
 */
#include "audio/hal/aidl/services/effect/effect.h"

#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/hal/aidl/effect/equalizer.h"
#include "audio/hal/aidl/effect/offload_effect_builder.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::services::effect {
namespace {

namespace aidl_effect = ::aidl::android::hardware::audio::effect;
using hal::effect::Descriptor;
using hal::effect::Flags;
using hal::effect::OffloadEffect;
using Specific = Effect::Parameter::Specific;
using State = Effect::State;
using CommandId = Effect::CommandId;

// An implementation that records the calls it receives.
class FakeOffloadEffect : public OffloadEffect {
 public:
  // The trace is borrowed and has to outlive the effect. queues_ok is the answer
  // FillQueueDescriptors() gives, which lets a test make open() fail.
  FakeOffloadEffect(std::vector<std::string>* trace, Flags::Volume volume, bool queues_ok)
      : OffloadEffect("Fake", MakeDescriptor(volume)), trace_(trace), queues_ok_(queues_ok) {
    set_processor(std::make_unique<hal::effect::NullProcessor>());
  }
  // Static because it runs while the base class is being constructed, before this object's own
  // members exist. The volume flag is the part that varies between tests.
  static Descriptor MakeDescriptor(Flags::Volume volume) {
    Descriptor descriptor;
    descriptor.common.flags.volume = volume;
    descriptor.common.flags.hwAcceleratorMode = Flags::HardwareAccelerator::TUNNEL;
    return descriptor;
  }
  // Has no settings to give for any id, which is why getParameter() with a bass boost id is
  // expected to fail.
  std::optional<Specific> GetSpecific(const Effect::Parameter::Id&) override { return {}; }
  // Accepts settings tagged bassBoost and refuses other tags. The call is recorded first, so a
  // refused one shows in the trace too.
  bool SetSpecific(const Specific& specific) override {
    trace_->push_back("SetSpecific");
    return specific.getTag() == Specific::bassBoost;
  }
  // Records the value of started() at the moment of packing. The trace thus proves the order: on
  // START the wrapper has to mark the effect started before it packs, and on STOP and RESET it has
  // to clear the mark first.
  const void* PackParameters() override {
    trace_->push_back(started() ? "Pack started" : "Pack stopped");
    return nullptr;
  }
  // Recorded and then left to the base class, so the test exercises the real volume handling and
  // can read the value back.
  bool SetVolumeStereo(const Effect::Parameter::VolumeStereo& volume) override {
    trace_->push_back("SetVolumeStereo");
    return OffloadEffect::SetVolumeStereo(volume);
  }
  bool FillQueueDescriptors(aidl_effect::IEffect::OpenEffectReturn*) override {
    trace_->push_back("FillQueueDescriptors");
    return queues_ok_;
  }

 private:
  std::vector<std::string>* trace_;
  bool queues_ok_;
};

Specific BassBoost(int32_t strength) {
  return Specific::make<Specific::bassBoost>(
      aidl_effect::BassBoost::make<aidl_effect::BassBoost::strengthPm>(strength));
}

struct Fixture {
  explicit Fixture(Flags::Volume volume = Flags::Volume::CTRL, bool queues_ok = true)
      : effect(::ndk::SharedRefBase::make<Effect>(
            std::make_unique<FakeOffloadEffect>(&trace, volume, queues_ok))) {}
  // Brings the wrapper to `state` through the interface.
  void Reach(State state) {
    Effect::OpenEffectReturn ret;
    // IDLE takes an open, PROCESSING an open and a START, and INIT is where a new wrapper already
    // stands.
    if (state != State::INIT) {
      ASSERT_TRUE(effect->open({}, std::nullopt, &ret).isOk());
    }
    if (state == State::PROCESSING) {
      ASSERT_TRUE(effect->command(CommandId::START).isOk());
    }
    // Drops what open and START recorded, so a later comparison sees just the call under test.
    trace.clear();
  }
  State state() {
    State state;
    EXPECT_TRUE(effect->getState(&state).isOk());
    return state;
  }
  // Declared before effect, whose constructor argument holds its address: members are built in
  // this order and destroyed in reverse, so the trace exists for the effect's whole life.
  std::vector<std::string> trace;
  std::shared_ptr<Effect> effect;
};

TEST(EffectTest, StateMachine) {
  enum class Call { kOpen, kClose, kReopen, kStart, kStop, kReset };
  struct Row {
    const char* name;
    State from;
    Call call;
    binder_exception_t exception;
    State to;
    std::vector<std::string> trace;
  };
  // An empty trace means the implementation must not hear of the call. Opening an already open
  // effect succeeds that way, without filling the queue descriptors again, while reopen fills them
  // and leaves the state alone. Closing is refused in PROCESSING, and commands are refused in
  // INIT. RESET ends in IDLE and packs once, just like STOP.
  const Row rows[] = {
      {"open in INIT", State::INIT, Call::kOpen, EX_NONE, State::IDLE, {"FillQueueDescriptors"}},
      {"open in IDLE", State::IDLE, Call::kOpen, EX_NONE, State::IDLE, {}},
      {"open in PROCESSING", State::PROCESSING, Call::kOpen, EX_NONE, State::PROCESSING, {}},
      {"close in INIT", State::INIT, Call::kClose, EX_NONE, State::INIT, {}},
      {"close in IDLE", State::IDLE, Call::kClose, EX_NONE, State::INIT, {}},
      {"close in PROCESSING", State::PROCESSING, Call::kClose, EX_ILLEGAL_STATE, State::PROCESSING,
       {}},
      {"reopen in INIT", State::INIT, Call::kReopen, EX_NONE, State::INIT,
       {"FillQueueDescriptors"}},
      {"reopen in PROCESSING", State::PROCESSING, Call::kReopen, EX_NONE, State::PROCESSING,
       {"FillQueueDescriptors"}},
      {"START in INIT", State::INIT, Call::kStart, EX_ILLEGAL_STATE, State::INIT, {}},
      {"START in IDLE", State::IDLE, Call::kStart, EX_NONE, State::PROCESSING, {"Pack started"}},
      {"START in PROCESSING", State::PROCESSING, Call::kStart, EX_ILLEGAL_STATE,
       State::PROCESSING, {}},
      {"STOP in INIT", State::INIT, Call::kStop, EX_ILLEGAL_STATE, State::INIT, {}},
      {"STOP in IDLE", State::IDLE, Call::kStop, EX_NONE, State::IDLE, {"Pack stopped"}},
      {"STOP in PROCESSING", State::PROCESSING, Call::kStop, EX_NONE, State::IDLE,
       {"Pack stopped"}},
      {"RESET in INIT", State::INIT, Call::kReset, EX_ILLEGAL_STATE, State::INIT, {}},
      {"RESET in IDLE", State::IDLE, Call::kReset, EX_NONE, State::IDLE, {"Pack stopped"}},
      {"RESET in PROCESSING", State::PROCESSING, Call::kReset, EX_NONE, State::IDLE,
       {"Pack stopped"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new fixture for each row keeps the rows independent of each other and of their order.
    Fixture f;
    f.Reach(row.from);
    Effect::OpenEffectReturn ret;
    ::ndk::ScopedAStatus status;
    switch (row.call) {
      case Call::kOpen: status = f.effect->open({}, std::nullopt, &ret); break;
      case Call::kClose: status = f.effect->close(); break;
      case Call::kReopen: status = f.effect->reopen(&ret); break;
      case Call::kStart: status = f.effect->command(CommandId::START); break;
      case Call::kStop: status = f.effect->command(CommandId::STOP); break;
      case Call::kReset: status = f.effect->command(CommandId::RESET); break;
    }
    EXPECT_EQ(status.getExceptionCode(), row.exception);
    EXPECT_EQ(f.state(), row.to);
    // Compares the whole sequence, so an extra or repeated call fails the row as much as a missing
    // one.
    EXPECT_EQ(f.trace, row.trace);
  }
}

TEST(EffectTest, OpenFailsWhenItsSettingsOrQueuesFail) {
  {
    // The queues are the failing step here, and the wrapper must still be in INIT afterwards.
    Fixture f(Flags::Volume::CTRL, /*queues_ok=*/false);
    Effect::OpenEffectReturn ret;
    EXPECT_EQ(f.effect->open({}, std::nullopt, &ret).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
    EXPECT_EQ(f.state(), State::INIT);
  }
  {
    Fixture f;
    Effect::OpenEffectReturn ret;
    // An equalizer setting is one the fake refuses in SetSpecific().
    const std::optional<Specific> wrong = Specific::make<Specific::equalizer>();
    EXPECT_EQ(f.effect->open({}, wrong, &ret).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
    EXPECT_EQ(f.state(), State::INIT);
    // The same wrapper opens with acceptable settings, so a failed open must leave nothing behind
    // that blocks the next one.
    EXPECT_TRUE(f.effect->open({}, BassBoost(10), &ret).isOk());
    EXPECT_EQ(f.state(), State::IDLE);
  }
}

TEST(EffectTest, ParametersFollowTheDescriptorFlags) {
  using Parameter = Effect::Parameter;
  const Parameter volume = Parameter::make<Parameter::volumeStereo>(Parameter::VolumeStereo{0.5f, 1});
  // Without the CTRL flag the volume is refused by the wrapper itself: the trace stays empty, so
  // the implementation was not asked.
  Fixture not_ctrl(Flags::Volume::NONE);
  EXPECT_EQ(not_ctrl.effect->setParameter(volume).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(not_ctrl.trace.empty());

  // The default flag is CTRL. Neither fixture in this test is opened, so parameters are expected
  // to work in INIT as well.
  Fixture ctrl;
  EXPECT_TRUE(ctrl.effect->setParameter(volume).isOk());
  Parameter read;
  EXPECT_TRUE(ctrl.effect
                  ->getParameter(Parameter::Id::make<Parameter::Id::commonTag>(
                                     Parameter::volumeStereo),
                                 &read)
                  .isOk());
  EXPECT_EQ(read, volume);
  EXPECT_TRUE(ctrl.effect->setParameter(Parameter::make<Parameter::specific>(BassBoost(5))).isOk());
  EXPECT_EQ(ctrl.effect
                ->setParameter(Parameter::make<Parameter::specific>(
                    Specific::make<Specific::equalizer>()))
                .getExceptionCode(),
            EX_ILLEGAL_ARGUMENT);
  // The fake returns no settings, and the wrapper has to turn that into an exception instead of an
  // empty result.
  EXPECT_EQ(ctrl.effect
                ->getParameter(Parameter::Id::make<Parameter::Id::bassBoostTag>(), &read)
                .getExceptionCode(),
            EX_ILLEGAL_ARGUMENT);
}

TEST(EffectTest, AnEqualizerPresetThroughTheWrapperReachesTheDsp) {
  platform::testing::TempRoot root;
  utils::ukt::UktTuningCommands tuning;
  utils::mixer::TinyalsaMixer mixer;
  hal::effect::OffloadEffectBuilder builder;
  {
    // The inner scope destroys the effect before the command log is read, so anything sent on its
    // way out would count as well.
    auto effect = ::ndk::SharedRefBase::make<Effect>(
        builder.Build(hal::effect::Equalizer::GetDescriptor().common.id.uuid, tuning, mixer));
    Effect::OpenEffectReturn ret;
    ASSERT_TRUE(effect->open({}, std::nullopt, &ret).isOk());
    ASSERT_TRUE(effect->command(CommandId::START).isOk());
    ASSERT_TRUE(effect
                    ->setParameter(Effect::Parameter::make<Effect::Parameter::specific>(
                        Specific::make<Specific::equalizer>(
                            aidl_effect::Equalizer::make<aidl_effect::Equalizer::preset>(5))))
                    .isOk());
  }
  std::vector<int32_t> last;
  // Each pass overwrites the previous one, so last ends up holding the final command as 32-bit
  // words. Resizing every time keeps words of a longer earlier command from lingering, and memcpy
  // avoids reading the bytes through a misaligned pointer.
  for (auto& command : platform::sim::UktDsp::Get().Commands()) {
    last.resize(command.bytes.size() / 4);
    std::memcpy(last.data(), command.bytes.data(), last.size() * 4);
  }
  // Eight words, that is a command of 32 bytes. Earlier commands are not checked.
  EXPECT_EQ(last, (std::vector<int32_t>{18, 24, 1, 400, 100, 900, 300, 0}));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect
