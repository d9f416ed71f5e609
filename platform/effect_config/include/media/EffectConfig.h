#pragma once

#include <aidl/android/hardware/audio/effect/Processing.h>
#include <aidl/android/media/audio/common/AudioUuid.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace android::effect {

// The parsed effects configuration file (<audio_effects_conf>): libraries,
// effects (plain or proxy) and the pre-/post-processing lists.
struct EffectConfig {
  using AudioUuid = ::aidl::android::media::audio::common::AudioUuid;
  using ProcessingType = ::aidl::android::hardware::audio::effect::Processing::Type;

  struct Library {
    std::string name;
    AudioUuid uuid;
    std::optional<AudioUuid> type;
    bool operator==(const Library&) const = default;
  };
  struct EffectLibraries {
    std::optional<Library> proxyLibrary;
    std::vector<Library> libraries;
    bool operator==(const EffectLibraries&) const = default;
  };

  std::map<std::string, std::string> libraryMap;       // library name -> path
  std::map<std::string, EffectLibraries> effectsMap;   // effect name -> libraries
  std::map<ProcessingType, std::vector<EffectLibraries>> processingMap;
  // Elements dropped for a missing or bad attribute or an unknown reference.
  size_t skippedElements = 0;

  // Empty (with an error naming the file) when the file can't be read, is
  // not well-formed XML or has another root element. Bad elements inside a
  // good file are logged and skipped; the rest is kept.
  static std::shared_ptr<const EffectConfig> Parse(std::string_view device_path);
  static std::shared_ptr<const EffectConfig> ParseText(std::string_view text,
                                                       std::string_view file_name);
};

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (hex digits) to a UUID with a
// six-byte node; empty for anything else.
std::optional<EffectConfig::AudioUuid> ParseEffectUuid(std::string_view text);

}  // namespace android::effect
