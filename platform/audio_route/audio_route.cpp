// Turns a mixer-paths XML file into named lists of control changes and writes them to a sound card
// through tinyalsa. Init reads the card's controls, parses the file against them and writes the
// initial values; after that, applying or resetting a path edits only the pending values in
// memory, and an update pushes the differences to the card. The parser checks each index and value
// range once, so the later steps use the settings without checking them again. The handle owns the
// open mixer, and the control pointers stay valid only as long as it does.
#define LOG_TAG "audio_route"

#include "audio_route/audio_route.h"

#include <android-base/logging.h>
#include <android-base/strings.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths/path_resolver.h"
#include "tinyalsa/asoundlib.h"

namespace {

// The three vectors have one entry per element of the control and keep that length after init.
// Values are held as int for each type: a bool as 0 or 1, an enum as the index of its text, a byte
// as 0 to 255.
struct Control {
  mixer_ctl* ctl = nullptr;
  mixer_ctl_type type = MIXER_CTL_TYPE_UNKNOWN;
  std::string name;
  std::vector<int> reset;    // initial values
  std::vector<int> pending;  // values the next update writes
  std::vector<int> active;   // values last read from or written to the card
};

// One control change of a path: values from element `offset` on.
struct Setting {
  // An index into audio_route::controls, which is not changed after init. ParseCtl ensures that
  // offset plus the number of values stays within the control's length; applying and resetting
  // rely on that.
  size_t control = 0;
  unsigned offset = 0;
  std::vector<int> values;
};

// Accepts the whole trimmed text or nothing: "7x", an empty text and a number too large for long
// long all give nullopt. Base 0 lets the prefix decide, so "0x10" is 16, but "010" is read as
// octal and gives 8.
std::optional<long long> ParseNumber(const std::string& text) {
  std::string trimmed = android::base::Trim(text);
  if (trimmed.empty()) return std::nullopt;
  // strtoll reports overflow only through errno and does not clear it on success, so an older
  // error would otherwise look like a failed parse.
  errno = 0;
  char* end = nullptr;
  long long value = strtoll(trimmed.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0') return std::nullopt;
  return value;
}

}  // namespace

struct audio_route {
  mixer* mix = nullptr;
  std::string file;
  std::vector<Control> controls;
  std::map<std::string, std::vector<Setting>> paths;
};

namespace {

// Paths copy the settings of the paths they name, so a small file whose paths
// each name the previous one twice would expand exponentially. The settings
// of all paths together may hold at most this many control values.
constexpr size_t kMaxExpandedValues = size_t{1} << 18;

// Works on a handle whose controls are already filled in, since each ctl is resolved by name
// against them. It borrows the handle; after a failed parse the handle may hold some paths and
// initial values, and the caller has to discard it.
class MixerPathsParser {
 public:
  MixerPathsParser(audio_route* ar) : ar_(ar) {}

  bool Parse(const std::string& xml) {
    // NOERROR and NOWARNING stop libxml2 from printing messages itself; the last error is fetched
    // and logged below with the file's name. NONET forbids network access while parsing.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), ar_->file.c_str(),
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) {
      const xmlError* e = xmlGetLastError();
      LOG(ERROR) << "audio_route_init: " << ar_->file << ": not well-formed XML"
                 << (e != nullptr ? ": line " + std::to_string(e->line) + ": " +
                                        android::base::Trim(e->message ? e->message : "")
                                  : std::string());
      return false;
    }
    // Nodes live only until xmlFreeDoc, so everything kept in the handle is a copy. ParseRoot
    // returns on success and failure alike, which lets one call free the document in both cases.
    bool ok = ParseRoot(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return ok;
  }

 private:
  static std::string Name(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }

  // Tells an absent attribute (nullopt) from an empty one (""). xmlGetProp returns an allocated
  // string, which is copied before it is freed.
  static std::optional<std::string> Attr(xmlNodePtr node, const char* key) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(key));
    if (value == nullptr) return std::nullopt;
    std::string text = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return text;
  }

