// Loads the audio platform configuration from an XML file with libxml2 and turns it into a tree of
// plain objects. The free function read() parses the file, expands XInclude, checks the root
// element and starts the descent; each type's own read() then takes its attributes and reads its
// children through ReadChildren. One ReadContext travels through the whole descent and remembers
// whether a number failed to convert. Reading goes on after such a failure, but the finished tree
// is then discarded. A missing attribute is no failure: it becomes an empty value, zero, UNKNOWN
// or nullopt, depending on the field.
#define LOG_TAG "AHal::PlatformConfigXsd"

#include "audio/hal/aidl/audio/xsd/audio_platform_configuration.h"

#include <errno.h>
#include <libxml/parser.h>
#include <libxml/xinclude.h>
#include <libxml/xmlerror.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>

namespace vendor::zorbel::quenlith::audio::hal::audio::xsd {

// Tracks the first conversion error while one file is read.
class ReadContext {
 public:
  explicit ReadContext(std::string file) : file_(std::move(file)) {}
  void Fail(const XmlNode* node, std::string_view what, std::string_view text) {
    // Logs the first failure only; later ones leave the state as it is.
    if (!ok_) return;
    ok_ = false;
    LOG(ERROR) << "read: " << file_ << ":" << xmlGetLineNo(const_cast<XmlNode*>(node)) << ": element \""
               << reinterpret_cast<const char*>(node->name) << "\": " << what << " \"" << text
               << "\" is not a number";
  }
  bool ok() const { return ok_; }

 private:
  std::string file_;
  bool ok_ = true;
};

namespace {

using XmlCharPtr = std::unique_ptr<xmlChar, void (*)(void*)>;

// Strings that libxml2 hands out must go back through xmlFree. A null pointer is fine here, since
// unique_ptr does not call its deleter for null.
XmlCharPtr Owned(xmlChar* text) { return XmlCharPtr(text, xmlFree); }

// An attribute's text; absent and empty both count as missing.
std::optional<std::string> Attribute(const XmlNode* node, const char* name) {
  // xmlGetProp returns a new copy, so the text is copied into a std::string and the original freed
  // on return.
  XmlCharPtr value = Owned(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
  if (value == nullptr || value.get()[0] == '\0') return std::nullopt;
  return std::string(reinterpret_cast<const char*>(value.get()));
}

// Joins the text of the node and everything below it, with surrounding white space kept.
std::string Content(const XmlNode* node) {
  XmlCharPtr value = Owned(xmlNodeGetContent(node));
  return value != nullptr ? std::string(reinterpret_cast<const char*>(value.get())) : "";
}

// Reads the number at the start of the text: "-12.5" gives -12.5, while "" or "loud" consumes
// nothing and fails. The value is returned even then, because the caller checks the context at the
// end.
double ToDouble(const XmlNode* node, const char* what, const std::string& text, ReadContext& ctx) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise fail a good number.
  errno = 0;
  double value = strtod(begin, &end);
  if (end == begin || errno == ERANGE) ctx.Fail(node, what, text);
  return value;
}

int64_t ToLong(const XmlNode* node, const char* what, const std::string& text, ReadContext& ctx) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long value = strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE) ctx.Fail(node, what, text);
  return value;
}

// For text fields where absent and empty need not be told apart.
std::string Text(const XmlNode* node, const char* name) {
  return Attribute(node, name).value_or("");
}

// An absent attribute gives 0 without an error; text that is present but holds no number fails the
// file.
double Decimal(const XmlNode* node, const char* name, ReadContext& ctx) {
  auto text = Attribute(node, name);
  return text ? ToDouble(node, name, *text, ctx) : 0;
}

// The converter sees only text that is present; UNKNOWN stands for an absent or empty attribute.
template <typename E>
E Enum(const XmlNode* node, const char* name, E (*convert)(std::string_view)) {
  auto text = Attribute(node, name);
  return text ? convert(*text) : E::UNKNOWN;
}

// Keeps "not given" apart from whatever the converter returns for given text, which Enum cannot
// do.
template <typename E>
std::optional<E> OptionalEnum(const XmlNode* node, const char* name,
                              E (*convert)(std::string_view)) {
  auto text = Attribute(node, name);
  if (!text) return std::nullopt;
  return convert(*text);
}

