// Turns the XML effects configuration into an EffectConfig. Parse reads the file and hands its
// text to ParseText, which builds the XML tree, checks the root element and lets a Parser walk it
// section by section. A document that can't be used gives null, while a bad element inside a
// usable one is logged, counted and left out. Effects are collected before the processing lists,
// because those refer to effects by name.
#define LOG_TAG "EffectsConfig"

#include "media/EffectConfig.h"

#include <android-base/logging.h>
#include <libxml/parser.h>

#include <array>
#include <cctype>
#include <utility>

#include "platform/paths/path_resolver.h"
#include "platform/xml_nodes/xml_nodes.h"

namespace android::effect {

namespace {

using ::aidl::android::media::audio::common::AudioSource;
using ::aidl::android::media::audio::common::AudioStreamType;
using ProcessingType = EffectConfig::ProcessingType;

// Values of a stream's type attribute under <postprocess>. The match is exact and case-sensitive.
constexpr std::array<std::pair<const char*, AudioStreamType>, 12> kStreamTypes{{
    {"voice_call", AudioStreamType::VOICE_CALL},
    {"system", AudioStreamType::SYSTEM},
    {"ring", AudioStreamType::RING},
    {"music", AudioStreamType::MUSIC},
    {"alarm", AudioStreamType::ALARM},
    {"notification", AudioStreamType::NOTIFICATION},
    {"bluetooth_sco", AudioStreamType::BLUETOOTH_SCO},
    {"enforced_audible", AudioStreamType::ENFORCED_AUDIBLE},
    {"dtmf", AudioStreamType::DTMF},
    {"tts", AudioStreamType::TTS},
    {"accessibility", AudioStreamType::ACCESSIBILITY},
    {"assistant", AudioStreamType::ASSISTANT},
}};

// Values of the type attribute under <preprocess>. "voice_call" is in both tables with different
// meanings, so the section has to decide which table is searched.
constexpr std::array<std::pair<const char*, AudioSource>, 10> kSources{{
    {"mic", AudioSource::MIC},
    {"voice_uplink", AudioSource::VOICE_UPLINK},
    {"voice_downlink", AudioSource::VOICE_DOWNLINK},
    {"voice_call", AudioSource::VOICE_CALL},
    {"camcorder", AudioSource::CAMCORDER},
    {"voice_recognition", AudioSource::VOICE_RECOGNITION},
    {"voice_communication", AudioSource::VOICE_COMMUNICATION},
    {"unprocessed", AudioSource::UNPROCESSED},
    {"voice_performance", AudioSource::VOICE_PERFORMANCE},
    {"echo_reference", AudioSource::ECHO_REFERENCE},
}};

using ::platform::xml::Attribute;
using ::platform::xml::Children;
using ::platform::xml::Is;

// Returns 0 to 15, or -1 for a character that is no hex digit; 'b' gives 'b' - 'a' + 10 = 11.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks one document and fills the config given to Parse. Skip and the other helpers write through
// config_, so they work only once Parse has set it.
class Parser {
 public:
  explicit Parser(std::string_view file_name) : file_(file_name) {}

  void Parse(const xmlNode* root, EffectConfig* config) {
    config_ = config;
    for (const xmlNode* libraries : Children(root, "libraries")) {
      for (const xmlNode* library : Children(libraries, "library")) ParseLibrary(library);
    }
    for (const xmlNode* effects : Children(root, "effects")) {
      for (const xmlNode* effect = effects->children; effect != nullptr; effect = effect->next) {
        if (Is(effect, "effect") || Is(effect, "effectProxy")) ParseEffect(effect);
      }
    }
    // Must come after the effects loop: an <apply> is looked up in effectsMap, and an effect not
    // yet there would be dropped as unknown.
    ParseProcessing(root, "preprocess", true);
    ParseProcessing(root, "postprocess", false);
  }

 private:
  void Skip(const xmlNode* node, std::string_view why) {
    LOG(ERROR) << file_ << ":" << xmlGetLineNo(const_cast<xmlNode*>(node)) << ": <"
               << reinterpret_cast<const char*>(node->name) << "> " << why << ", skipped";
    // Counts calls rather than distinct elements, so one mistake can add more than one (see the
    // proxy case in ParseEffect).
    ++config_->skippedElements;
  }