  // Builds the position for messages, such as `mixer_paths.xml:3: <ctl name="Not On This Card"
  // value="1">` after the file's directory. Attributes that are absent are left out.
  std::string Where(xmlNodePtr node) const {
    std::string text = ar_->file + ":" + std::to_string(xmlGetLineNo(node)) + ": <" + Name(node);
    for (const char* key : {"name", "id", "value"}) {
      if (auto value = Attr(node, key)) text += std::string(" ") + key + "=\"" + *value + "\"";
    }
    return text + ">";
  }

  bool Fail(xmlNodePtr node, const std::string& what) const {
    LOG(ERROR) << "audio_route_init: " << Where(node) << ": " << what;
    return false;
  }

  bool ParseRoot(xmlNodePtr root) {
    if (root == nullptr || Name(root) != "mixer") {
      LOG(ERROR) << "audio_route_init: " << ar_->file << ": root element must be <mixer>";
      return false;
    }
    for (xmlNodePtr node = root->children; node != nullptr; node = node->next) {
      // Whitespace and comments between elements are nodes too and are passed over.
      if (node->type != XML_ELEMENT_NODE) continue;
      const std::string name = Name(node);
      if (name == "ctl") {
        std::optional<Setting> setting;
        if (!ParseCtl(node, &setting)) return false;
        // Initial values reach only `pending` and `reset` here. Nothing goes to the card until the
        // whole file has parsed, so a bad element further down leaves the card untouched. If two
        // entries set the same element, the later one wins.
        if (setting) Apply(*setting, /*initial=*/true);
      } else if (name == "path") {
        if (!ParsePath(node)) return false;
      } else {
        return Fail(node, "unknown element");
      }
    }
    return true;
  }

