// Turns an engine configuration file into the AIDL structure in two stages: the constructor loads
// the file and parses it into a tree, and init() runs a Conversion over that tree. The conversion
// reads the named volume curves first, then strategies, volume groups and criteria, and stops at
// the first section that fails. Its helpers log a problem where they find it and return false or
// an empty optional, which callers merely pass upwards. The result grows in a local object and
// replaces the stored configuration only on success, so a failed run leaves no partial data
// behind.
#define LOG_TAG "ASvc::EngineConfigXmlConverter"

#include "audio/hal/aidl/services/config/engine_config_xml_converter.h"

#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <android-base/strings.h>
#include <errno.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include "platform/paths/path_resolver.h"
#include "platform/xml_nodes/xml_nodes.h"

namespace vendor::zorbel::quenlith::audio::hal::services::config {

namespace {

using ::aidl::android::media::audio::common::AudioAttributes;
using ::aidl::android::media::audio::common::AudioContentType;
using ::aidl::android::media::audio::common::AudioHalAttributesGroup;
using ::aidl::android::media::audio::common::AudioHalCapCriterion;
using ::aidl::android::media::audio::common::AudioHalCapCriterionType;
using ::aidl::android::media::audio::common::AudioHalEngineConfig;
using ::aidl::android::media::audio::common::AudioHalProductStrategy;
using ::aidl::android::media::audio::common::AudioHalVolumeCurve;
using ::aidl::android::media::audio::common::AudioHalVolumeGroup;
using ::aidl::android::media::audio::common::AudioSource;
using ::aidl::android::media::audio::common::AudioStreamType;
using ::aidl::android::media::audio::common::AudioUsage;

// The strategy with exactly this name supplies the default strategy id.
constexpr std::string_view kMediaStrategy = "STRATEGY_MEDIA";

using ::platform::xml::Attribute;
using ::platform::xml::Children;
using ::platform::xml::Is;

// libxml2 allocates the returned text, so it is copied and then released with xmlFree. Trimming
// lets a value stand on its own indented line, and an element without content gives an empty
// string.
std::string Content(const xmlNode* node) {
  xmlChar* value = xmlNodeGetContent(node);
  if (value == nullptr) return "";
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return android::base::Trim(text);
}

// Converts one document; the first error is logged and ends the conversion.
class Conversion {
 public:
  // Only a reference to the path is kept, so the string has to outlive the conversion; init()
  // passes its own member.
  explicit Conversion(const std::string& path) : path_(path) {}

  // Curves are collected from the whole document first, so a volume may refer to a curve that
  // stands further down in the file. After a false return the output may be partly filled and has
  // to be dropped.
  bool Convert(const xmlNode* root, AudioHalEngineConfig* config) {
    for (const xmlNode* volumes : Children(root, "volumes")) {
      for (const xmlNode* reference : Children(volumes, "reference")) {
        auto name = Required(reference, "name");
        if (!name) return false;
        auto points = Points(reference);
        if (!points) return false;
        // If a name occurs twice, emplace keeps the first curve and ignores the later one.
        references_.emplace(*name, std::move(*points));
      }
    }
    for (const xmlNode* strategies : Children(root, "ProductStrategies")) {
      for (const xmlNode* strategy : Children(strategies, "ProductStrategy")) {
        if (!AddStrategy(strategy, config)) return false;
      }
    }
    for (const xmlNode* groups : Children(root, "volumeGroups")) {
      for (const xmlNode* group : Children(groups, "volumeGroup")) {
        if (!AddVolumeGroup(group, config)) return false;
      }
    }
    return AddCapConfig(root, config);
  }

 private:
  // Returns false in every case, so that functions returning bool can log and leave in one
  // statement.
  bool Fail(const xmlNode* node, std::string_view what) {
    LOG(ERROR) << "init: " << path_ << ":" << xmlGetLineNo(const_cast<xmlNode*>(node)) << ": <"
               << reinterpret_cast<const char*>(node->name) << ">: " << what;
    return false;
  }

  // An attribute that is present but empty counts as missing. Optional attributes are read with
  // Attribute() directly and do not pass through here.
  std::optional<std::string> Required(const xmlNode* node, const char* name) {
    auto value = Attribute(node, name);
    if (!value || value->empty()) {
      Fail(node, std::string("missing attribute \"") + name + "\"");
      return std::nullopt;
    }
    return value;
  }