  std::optional<std::string> Required(const xmlNode* node, const char* name) {
    auto value = Attribute(node, name);
    // An empty attribute is treated like a missing one. The element is already logged and counted
    // here, so callers just return.
    if (!value || value->empty()) {
      Skip(node, std::string("needs attribute \"") + name + "\"");
      return std::nullopt;
    }
    return value;
  }

  void ParseLibrary(const xmlNode* node) {
    auto name = Required(node, "name");
    if (!name) return;
    auto path = Required(node, "path");
    if (!path) return;
    // emplace leaves an existing entry alone: the first library of a name wins and the repeat is
    // skipped.
    if (!config_->libraryMap.emplace(*name, *path).second) Skip(node, "repeats " + *name);
  }

  // <effect|libsw|libhw library= uuid= [type=]>.
  std::optional<EffectConfig::Library> ParseEffectLibrary(const xmlNode* node) {
    auto library = Required(node, "library");
    if (!library) return std::nullopt;
    auto uuid_text = Required(node, "uuid");
    if (!uuid_text) return std::nullopt;
    auto uuid = ParseEffectUuid(*uuid_text);
    if (!uuid) {
      Skip(node, "has a bad uuid \"" + *uuid_text + "\"");
      return std::nullopt;
    }
    // The library name is stored as written and isn't checked against libraryMap, so an effect may
    // name a library that no <library> declares.
    EffectConfig::Library result{*library, *uuid, std::nullopt};
    if (auto type_text = Attribute(node, "type")) {
      // The type may be absent, but a malformed one drops the whole element instead of being
      // ignored.
      result.type = ParseEffectUuid(*type_text);
      if (!result.type) {
        Skip(node, "has a bad type \"" + *type_text + "\"");
        return std::nullopt;
      }
    }
    return result;
  }

  // A plain effect gets exactly one library and no proxyLibrary. A proxy keeps its own library in
  // proxyLibrary and its children's in the list. The entry goes into the map only when complete.
  void ParseEffect(const xmlNode* node) {
    auto name = Required(node, "name");
    if (!name) return;
    auto library = ParseEffectLibrary(node);
    if (!library) return;
    EffectConfig::EffectLibraries entry;
    if (Is(node, "effect")) {
      entry.libraries.push_back(std::move(*library));
    } else {
      entry.proxyLibrary = std::move(*library);
      // Software libraries come before hardware ones in the list, whatever their order in the
      // document.
      for (const char* tag : {"libsw", "libhw"}) {
        for (const xmlNode* child : Children(node, tag)) {
          auto sub = ParseEffectLibrary(child);
          // One bad child discards the whole proxy. ParseEffectLibrary has already counted the
          // child, so this adds a second skip for the same mistake.
          if (!sub) return Skip(node, "has a bad <" + std::string(tag) + ">");
          entry.libraries.push_back(std::move(*sub));
        }
      }
      if (entry.libraries.empty()) return Skip(node, "has no <libsw> or <libhw>");
    }
    if (!config_->effectsMap.emplace(*name, std::move(entry)).second) {
      Skip(node, "repeats " + *name);
    }
  }

  // Maps the type attribute to the key of processingMap: an audio source when pre is true,
  // otherwise a stream type. An unknown name skips the stream with everything in it.
  std::optional<ProcessingType> StreamType(const xmlNode* node, bool pre) {
    auto type = Required(node, "type");
    if (!type) return std::nullopt;
    if (pre) {
      for (const auto& [name, source] : kSources) {
        if (*type == name) return ProcessingType::make<ProcessingType::source>(source);
      }
    } else {
      for (const auto& [name, stream] : kStreamTypes) {
        if (*type == name) return ProcessingType::make<ProcessingType::streamType>(stream);
      }
    }
    Skip(node, "has an unknown type \"" + *type + "\"");
    return std::nullopt;
  }