// The type is checked first, which passes over text, comments and the marker nodes XInclude leaves
// among the children. The name is compared without its namespace.
bool IsElement(const XmlNode* child, const char* name) {
  return child->type == XML_ELEMENT_NODE &&
         xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Calls `fn` for every element child of `node` named `name`, in document order.
void ForEachChild(const XmlNode* node, const char* name,
                  const std::function<void(const XmlNode*)>& fn) {
  // Looks at direct children only; deeper levels are reached by the child type's own read().
  for (const XmlNode* child = node->children; child != nullptr; child = child->next) {
    if (IsElement(child, name)) fn(child);
  }
}

// Keeps document order, and leaves the vector empty when no child has the name. T needs a static
// read() taking a node and a context, which is why types without numbers accept a context they do
// not use.
template <typename T>
void ReadChildren(const XmlNode* node, const char* name, std::vector<T>& out, ReadContext& ctx) {
  ForEachChild(node, name, [&](const XmlNode* child) { out.push_back(T::read(child, ctx)); });
}

// libxml2 may report one error in several calls, so the pieces are appended to the string passed
// as context.
void CollectErrors(void* context, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A piece longer than 511 characters is cut; vsnprintf still ends it with a null.
  char buffer[512];
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  static_cast<std::string*>(context)->append(buffer);
}

}  // namespace

Argument Argument::read(const XmlNode* node, ReadContext&) {
  Argument a;
  a.Name_ = Text(node, "name");
  // Stays nullopt when the attribute is absent and also when it is empty, so value="" cannot be
  // told from no value.
  a.Value_ = Attribute(node, "value");
  return a;
}

Feature Feature::read(const XmlNode* node, ReadContext& ctx) {
  Feature f;
  f.Name_ = Text(node, "name");
  ReadChildren(node, "argument", f.Argument_, ctx);
  return f;
}

Features Features::read(const XmlNode* node, ReadContext& ctx) {
  Features f;
  ReadChildren(node, "feature", f.Feature_, ctx);
  return f;
}

Path Path::read(const XmlNode* node, ReadContext& ctx) {
  Path p;
  p.VoipDevice_ = Enum(node, "voipDevice", stringToVoipDevice);
  // Gains are the text of child elements, not attributes. An empty gain element therefore fails
  // the whole file, where an empty numeric attribute would read as 0.
  ForEachChild(node, "gain", [&](const XmlNode* gain) {
    p.Gain_.push_back(ToDouble(gain, "gain", Content(gain), ctx));
  });
  return p;
}

VoipVolume VoipVolume::read(const XmlNode* node, ReadContext& ctx) {
  VoipVolume v;
  ReadChildren(node, "path", v.Path_, ctx);
  return v;
}

Device Device::read(const XmlNode* node, ReadContext& ctx) {
  Device d;
  d.Name_ = Text(node, "name");
  // Optional, so a device without a codec differs from one that names it.
  d.Codec_ = Attribute(node, "codec");
  ReadChildren(node, "argument", d.Argument_, ctx);
  return d;
}

Devices Devices::read(const XmlNode* node, ReadContext& ctx) {
  Devices d;
  ReadChildren(node, "device", d.Device_, ctx);
  return d;
}

Scenario Scenario::read(const XmlNode* node, ReadContext&) {
  Scenario s;
  s.Condition_ = Text(node, "condition");
  s.Output_ = Text(node, "output");
  return s;
}

Tuner Tuner::read(const XmlNode* node, ReadContext& ctx) {
  Tuner t;
  // A tuner without a type holds nullopt here and not UNKNOWN.
  t.Type_ = OptionalEnum(node, "type", stringToTunerType);
  t.Name_ = Text(node, "name");
  ReadChildren(node, "argument", t.Argument_, ctx);
  ReadChildren(node, "scenario", t.Scenario_, ctx);
  return t;
}

Tuners Tuners::read(const XmlNode* node, ReadContext& ctx) {
  Tuners t;
  ReadChildren(node, "tuner", t.Tuner_, ctx);
  return t;
}

