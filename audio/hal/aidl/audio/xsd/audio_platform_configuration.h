/*
 * Declares the value classes that an audio platform configuration XML file is read into, plus the
 * free read() that returns the whole tree or nothing. Three macros generate the private fields and
 * their getters, and a class's static read() fills one object from one XML node, with a shared
 * ReadContext passed by reference. Control goes from the file to the root
 * AudioPlatformConfiguration and down through the child lists. The classes have no setters, so
 * callers only get const access to a tree. Child classes stand before their parents because the
 * generated list getters index into vectors of them.
 */
#pragma once

#include <android-base/logging.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/xsd/audio_platform_configuration_enums.h"

// Forward declaration of the libxml2 node type, which keeps the library's headers out of this one.
// It has to stay at global scope: inside the namespace it would name a different, unrelated type.
struct _xmlNode;

// Value tree of "audio_platform_configuration.xml". The reader only maps XML
// to values: a missing required attribute reads as "", 0 or UNKNOWN; an
// optional one is unset and its getter is a fatal check on its presence test.
// Child lists keep document order.
namespace vendor::zorbel::quenlith::audio::hal::audio::xsd {

using XmlNode = struct _xmlNode;
// Only used by reference here, so users of the value classes do not need its definition.
class ReadContext;

// Field for a repeatable child. An absent child and an empty list look the same, and the getFirst
// getter returns null for both. The pointer it returns points into the vector, so it must not
// outlive the object that owns the list. The expansion ends in a private section, so a member
// declared after it needs its own access specifier.
#define XSD_LIST(Type, Name)                                                 \
 public:                                                                     \
  const std::vector<Type>& get##Name() const { return Name##_; }             \
  bool has##Name() const { return !Name##_.empty(); }                        \
  const Type* getFirst##Name() const { return Name##_.empty() ? nullptr : &Name##_[0]; } \
                                                                             \
 private:                                                                    \
  std::vector<Type> Name##_;

// Field that keeps "not given" apart from a value. The presence test is spelled out inside CHECK
// so that the abort message names it, for example hasCodec(), which the death tests match.
#define XSD_OPTIONAL(Type, Name)                                \
 public:                                                        \
  bool has##Name() const { return Name##_.has_value(); }        \
  const Type& get##Name() const {                               \
    CHECK(has##Name());                                         \
    return *Name##_;                                            \
  }                                                             \
                                                                \
 private:                                                       \
  std::optional<Type> Name##_;

// Field with an in-class default. There is no presence test, so an attribute that was left out
// cannot be told from one that spells the default, such as milliseconds="0".
#define XSD_REQUIRED(Type, Name, Init)                   \
 public:                                                 \
  const Type& get##Name() const { return Name##_; }      \
                                                         \
 private:                                                \
  Type Name##_ = Init;

class Argument {
 public:
  // Static member so that it can fill the private fields directly. It is declared before the first
  // macro, while the class is still in its public section.
  static Argument read(const XmlNode* node, ReadContext& ctx);
  XSD_REQUIRED(std::string, Name, "")
  XSD_OPTIONAL(std::string, Value)
};

class Feature {
 public:
  static Feature read(const XmlNode* node, ReadContext& ctx);
  XSD_REQUIRED(std::string, Name, "")
  XSD_LIST(Argument, Argument)
};

class Features {
 public:
  static Features read(const XmlNode* node, ReadContext& ctx);
  XSD_LIST(Feature, Feature)
};

// An unlisted, empty or missing voipDevice gives UNKNOWN and the path stays in the list. A gain
// that is not a number makes the whole file read as empty instead.
class Path {
 public:
  static Path read(const XmlNode* node, ReadContext& ctx);
  XSD_REQUIRED(VoipDevice, VoipDevice, VoipDevice::UNKNOWN)
  XSD_LIST(double, Gain)
};

class VoipVolume {
 public:
  static VoipVolume read(const XmlNode* node, ReadContext& ctx);
  XSD_LIST(Path, Path)
};

class Device {
 public:
  static Device read(const XmlNode* node, ReadContext& ctx);
  XSD_REQUIRED(std::string, Name, "")
  XSD_OPTIONAL(std::string, Codec)
  XSD_LIST(Argument, Argument)
};

class Devices {
 public:
  static Devices read(const XmlNode* node, ReadContext& ctx);
  XSD_LIST(Device, Device)
};

class Scenario {
 public:
  static Scenario read(const XmlNode* node, ReadContext& ctx);
  XSD_REQUIRED(std::string, Condition, "")
  XSD_REQUIRED(std::string, Output, "")
};

// Type has three outcomes: unset when the attribute is missing, UNKNOWN when it is present but
// unlisted, or a listed value. Test hasType() before getType().
class Tuner {
 public:
  static Tuner read(const XmlNode* node, ReadContext& ctx);
  XSD_OPTIONAL(TunerType, Type)
  XSD_REQUIRED(std::string, Name, "")
  XSD_LIST(Argument, Argument)
  XSD_LIST(Scenario, Scenario)
};

class Tuners {
 public:
  static Tuners read(const XmlNode* node, ReadContext& ctx);
  XSD_LIST(Tuner, Tuner)
};

class Latency {
 public:
  static Latency read(const XmlNode* node, ReadContext& ctx);
  XSD_REQUIRED(std::string, Source, "")
  XSD_REQUIRED(std::string, Sink, "")
  XSD_REQUIRED(int64_t, Milliseconds, 0)
};

class Latencies {
 public:
  static Latencies read(const XmlNode* node, ReadContext& ctx);
  XSD_LIST(Latency, Latency)
};

// An unlisted source text stays in the list as UNKNOWN, so callers have to expect that value among
// the sources.
class Enablement {
 public:
  static Enablement read(const XmlNode* node, ReadContext& ctx);
  XSD_REQUIRED(std::string, UseCase, "")
  XSD_REQUIRED(std::string, DeviceInterface, "")
  XSD_LIST(AudioSource, Source)
};

class SpatialCapture {
 public:
  static SpatialCapture read(const XmlNode* node, ReadContext& ctx);
  XSD_LIST(Enablement, Enablement)
};

// Points are kept as raw text such as "0,-4200" and are not split into numbers. Ref is only the
// name of a curve: nothing in this class looks up the Reference or checks that one exists.
class Volume {
 public:
  static Volume read(const XmlNode* node, ReadContext& ctx);
  XSD_OPTIONAL(AudioStreamType, Stream)
  XSD_OPTIONAL(DeviceCategory, DeviceCategory)
  XSD_OPTIONAL(std::string, Ref)
  XSD_LIST(std::string, Point)
};

class Reference {
 public:
  static Reference read(const XmlNode* node, ReadContext& ctx);
  XSD_REQUIRED(std::string, Name, "")
  XSD_LIST(std::string, Point)
};

class Volumes {
 public:
  static Volumes read(const XmlNode* node, ReadContext& ctx);
  XSD_LIST(Volume, Volume)
  XSD_LIST(Reference, Reference)
};

class MicrophoneDevice {
 public:
  static MicrophoneDevice read(const XmlNode* node, ReadContext& ctx);
  XSD_REQUIRED(AudioDeviceTypeIn, Type, AudioDeviceTypeIn::UNKNOWN)
  XSD_REQUIRED(AudioDeviceAddress, Address, AudioDeviceAddress::UNKNOWN)
};

class Sensitivity {
 public:
  static Sensitivity read(const XmlNode* node, ReadContext& ctx);
  XSD_REQUIRED(double, LevelDbfs, 0)
  XSD_REQUIRED(double, MaxSplDb, 0)
  XSD_REQUIRED(double, MinSplDb, 0)
};

class ResponsePoint {
 public:
  static ResponsePoint read(const XmlNode* node, ReadContext& ctx);
  XSD_REQUIRED(double, FrequencyHz, 0)
  XSD_REQUIRED(double, LevelDb, 0)
};

class FrequencyResponse {
 public:
  static FrequencyResponse read(const XmlNode* node, ReadContext& ctx);
  XSD_LIST(ResponsePoint, Point)
};

class Coordinate {
 public:
  static Coordinate read(const XmlNode* node, ReadContext& ctx);
  XSD_REQUIRED(double, X, 0)
  XSD_REQUIRED(double, Y, 0)
  XSD_REQUIRED(double, Z, 0)
};

// Group and index are doubles, so a group of 1.9 keeps its fraction. Positions and orientations
// are lists of the same Coordinate type, and a second position is kept beside the first.
class Microphone {
 public:
  static Microphone read(const XmlNode* node, ReadContext& ctx);
  XSD_REQUIRED(std::string, Id, "")
  XSD_REQUIRED(MicrophoneLocation, Location, MicrophoneLocation::UNKNOWN)
  XSD_REQUIRED(double, Group, 0)
  XSD_REQUIRED(double, IndexInTheGroup, 0)
  XSD_REQUIRED(Directionality, Directionality, Directionality::UNKNOWN)
  XSD_LIST(MicrophoneDevice, Device)
  XSD_LIST(Sensitivity, Sensitivity)
  XSD_LIST(FrequencyResponse, FrequencyResponse)
  XSD_LIST(Coordinate, Position)
  XSD_LIST(Coordinate, Orientation)
};

class Microphones {
 public:
  static Microphones read(const XmlNode* node, ReadContext& ctx);
  XSD_LIST(Microphone, Microphone)
};

// Root of the tree. Each block kind may occur several times and the blocks are not merged: with
// two features blocks, getFirstFeatures() shows only the first, so walk the list to see them all.
class AudioPlatformConfiguration {
 public:
  static AudioPlatformConfiguration read(const XmlNode* node, ReadContext& ctx);
  XSD_LIST(Features, Features)
  XSD_LIST(VoipVolume, VoipVolume)
  XSD_LIST(Devices, Devices)
  XSD_LIST(Tuners, Tuners)
  XSD_LIST(Latencies, Latencies)
  XSD_LIST(SpatialCapture, SpatialCapture)
  XSD_LIST(Volumes, Volumes)
  XSD_LIST(Microphones, Microphones)
};

#undef XSD_LIST
#undef XSD_OPTIONAL
#undef XSD_REQUIRED

// Reads the file; empty when it cannot be read or parsed, has no root
// element, fails XInclude processing, has another root element, or holds a
// number that does not parse (each logged with the file name).
std::optional<AudioPlatformConfiguration> read(const char* file);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::xsd