  // The enumerator written as `prefix` + its AIDL name.
  template <typename Enum>
  std::optional<Enum> Literal(const xmlNode* node, std::string_view prefix,
                              const std::string& text) {
    // For "AUDIO_USAGE_MEDIA" and the prefix "AUDIO_USAGE_" the rest is "MEDIA", which is compared
    // with the name of each enumerator. The match is exact, so a bare "MEDIA" or different letter
    // case is refused.
    if (android::base::StartsWith(text, prefix)) {
      const std::string_view name = std::string_view(text).substr(prefix.size());
      for (Enum candidate : ::ndk::enum_range<Enum>()) {
        if (toString(candidate) == name) return candidate;
      }
    }
    Fail(node, "unknown value \"" + text + "\"");
    return std::nullopt;
  }

  // A parent without points yields an empty list, which is not an error; an empty optional means
  // that a point was malformed.
  std::optional<std::vector<AudioHalVolumeCurve::CurvePoint>> Points(const xmlNode* parent) {
    std::vector<AudioHalVolumeCurve::CurvePoint> points;
    for (const xmlNode* point : Children(parent, "point")) {
      const std::vector<std::string> fields = android::base::Split(Content(point), ",");
      int32_t index = 0;
      int32_t attenuation = 0;
      // The count is tested first so that both fields exist when they are parsed. "1,-5800" gives
      // index 1 and attenuation -5800, while "1,2,3" has three fields and is refused.
      if (fields.size() != 2 ||
          !android::base::ParseInt(android::base::Trim(fields[0]), &index,
                                   int32_t{AudioHalVolumeCurve::MIN_INDEX},
                                   int32_t{AudioHalVolumeCurve::MAX_INDEX}) ||
          !android::base::ParseInt(android::base::Trim(fields[1]), &attenuation)) {
        Fail(point, "bad point \"" + Content(point) + "\"");
        return std::nullopt;
      }
      // The index was limited to the curve's range above, so narrowing it to eight bits does not
      // change it.
      points.push_back({.index = static_cast<int8_t>(index), .attenuationMb = attenuation});
    }
    return points;
  }

  // Walks the children in document order instead of asking for each name: tags keep the order of
  // their Bundle elements, and when Usage, ContentType, Source or Flags is repeated the last one
  // wins.
  std::optional<AudioAttributes> Attributes(const xmlNode* node) {
    AudioAttributes attributes;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
      // Skips the text nodes that indentation leaves between elements, as well as comments.
      if (child->type != XML_ELEMENT_NODE) continue;
      if (Is(child, "Bundle")) {
        auto key = Required(child, "key");
        if (!key) return std::nullopt;
        // The value is optional: key "k" without one becomes the tag "k=".
        attributes.tags.push_back(*key + "=" + Attribute(child, "value").value_or(""));
        continue;
      }
      const bool known = Is(child, "Usage") || Is(child, "ContentType") || Is(child, "Source") ||
                         Is(child, "Flags");
      // Has to come before the value is required, otherwise an unknown element without a value
      // would fail the whole file instead of being ignored.
      if (!known) continue;
      auto value = Required(child, "value");
      if (!value) return std::nullopt;
      if (Is(child, "Usage")) {
        auto usage = Literal<AudioUsage>(child, "AUDIO_USAGE_", *value);
        if (!usage) return std::nullopt;
        attributes.usage = *usage;
      } else if (Is(child, "ContentType")) {
        auto content = Literal<AudioContentType>(child, "AUDIO_CONTENT_TYPE_", *value);
        if (!content) return std::nullopt;
        attributes.contentType = *content;
      } else if (Is(child, "Source")) {
        auto source = Literal<AudioSource>(child, "AUDIO_SOURCE_", *value);
        if (!source) return std::nullopt;
        attributes.source = *source;
      } else {
        uint32_t flags = 0;
        // Parsed as unsigned so that a mask using the top bit is accepted: 0x80000000 fits here
        // and keeps its bit pattern in the signed field, whereas a signed parse would reject it as
        // too large.
        if (!android::base::ParseUint(*value, &flags)) {
          Fail(child, "bad flags \"" + *value + "\"");
          return std::nullopt;
        }
        attributes.flags = static_cast<int32_t>(flags);
      }
    }
    return attributes;
  }