Latency Latency::read(const XmlNode* node, ReadContext& ctx) {
  Latency l;
  l.Source_ = Text(node, "source");
  l.Sink_ = Text(node, "sink");
  auto ms = Attribute(node, "milliseconds");
  // Read as a whole number: "20" gives 20, and a missing attribute gives 0 without an error.
  l.Milliseconds_ = ms ? ToLong(node, "milliseconds", *ms, ctx) : 0;
  return l;
}

Latencies Latencies::read(const XmlNode* node, ReadContext& ctx) {
  Latencies l;
  ReadChildren(node, "latency", l.Latency_, ctx);
  return l;
}

Enablement Enablement::read(const XmlNode* node, ReadContext&) {
  Enablement e;
  e.UseCase_ = Text(node, "useCase");
  e.DeviceInterface_ = Text(node, "deviceInterface");
  ForEachChild(node, "source", [&](const XmlNode* source) {
    // The element text goes straight to the converter, even when it is empty; the UNKNOWN default
    // of Enum does not apply here.
    e.Source_.push_back(stringToAudioSource(Content(source)));
  });
  return e;
}

SpatialCapture SpatialCapture::read(const XmlNode* node, ReadContext& ctx) {
  SpatialCapture s;
  ReadChildren(node, "enablement", s.Enablement_, ctx);
  return s;
}

Volume Volume::read(const XmlNode* node, ReadContext&) {
  Volume v;
  // Stream, category and reference are all optional, and no combination of them is checked here.
  v.Stream_ = OptionalEnum(node, "stream", stringToAudioStreamType);
  v.DeviceCategory_ = OptionalEnum(node, "deviceCategory", stringToDeviceCategory);
  v.Ref_ = Attribute(node, "ref");
  // Points are kept as raw text, so a malformed one does not fail the file and is left to whoever
  // uses the curve.
  ForEachChild(node, "point", [&](const XmlNode* point) { v.Point_.push_back(Content(point)); });
  return v;
}

Reference Reference::read(const XmlNode* node, ReadContext&) {
  Reference r;
  // Volumes point at this name through their ref attribute; the link is not resolved while
  // reading.
  r.Name_ = Text(node, "name");
  ForEachChild(node, "point", [&](const XmlNode* point) { r.Point_.push_back(Content(point)); });
  return r;
}

Volumes Volumes::read(const XmlNode* node, ReadContext& ctx) {
  Volumes v;
  ReadChildren(node, "volume", v.Volume_, ctx);
  ReadChildren(node, "reference", v.Reference_, ctx);
  return v;
}

MicrophoneDevice MicrophoneDevice::read(const XmlNode* node, ReadContext&) {
  MicrophoneDevice d;
  // Both fields fall back to UNKNOWN separately, so a device may have a known type and an unknown
  // address.
  d.Type_ = Enum(node, "type", stringToAudioDeviceTypeIn);
  d.Address_ = Enum(node, "address", stringToAudioDeviceAddress);
  return d;
}

Sensitivity Sensitivity::read(const XmlNode* node, ReadContext& ctx) {
  Sensitivity s;
  // A missing level reads as 0, the same as a level given as "0".
  s.LevelDbfs_ = Decimal(node, "levelDbfs", ctx);
  s.MaxSplDb_ = Decimal(node, "maxSplDb", ctx);
  s.MinSplDb_ = Decimal(node, "minSplDb", ctx);
  return s;
}

ResponsePoint ResponsePoint::read(const XmlNode* node, ReadContext& ctx) {
  ResponsePoint p;
  p.FrequencyHz_ = Decimal(node, "frequencyHz", ctx);
  p.LevelDb_ = Decimal(node, "levelDb", ctx);
  return p;
}

FrequencyResponse FrequencyResponse::read(const XmlNode* node, ReadContext& ctx) {
  FrequencyResponse f;
  ReadChildren(node, "point", f.Point_, ctx);
  return f;
}

Coordinate Coordinate::read(const XmlNode* node, ReadContext& ctx) {
  Coordinate c;
  // An omitted axis is 0, so x="1" alone gives the point (1, 0, 0).
  c.X_ = Decimal(node, "x", ctx);
  c.Y_ = Decimal(node, "y", ctx);
  c.Z_ = Decimal(node, "z", ctx);
  return c;
}