  // Flattens a path into one list of settings, with nested paths copied in at the place where they
  // are named. That order matters: a later setting for the same element overrides an earlier one
  // when the path is applied.
  bool ParsePath(xmlNodePtr node) {
    auto name = Attr(node, "name");
    if (!name || name->empty()) return Fail(node, "path without a name");
    if (ar_->paths.count(*name) != 0) return Fail(node, "path defined twice");
    std::vector<Setting> settings;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      const std::string kind = Name(child);
      if (kind == "ctl") {
        std::optional<Setting> setting;
        if (!ParseCtl(child, &setting)) return false;
        if (setting) {
          if (!Count(child, setting->values.size())) return false;
          settings.push_back(std::move(*setting));
        }
      } else if (kind == "path") {
        auto ref = Attr(child, "name");
        // A reference without a name ends up like an unknown one. The path being parsed is not in
        // the map yet, so it cannot name itself, and cycles are impossible.
        auto it = ref ? ar_->paths.find(*ref) : ar_->paths.end();
        if (it == ar_->paths.end()) return Fail(child, "refers to a path not defined before");
        // Counted before the copy, so a file over the bound is refused without first allocating
        // the memory.
        if (!Count(child, path_values_[*ref])) return false;
        settings.insert(settings.end(), it->second.begin(), it->second.end());
      } else {
        return Fail(child, "unknown element in a path");
      }
    }
    // The flattened size is stored so that a later path naming this one can be charged for it in
    // one step. A path with 3 values, inlined once elsewhere, counts 3 for itself and 3 more for
    // the copy.
    size_t values = 0;
    for (const Setting& setting : settings) values += setting.values.size();
    path_values_[*name] = values;
    ar_->paths.emplace(*name, std::move(settings));
    return true;
  }

  // Adds `values` to the expanded size of the file's paths; false, logged,
  // once the bound is passed.
  bool Count(xmlNodePtr node, size_t values) {
    // Compared by subtraction so that the sum cannot overflow. expanded_values_ never exceeds the
    // bound, because it grows only after this check, so the difference cannot wrap either.
    if (values > kMaxExpandedValues - expanded_values_) {
      return Fail(node, "paths expand to more than " + std::to_string(kMaxExpandedValues) +
                            " control values");
    }
    expanded_values_ += values;
    return true;
  }

  // A control unknown to the card is skipped with a warning (files serve
  // several hardware variants); a bad value is an error.
  bool ParseCtl(xmlNodePtr node, std::optional<Setting>* out) {
    auto name = Attr(node, "name");
    if (!name || name->empty()) return Fail(node, "ctl without a name");
    auto value = Attr(node, "value");
    if (!value) return Fail(node, "ctl without a value");
    size_t index = ar_->controls.size();
    // If several controls share a name, the first one on the card is taken.
    for (size_t i = 0; i < ar_->controls.size(); ++i) {
      if (ar_->controls[i].name == *name) {
        index = i;
        break;
      }
    }
    if (index == ar_->controls.size()) {
      LOG(WARNING) << "audio_route_init: " << Where(node) << ": no such control, skipped";
      // Leaves *out empty while returning true, which is how callers tell a skipped ctl from an
      // error. The value is not checked in this case.
      return true;
    }
    const Control& control = ar_->controls[index];
    const unsigned count = static_cast<unsigned>(control.active.size());
    Setting setting;
    setting.control = index;
    std::optional<unsigned> id;
    if (auto id_text = Attr(node, "id")) {
      auto parsed = ParseNumber(*id_text);
      // Checked as long long before the cast below, so neither a negative nor a huge id can turn
      // into a valid index.
      if (!parsed || *parsed < 0 || *parsed >= count) {
        return Fail(node, "id out of range 0.." + std::to_string(count - 1));
      }
      id = static_cast<unsigned>(*parsed);
    }
    switch (control.type) {
      case MIXER_CTL_TYPE_ENUM: {
        int found = -1;
        for (unsigned i = 0; i < mixer_ctl_get_num_enums(control.ctl); ++i) {
          // The text has to match exactly, including case, and its index is what gets stored:
          // "Speaker" among Off, Speaker, Earpiece becomes 1.
          if (*value == mixer_ctl_get_enum_string(control.ctl, i)) found = static_cast<int>(i);
        }
        if (found < 0) return Fail(node, "value is not one of the control's texts");
        SetOne(&setting, id, count, found);
        break;
      }
      case MIXER_CTL_TYPE_BOOL:
      case MIXER_CTL_TYPE_INT: {
        auto number = ParseNumber(*value);
        const int min = control.type == MIXER_CTL_TYPE_BOOL ? 0 : mixer_ctl_get_range_min(control.ctl);
        const int max = control.type == MIXER_CTL_TYPE_BOOL ? 1 : mixer_ctl_get_range_max(control.ctl);
        // The range is tested on the long long, so a number that does not fit an int is refused
        // instead of being cut down by the cast.
        if (!number || *number < min || *number > max) {
          return Fail(node, "value is not an integer in " + std::to_string(min) + ".." +
                                std::to_string(max));
        }
        SetOne(&setting, id, count, static_cast<int>(*number));
        break;
      }
      case MIXER_CTL_TYPE_BYTE: {
        // For bytes the id is the first position to fill, not a single element. With id 4, "0x01
        // 0x02 3" becomes offset 4 and values 1, 2, 3.
        setting.offset = id.value_or(0);
        for (const auto& part : android::base::Split(*value, " ,\t\n")) {
          // Two separators in a row, as in "1, 2", produce an empty part between them.
          if (part.empty()) continue;
          auto byte = ParseNumber(part);
          if (!byte || *byte < 0 || *byte > 255) return Fail(node, "\"" + part + "\" is not a byte");
          setting.values.push_back(static_cast<int>(*byte));
        }
        // In an 8-byte control, id 6 with three bytes would end at 9, so it is refused with "needs
        // 1..2 bytes".
        if (setting.values.empty() || setting.offset + setting.values.size() > count) {
          return Fail(node, "needs 1.." + std::to_string(count - setting.offset) + " bytes");
        }
        break;
      }
      default:
        return Fail(node, "control type not supported");
    }
    *out = std::move(setting);
    return true;
  }

  // Without an id the value goes to every element: 10 on a four-element control gives {10, 10, 10,
  // 10}. With id 2 and value 77 the setting holds only {77} at offset 2, and the neighbours are
  // left alone.
  static void SetOne(Setting* setting, std::optional<unsigned> id, unsigned count, int value) {
    if (id) {
      setting->offset = *id;
      setting->values = {value};
    } else {
      setting->offset = 0;
      setting->values.assign(count, value);
    }
  }

  void Apply(const Setting& setting, bool initial) {
    Control& control = ar_->controls[setting.control];
    for (size_t i = 0; i < setting.values.size(); ++i) {
      control.pending[setting.offset + i] = setting.values[i];
      if (initial) control.reset[setting.offset + i] = setting.values[i];
    }
  }

  audio_route* ar_;
  std::map<std::string, size_t> path_values_;  // expanded size of each path
  size_t expanded_values_ = 0;
};