  bool AddStrategy(const xmlNode* node, AudioHalEngineConfig* config) {
    auto name = Required(node, "name");
    if (!name) return false;
    AudioHalProductStrategy strategy;
    strategy.name = *name;
    // The position counts all strategies added so far, including those with an id of their own:
    // after a first strategy with id 5, a second one without id gets the start value plus 1.
    strategy.id = AudioHalProductStrategy::VENDOR_STRATEGY_ID_START +
                  static_cast<int32_t>(config->productStrategies.size());
    if (auto id = Attribute(node, "id")) {
      // The lower bound of 0 refuses negative ids.
      if (!android::base::ParseInt(*id, &strategy.id, 0)) {
        return Fail(node, "bad id \"" + *id + "\"");
      }
    }
    // Generated ids take part in this check too, so an explicit id equal to one already handed out
    // ends the conversion.
    for (const auto& other : config->productStrategies) {
      if (other.id == strategy.id || other.name == strategy.name) {
        return Fail(node, "duplicate strategy " + *name);
      }
    }
    for (const xmlNode* group_node : Children(node, "AttributesGroup")) {
      AudioHalAttributesGroup group;
      // The name is taken over as written, since the volume groups are converted only after the
      // strategies.
      group.volumeGroupName = Attribute(group_node, "volumeGroup").value_or("");
      if (auto stream = Attribute(group_node, "streamType")) {
        auto type = Literal<AudioStreamType>(group_node, "AUDIO_STREAM_", *stream);
        if (!type) return false;
        group.streamType = *type;
      }
      for (const xmlNode* attributes_node : Children(group_node, "Attributes")) {
        auto attributes = Attributes(attributes_node);
        if (!attributes) return false;
        group.attributes.push_back(std::move(*attributes));
      }
      strategy.attributesGroups.push_back(std::move(group));
    }
    // The id has to be read before the strategy is moved into the list on the next line.
    if (*name == kMediaStrategy) config->defaultProductStrategyId = strategy.id;
    config->productStrategies.push_back(std::move(strategy));
    return true;
  }

  // There are three outcomes: no such element gives the fallback, a valid number of at least -1
  // gives that number, and anything else gives an empty optional. If the element is repeated, the
  // first one counts.
  std::optional<int32_t> Index(const xmlNode* group, const char* name, int32_t fallback) {
    auto nodes = Children(group, name);
    if (nodes.empty()) return fallback;
    int32_t value = 0;
    if (!android::base::ParseInt(Content(nodes.front()), &value, -1)) {
      Fail(nodes.front(), "bad index \"" + Content(nodes.front()) + "\"");
      return std::nullopt;
    }
    return value;
  }

  bool AddVolumeGroup(const xmlNode* node, AudioHalEngineConfig* config) {
    auto names = Children(node, "name");
    // The name is a child element here, not an attribute as it is for strategies; an empty <name/>
    // is treated like a missing one.
    if (names.empty() || Content(names.front()).empty()) return Fail(node, "missing <name>");
    AudioHalVolumeGroup group;
    group.name = Content(names.front());
    for (const auto& other : config->volumeGroups) {
      if (other.name == group.name) return Fail(node, "duplicate volume group " + group.name);
    }
    auto min_index = Index(node, "indexMin", AudioHalVolumeGroup::MIN_INDEX_UNSPECIFIED);
    auto max_index = Index(node, "indexMax", AudioHalVolumeGroup::MAX_INDEX_UNSPECIFIED);
    // Both limits are read before either is tested, so two bad values are both logged.
    if (!min_index || !max_index) return false;
    group.minIndex = *min_index;
    group.maxIndex = *max_index;
    for (const xmlNode* volume : Children(node, "volume")) {
      auto category_text = Required(volume, "deviceCategory");
      if (!category_text) return false;
      auto category =
          Literal<AudioHalVolumeCurve::DeviceCategory>(volume, "DEVICE_CATEGORY_", *category_text);
      if (!category) return false;
      AudioHalVolumeCurve curve;
      curve.deviceCategory = *category;
      // A reference takes precedence: when it is given, points written inside the same volume
      // element are not read.
      if (auto ref = Attribute(volume, "ref")) {
        auto it = references_.find(*ref);
        if (it == references_.end()) return Fail(volume, "unknown reference " + *ref);
        // Copied and not moved, because several volumes may refer to the same curve.
        curve.curvePoints = it->second;
      } else {
        auto points = Points(volume);
        if (!points) return false;
        curve.curvePoints = std::move(*points);
      }
      group.volumeCurves.push_back(std::move(curve));
    }
    config->volumeGroups.push_back(std::move(group));
    return true;
  }