Microphone Microphone::read(const XmlNode* node, ReadContext& ctx) {
  Microphone m;
  m.Id_ = Text(node, "id");
  m.Location_ = Enum(node, "location", stringToMicrophoneLocation);
  m.Group_ = Decimal(node, "group", ctx);
  // An absent index looks the same as an explicit 0, because Decimal does not report absence.
  m.IndexInTheGroup_ = Decimal(node, "indexInTheGroup", ctx);
  m.Directionality_ = Enum(node, "directionality", stringToDirectionality);
  // Children are gathered by element name, so their order counts within one kind but not between
  // kinds.
  ReadChildren(node, "device", m.Device_, ctx);
  ReadChildren(node, "sensitivity", m.Sensitivity_, ctx);
  ReadChildren(node, "frequencyResponse", m.FrequencyResponse_, ctx);
  ReadChildren(node, "position", m.Position_, ctx);
  ReadChildren(node, "orientation", m.Orientation_, ctx);
  return m;
}

Microphones Microphones::read(const XmlNode* node, ReadContext& ctx) {
  Microphones m;
  ReadChildren(node, "microphone", m.Microphone_, ctx);
  return m;
}

AudioPlatformConfiguration AudioPlatformConfiguration::read(const XmlNode* node,
                                                            ReadContext& ctx) {
  AudioPlatformConfiguration c;
  // Each section is a vector and may be absent or repeated. Elements with other names are passed
  // over in silence.
  ReadChildren(node, "features", c.Features_, ctx);
  ReadChildren(node, "voipVolume", c.VoipVolume_, ctx);
  ReadChildren(node, "devices", c.Devices_, ctx);
  ReadChildren(node, "tuners", c.Tuners_, ctx);
  ReadChildren(node, "latencies", c.Latencies_, ctx);
  ReadChildren(node, "spatialCapture", c.SpatialCapture_, ctx);
  ReadChildren(node, "volumes", c.Volumes_, ctx);
  ReadChildren(node, "microphones", c.Microphones_, ctx);
  return c;
}

std::optional<AudioPlatformConfiguration> read(const char* file) {
  std::string errors;
  // The handler keeps a pointer to the local string and has to be removed before that string goes
  // away. For this reason the branches below set the result or log, and none returns early.
  xmlSetGenericErrorFunc(&errors, CollectErrors);
  // Frees the document on return; the configuration holds its own copies of the text and does not
  // point into it.
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(xmlParseFile(file), xmlFreeDoc);
  std::optional<AudioPlatformConfiguration> result;
  if (doc == nullptr) {
    LOG(ERROR) << __func__ << ": cannot parse " << file << (errors.empty() ? "" : ": ") << errors;
  } else if (xmlDocGetRootElement(doc.get()) == nullptr) {
    LOG(ERROR) << __func__ << ": " << file << " has no root element";
  } else if (xmlXIncludeProcess(doc.get()) < 0) {
    // A negative result means that an include failed; zero just means the file had none.
    LOG(ERROR) << __func__ << ": XInclude processing of " << file << " failed: " << errors;
  } else {
    // XInclude may have replaced the root element with text.
    const XmlNode* root = xmlDocGetRootElement(doc.get());
    // The root is fetched again because the pointer from before the includes may no longer be
    // valid.
    if (root == nullptr) {
      LOG(ERROR) << __func__ << ": " << file << " has no root element after XInclude";
    } else if (!IsElement(root, "audioPlatformConfiguration")) {
      LOG(ERROR) << __func__ << ": " << file << ": unexpected root element \""
                 << reinterpret_cast<const char*>(root->name) << "\"";
    } else {
      ReadContext ctx(file);
      AudioPlatformConfiguration config = AudioPlatformConfiguration::read(root, ctx);
      // All or nothing: one bad number anywhere leaves the result empty, so callers never get a
      // partly converted configuration.
      if (ctx.ok()) result = std::move(config);
    }
  }
  // Puts libxml2's default handler back, on success and failure alike.
  xmlSetGenericErrorFunc(nullptr, nullptr);
  return result;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::xsd