  void ParseProcessing(const xmlNode* root, const char* section, bool pre) {
    for (const xmlNode* processing : Children(root, section)) {
      for (const xmlNode* stream : Children(processing, "stream")) {
        auto type = StreamType(stream, pre);
        if (!type) continue;
        std::vector<EffectConfig::EffectLibraries> effects;
        for (const xmlNode* apply : Children(stream, "apply")) {
          auto effect = Required(apply, "effect");
          // A bad <apply> drops only itself; the stream keeps its other effects in document order.
          if (!effect) continue;
          auto it = config_->effectsMap.find(*effect);
          if (it == config_->effectsMap.end()) {
            Skip(apply, "names an unknown effect \"" + *effect + "\"");
            continue;
          }
          // Stores a copy of the entry, so the processing list doesn't depend on effectsMap
          // afterwards.
          effects.push_back(it->second);
        }
        // Streams of the same type add to one list instead of replacing it. A stream whose effects
        // were all skipped still creates an entry, with an empty list.
        auto& list = config_->processingMap[*type];
        list.insert(list.end(), effects.begin(), effects.end());
      }
    }
  }

  const std::string file_;
  EffectConfig* config_ = nullptr;
};

}  // namespace

std::optional<EffectConfig::AudioUuid> ParseEffectUuid(std::string_view text) {
  constexpr std::array<size_t, 5> kGroups{8, 4, 4, 4, 12};
  // 32 digits and 4 dashes make 36. This check also keeps every text[pos++] below in bounds, as
  // the loops read exactly that many characters.
  if (text.size() != 36) return std::nullopt;
  std::array<uint64_t, 5> values{};
  size_t pos = 0;
  for (size_t group = 0; group < kGroups.size(); ++group) {
    if (group > 0 && text[pos++] != '-') return std::nullopt;
    for (size_t i = 0; i < kGroups[group]; ++i) {
      const int digit = HexDigit(text[pos++]);
      if (digit < 0) return std::nullopt;
      // Each digit shifts the group by four bits: "bb17" goes 0xb, 0xbb, 0xbb1, 0xbb17. The
      // longest group has 12 digits, or 48 bits, and fits in 64.
      values[group] = values[group] << 4 | static_cast<uint64_t>(digit);
    }
  }
  EffectConfig::AudioUuid uuid;
  // The first group fills all 32 bits, so it can turn negative: ffffffff becomes -1. The next
  // three have 16 bits and stay positive.
  uuid.timeLow = static_cast<int32_t>(static_cast<uint32_t>(values[0]));
  uuid.timeMid = static_cast<int32_t>(values[1]);
  uuid.timeHiAndVersion = static_cast<int32_t>(values[2]);
  uuid.clockSeq = static_cast<int32_t>(values[3]);
  // Takes the 48-bit node apart from the highest byte down, with shifts 40, 32, 24, 16, 8 and 0:
  // 0002a5d5c51b becomes 00 02 a5 d5 c5 1b.
  for (int shift = 40; shift >= 0; shift -= 8) {
    uuid.node.push_back(static_cast<uint8_t>(values[4] >> shift));
  }
  return uuid;
}

std::shared_ptr<const EffectConfig> EffectConfig::ParseText(std::string_view text,
                                                            std::string_view file_name) {
  // The flags silence libxml2's own messages, leaving the log line below as the report, and forbid
  // network access. The file name serves only for messages, so text from memory can use any label.
  xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()),
                              std::string(file_name).c_str(), nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) {
    LOG(ERROR) << file_name << ": not well-formed XML, ignored";
    return nullptr;
  }
  const xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr || !Is(root, "audio_effects_conf")) {
    LOG(ERROR) << file_name << ": root is not <audio_effects_conf>, ignored";
    xmlFreeDoc(doc);
    return nullptr;
  }
  auto config = std::make_shared<EffectConfig>();
  Parser(file_name).Parse(root, config.get());
  // The tree must outlive the Parser, which walks its nodes. The config holds its own strings, so
  // it stays valid after this.
  xmlFreeDoc(doc);
  return config;
}

// Passes the device path on as the file name, so later messages about elements name it too.
std::shared_ptr<const EffectConfig> EffectConfig::Parse(std::string_view device_path) {
  std::string text;
  if (!::platform::ReadPathToString(device_path, &text)) {
    LOG(ERROR) << device_path << ": can't be read";
    return nullptr;
  }
  return ParseText(text, device_path);
}

}  // namespace android::effect