  bool AddCapConfig(const xmlNode* root, AudioHalEngineConfig* config) {
    AudioHalEngineConfig::CapSpecificConfig cap;
    // Set by the section element itself and not by its content, so an empty <criteria/> is enough
    // to produce a configuration that is present but empty.
    bool present = false;
    for (const xmlNode* types : Children(root, "criterion_types")) {
      present = true;
      for (const xmlNode* node : Children(types, "criterion_type")) {
        auto name = Required(node, "name");
        if (!name) return false;
        AudioHalCapCriterionType type;
        type.name = *name;
        // Any other text, and a missing attribute too, means not inclusive.
        type.isInclusive = Attribute(node, "type").value_or("") == "inclusive";
        for (const xmlNode* values : Children(node, "values")) {
          for (const xmlNode* value : Children(values, "value")) {
            auto literal = Required(value, "literal");
            if (!literal) return false;
            type.values.push_back(*literal);
          }
        }
        cap.criterionTypes.push_back(std::move(type));
      }
    }
    for (const xmlNode* criteria : Children(root, "criteria")) {
      present = true;
      for (const xmlNode* node : Children(criteria, "criterion")) {
        auto name = Required(node, "name");
        auto type = Required(node, "type");
        if (!name || !type) return false;
        cap.criteria.push_back({.name = *name,
                                .criterionTypeName = *type,
                                .defaultLiteralValue = Attribute(node, "default").value_or("")});
      }
    }
    // Without either section the field stays unset, which a reader can tell apart from an empty
    // configuration.
    if (present) config->capSpecificConfig = std::move(cap);
    return true;
  }

  const std::string& path_;
  std::map<std::string, std::vector<AudioHalVolumeCurve::CurvePoint>> references_;
};

}  // namespace

EngineConfigXmlConverter::EngineConfigXmlConverter(const std::string& device_path)
    : path_(device_path) {
  std::string content;
  if (!platform::ReadPathToString(path_, &content)) {
    PLOG(ERROR) << __func__ << ": cannot read " << path_;
    // Any read failure is reported with this status; the actual system error appears only in the
    // log line above.
    status_ = -ENOENT;
    return;
  }
  // The parser takes the length as an int, so a larger size could not be passed on correctly by
  // the cast below.
  if (content.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    LOG(ERROR) << __func__ << ": " << path_ << " is too large";
    status_ = -EINVAL;
    return;
  }
  // No network access, no entity substitution; errors are logged here.
  xmlResetLastError();
  // The parser builds its own tree from the text, so the local buffer may go away when the
  // constructor returns.
  document_.reset(xmlReadMemory(content.data(), static_cast<int>(content.size()), nullptr,
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR |
                                             XML_PARSE_NOWARNING));
  if (document_ == nullptr) {
    // The last error was cleared before parsing, so what is found here belongs to this document.
    // It may still be missing, and then the line is logged without details.
    const xmlError* error = xmlGetLastError();
    LOG(ERROR) << __func__ << ": " << path_ << " is not well-formed XML"
               << (error != nullptr && error->message != nullptr
                       ? std::string(": line ") + std::to_string(error->line) + ": " +
                             android::base::Trim(error->message)
                       : std::string());
    status_ = -EINVAL;
  }
}

EngineConfigXmlConverter::~EngineConfigXmlConverter() = default;

void EngineConfigXmlConverter::init() {
  // Leaves the status of the failed constructor in place, so the original cause is not
  // overwritten.
  if (document_ == nullptr) return;
  const xmlNode* root = xmlDocGetRootElement(document_.get());
  if (root == nullptr || !Is(root, "configuration")) {
    LOG(ERROR) << __func__ << ": " << path_ << ": root element is not <configuration>";
    status_ = -EINVAL;
    return;
  }
  // Filled separately from the member, so that a conversion failing halfway leaves the member as
  // it was.
  AudioHalEngineConfig config;
  if (!Conversion(path_).Convert(root, &config)) {
    status_ = -EINVAL;
    return;
  }
  config_ = std::move(config);
  status_ = 0;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::config
