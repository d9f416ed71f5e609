#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/sim/dsp/ukt_dsp.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::testing {

// A sound card with the call mute controls and a mixer on it that records
// each write, interleaved in call order with the commands the simulated
// DSP node received:
//   "set 19.3 id=18 value=4", "get 19.3 id=..", "bulk 19.24 kind=2 id=19 'text'",
//   "mixer Incall Mic Mute = 1".
// Bulk payloads (after the 12-byte block header) print as text when they
// are printable, else as hex.
class DspCallTrace {
 public:
  static constexpr char kCard[] = R"(<sound_card number="0" name="ukt">
  <control name="Incall Mic Mute" type="int" min="0" max="1"/>
  <control name="Incall Sink Mute" type="int" min="0" max="1"/>
</sound_card>)";

  // Installs the card under the current path root and opens the mixer.
  bool Open() {
    card_ = platform::sim::SoundCards::Install(kCard);
    return card_ != nullptr && mixer_.Open(0);
  }
  utils::mixer::Mixer* mixer() { return &mixer_; }

  // Everything since the last Take() (or Clear()).
  std::vector<std::string> Take() {
    Drain();
    std::vector<std::string> lines;
    lines.swap(lines_);
    return lines;
  }
  void Clear() { Take(); }

  static std::string ToText(const platform::sim::UktCommand& command) {
    using Kind = platform::sim::UktCommand::Kind;
    const std::string address = std::to_string(command.address.block) + "." +
                                std::to_string(command.address.component);
    switch (command.kind) {
      case Kind::kSet:
        return "set " + address + " id=" + std::to_string(command.parameter_id) +
               " value=" + std::to_string(command.value);
      case Kind::kGet:
        return "get " + address + " id=" + std::to_string(command.parameter_id);
      case Kind::kCommon:
        return "common " + std::to_string(command.value);
      case Kind::kBulk:
      case Kind::kSetGetBulk: {
        std::string text = command.kind == Kind::kBulk ? "bulk " : "setget ";
        text += address;
        const auto& bytes = command.bytes;
        if (bytes.size() < 12) return text + " " + Printable(bytes);
        text += " kind=" + std::to_string(bytes[0] | bytes[1] << 8);
        text += " id=" + std::to_string(bytes[4] | bytes[5] << 8);
        return text + " " + Printable(std::vector<uint8_t>(bytes.begin() + 12, bytes.end()));
      }
    }
    return "?";
  }

  static std::string Printable(const std::vector<uint8_t>& bytes) {
    bool text = !bytes.empty();
    for (uint8_t byte : bytes) text = text && std::isprint(byte);
    if (text) return "'" + std::string(bytes.begin(), bytes.end()) + "'";
    std::string hex;
    char digits[3];
    for (uint8_t byte : bytes) {
      std::snprintf(digits, sizeof(digits), "%02x", byte);
      hex += digits;
    }
    return hex;
  }

 private:
  class Mixer : public utils::mixer::TinyalsaMixer {
   public:
    explicit Mixer(DspCallTrace* trace) : trace_(trace) {}
    bool SetIntegerValue(std::string_view name, int value) override {
      trace_->Drain();
      trace_->lines_.push_back("mixer " + std::string(name) + " = " + std::to_string(value));
      return TinyalsaMixer::SetIntegerValue(name, value);
    }

   private:
    DspCallTrace* const trace_;
  };

  void Drain() {
    auto& dsp = platform::sim::UktDsp::Get();
    for (const auto& command : dsp.Commands()) lines_.push_back(ToText(command));
    dsp.ClearCommands();
  }

  std::shared_ptr<platform::sim::SoundCard> card_;
  Mixer mixer_{this};
  std::vector<std::string> lines_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::testing
