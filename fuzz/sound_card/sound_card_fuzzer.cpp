// Simulated sound card descriptions: a card that parses is consistent (every
// control's values in range and writable back, every device findable).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/sim/sound_card/sound_card.h"

namespace {

using platform::sim::ControlType;
using platform::sim::MixerControl;

// Aborts rather than asserting, so the check also holds in builds that define NDEBUG and libFuzzer
// saves the input as a crash.
void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckControl(MixerControl& control) {
  Check(control.count() >= 1);
  // Byte controls are read and written whole through their own calls, so they return before the
  // integer checks below.
  if (control.type() == ControlType::kByte) {
    const std::vector<uint8_t> bytes = control.Bytes();
    Check(bytes.size() == static_cast<size_t>(control.count()));
    Check(control.SetBytes(bytes));
    return;
  }
  const std::vector<int64_t> values = control.Values();
  Check(values.size() == static_cast<size_t>(control.count()));
  for (int64_t value : values) {
    if (control.type() == ControlType::kEnum) {
      // An enum value is an index into the texts: with three texts, 0 to 2 pass and 3 aborts.
      Check(value >= 0 && static_cast<size_t>(value) < control.enum_texts().size());
    } else {
      Check(value >= control.min() && value <= control.max());
    }
  }
  // Writing back what was just read must be accepted and change nothing, so a control whose own
  // values are refused fails here.
  Check(control.SetValues(values));
  Check(control.Values() == values);
  control.Text();
  Check(!control.Set(0, control.count()));  // past the last element
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto card = platform::sim::ParseSoundCard(xml, "fuzz.xml", &error);
  if (card == nullptr) {
    // A refused description must say why; an empty error with no card counts as a failure.
    Check(!error.empty());
    return 0;
  }
  for (const auto& control : card->Controls()) {
    Check(card->FindControl(control->name()) != nullptr);
    CheckControl(*control);
  }
  for (const auto& pcm : card->description().pcms) {
    // The lookup takes the device number and the direction together. Only a non-null result is
    // required, not that it is this very entry.
    Check(card->FindPcm(pcm.device, pcm.playback) != nullptr);
  }
  return 0;
}
