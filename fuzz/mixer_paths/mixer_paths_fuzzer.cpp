// Mixer-paths files read by the audio-route library against a small simulated
// card. For a file that loads, every path it names can be applied and reset,
// and resetting everything brings each control back to its initial value.

#include <audio_route/audio_route.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "platform/sim/sound_card/sound_card.h"

namespace {

// Loads the input as a paths file and drives it through three passes: apply each supported path,
// reset each one in the same order, then reset the whole route. A Snapshot of the card's controls
// taken right after loading is the baseline for the final comparison. A broken expectation ends in
// abort, which the fuzzer records as a crash.
constexpr int kCard = 0;
constexpr char kPathsFile[] = "/vendor/etc/mixer_paths.xml";
constexpr char kCardXml[] = R"(<sound_card number="0" id="fuzz" name="fuzz card">
  <pcm device="0" direction="playback" formats="S16_LE" channels="1-2" rates="48000-48000" periods="2-4"/>
  <control name="Speaker Switch" type="bool" value="0"/>
  <control name="Mic Switch" type="bool" value="0"/>
  <control name="Gain" type="int" count="4" min="-20" max="20" value="0"/>
  <control name="Route" type="enum" value="None"><enum>None</enum><enum>Speaker</enum><enum>Earpiece</enum></control>
  <control name="Coefficients" type="byte" count="8"/>
</sound_card>)";

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Snapshot {
  std::vector<std::vector<int64_t>> values;
  std::vector<std::vector<uint8_t>> bytes;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const platform::sim::SoundCard& card) {
  Snapshot snapshot;
  for (const auto& control : card.Controls()) {
    snapshot.values.push_back(control->Values());
    snapshot.bytes.push_back(control->Bytes());
  }
  return snapshot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& root = hal::fuzz::Root();
  const std::string xml(reinterpret_cast<const char*>(data), size);
  platform::sim::SoundCards::Reset();
  // The card from the previous input is removed first, so its control values cannot leak into this
  // run's baseline.
  platform::sim::SoundCards::Remove(kCard);
  std::shared_ptr<platform::sim::SoundCard> card = platform::sim::SoundCards::Install(kCardXml);
  Check(card != nullptr);
  root.WriteFile(kPathsFile, xml);

  audio_route* route = audio_route_init(kCard, kPathsFile);
  if (route == nullptr) return 0;
  // Taken after loading, so anything audio_route_init itself set on the controls belongs to the
  // baseline.
  const Snapshot initial = Take(*card);

  std::vector<std::string> names;
  static const std::regex kPathName(R"re(<path\s+name="([^"]*)")re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kPathName);
       it != std::sregex_iterator() && names.size() < 32; ++it) {
    names.push_back((*it)[1]);
  }
  for (const std::string& name : names) {
    // The pattern scans raw text, so it also finds names inside XML comments, for example; names
    // the library does not support are skipped. Zero means supported.
    if (audio_route_supports_path(route, name.c_str()) != 0) continue;
    Check(audio_route_apply_and_update_path(route, name.c_str()) == 0);
  }
  for (const std::string& name : names) {
    if (audio_route_supports_path(route, name.c_str()) != 0) continue;
    Check(audio_route_reset_and_update_path(route, name.c_str()) == 0);
  }
  audio_route_reset(route);
  Check(audio_route_update_mixer(route) == 0);
  Check(Take(*card) == initial);
  // XML 1.0 does not allow the character \x01, so no file that loaded can have defined this name.
  Check(audio_route_apply_path(route, "\x01 no such path") == -1);
  audio_route_free(route);
  return 0;
}