// The pointer leads into the map and stays valid until the handle is freed, since paths are added
// only during init. An unknown name is logged under the caller's name; a null argument returns
// quietly.
const std::vector<Setting>* FindPath(audio_route* ar, const char* name, const char* caller) {
  if (ar == nullptr || name == nullptr) return nullptr;
  auto it = ar->paths.find(name);
  if (it == ar->paths.end()) {
    LOG(ERROR) << caller << ": unable to find path '" << name << "'";
    return nullptr;
  }
  return &it->second;
}

}  // namespace

extern "C" {

audio_route* audio_route_init(unsigned int card, const char* xml_path) {
  if (xml_path == nullptr || *xml_path == '\0') {
    LOG(ERROR) << __func__ << ": no mixer paths file";
    return nullptr;
  }
  std::string xml;
  // The file is read before the mixer is opened, so a failure here has nothing to release.
  if (!platform::ReadPathToString(xml_path, &xml)) {
    PLOG(ERROR) << __func__ << ": cannot read " << xml_path;
    return nullptr;
  }
  mixer* mix = mixer_open(card);
  if (mix == nullptr) {
    LOG(ERROR) << __func__ << ": cannot open the mixer of card " << card;
    return nullptr;
  }
  auto* ar = new audio_route;
  ar->mix = mix;
  ar->file = xml_path;
  for (unsigned i = 0; i < mixer_get_num_ctls(mix); ++i) {
    Control control;
    control.ctl = mixer_get_ctl(mix, i);
    control.type = mixer_ctl_get_type(control.ctl);
    control.name = mixer_ctl_get_name(control.ctl);
    control.active.assign(mixer_ctl_get_num_values(control.ctl), 0);
    if (!control.active.empty()) {
      if (control.type == MIXER_CTL_TYPE_BYTE) {
        // Byte controls are exchanged as one uint8_t per element, so they need a buffer of that
        // width before being widened to int.
        std::vector<uint8_t> bytes(control.active.size());
        mixer_ctl_get_array(control.ctl, bytes.data(), bytes.size());
        control.active.assign(bytes.begin(), bytes.end());
      } else {
        mixer_ctl_get_array(control.ctl, control.active.data(), control.active.size());
      }
    }
    // The values found on the card are the default for resets. A ctl at the top level of the file
    // overrides them; a control the file does not initialise resets to what it was at init.
    control.reset = control.pending = control.active;
    ar->controls.push_back(std::move(control));
  }
  if (!MixerPathsParser(ar).Parse(xml)) {
    audio_route_free(ar);
    return nullptr;
  }
  // Writes only where an initial value differs from what was read above.
  audio_route_update_mixer(ar);
  LOG(INFO) << __func__ << ": " << ar->paths.size() << " paths from " << ar->file;
  return ar;
}

// Accepts null. The mixer is closed first through the handle, and closing it also ends the life of
// the control pointers in `controls`. Init uses this on a failed parse as well.
void audio_route_free(audio_route* ar) {
  if (ar == nullptr) return;
  mixer_close(ar->mix);
  delete ar;
}

// Unlike applying, asking about an unknown path logs nothing. A path whose controls were all
// skipped is still defined and gives 0.
int audio_route_supports_path(audio_route* ar, const char* name) {
  if (ar == nullptr || name == nullptr) return -1;
  return ar->paths.count(name) != 0 ? 0 : -1;
}

int audio_route_apply_path(audio_route* ar, const char* name) {
  const std::vector<Setting>* path = FindPath(ar, name, __func__);
  if (path == nullptr) return -1;
  for (const Setting& setting : *path) {
    // Only the elements named by the setting change; the others keep their pending value, perhaps
    // from a path applied earlier.
    Control& control = ar->controls[setting.control];
    std::copy(setting.values.begin(), setting.values.end(),
              control.pending.begin() + setting.offset);
  }
  return 0;
}

// Goes back to the initial values, not to those from before the path was applied. If two applied
// paths share an element, resetting one of them takes it from the other too.
int audio_route_reset_path(audio_route* ar, const char* name) {
  const std::vector<Setting>* path = FindPath(ar, name, __func__);
  if (path == nullptr) return -1;
  for (const Setting& setting : *path) {
    Control& control = ar->controls[setting.control];
    for (size_t i = 0; i < setting.values.size(); ++i) {
      control.pending[setting.offset + i] = control.reset[setting.offset + i];
    }
  }
  return 0;
}

// Carries on after a failed write, so one bad control does not block the others; the result is -1
// if at least one failed. `active` advances only on success, so the next update tries a failed
// value again.
int audio_route_update_mixer(audio_route* ar) {
  if (ar == nullptr) return -1;
  int result = 0;
  for (Control& control : ar->controls) {
    if (control.pending == control.active) continue;
    bool ok = true;
    if (control.type == MIXER_CTL_TYPE_BYTE) {
      std::vector<uint8_t> bytes(control.pending.begin(), control.pending.end());
      // Bytes are written as one block even if a single one changed.
      ok = mixer_ctl_set_array(control.ctl, bytes.data(), bytes.size()) == 0;
      if (ok) control.active = control.pending;
    } else {
      for (size_t i = 0; i < control.pending.size(); ++i) {
        // Other types are written element by element: going from {10, 10, 10, 10} to {10, 10, 77,
        // 10} costs one write.
        if (control.pending[i] == control.active[i]) continue;
        if (mixer_ctl_set_value(control.ctl, static_cast<unsigned>(i), control.pending[i]) == 0) {
          control.active[i] = control.pending[i];
        } else {
          ok = false;
        }
      }
    }
    if (!ok) {
      LOG(ERROR) << __func__ << ": cannot write control '" << control.name << "'";
      result = -1;
    }
  }
  return result;
}

// The update covers the whole card, so changes still pending from earlier calls are written too.
// An unknown path returns before that and leaves them pending.
int audio_route_apply_and_update_path(audio_route* ar, const char* name) {
  if (audio_route_apply_path(ar, name) != 0) return -1;
  return audio_route_update_mixer(ar);
}

int audio_route_reset_and_update_path(audio_route* ar, const char* name) {
  if (audio_route_reset_path(ar, name) != 0) return -1;
  return audio_route_update_mixer(ar);
}

void audio_route_reset(audio_route* ar) {
  if (ar == nullptr) return;
  for (Control& control : ar->controls) control.pending = control.reset;
}

// The handle still owns the mixer, so callers must not close it. Values written directly through
// it do not update `active`, and later updates keep comparing against the old ones.
mixer* audio_route_get_mixer(audio_route* ar) { return ar == nullptr ? nullptr : ar->mix; }

}  // extern "C"
