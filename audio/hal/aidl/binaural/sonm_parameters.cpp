// Builds the constant tables that describe the adjustable values of sources, scene and post
// processor, and looks up entries and defaults in them. Small helpers pack bounds and default into
// typed values, and the list functions keep the finished tables in function-local statics, so
// returned pointers stay valid while the program runs. In every table an entry's id equals its
// index, and the default lookups depend on that.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_parameters.h"

#include <array>
#include <cstdio>

namespace sonm {
namespace {

// Stores the name as a pointer without copying the text, so the string must outlive the
// declaration. Literals do, and generated names need storage of their own.
ParameterDeclaration Declare(int id, const char* name, ParameterType type, int32_t rangeType,
                             ParameterValue lo, ParameterValue hi, ParameterValue def) {
    ParameterDeclaration d;
    d.id = id;
    d.type = type;
    d.range.type = rangeType;
    d.range.minimum = lo;
    d.range.maximum = hi;
    d.defaultValue = def;
    d.name = name;
    return d;
}

// Wrapping all three numbers here gives the bounds and the default the same type tag as the
// parameter itself.
ParameterDeclaration FloatParam(int id, const char* name, float lo, float hi, float def) {
    return Declare(id, name, kParameterFloat, 1, ParameterValue::Float(lo),
                   ParameterValue::Float(hi), ParameterValue::Float(def));
}

ParameterDeclaration IntParam(int id, const char* name, int lo, int hi, int def) {
    return Declare(id, name, kParameterInt, 2, ParameterValue::Int(lo), ParameterValue::Int(hi),
                   ParameterValue::Int(def));
}

// The range code is -1 although kParameterBool is 0, so a range type cannot be compared directly
// with a ParameterType.
ParameterDeclaration BoolParam(int id, const char* name, bool def) {
    return Declare(id, name, kParameterBool, -1, ParameterValue::Bool(false),
                   ParameterValue::Bool(true), ParameterValue::Bool(def));
}

// Keeps the generated names next to the entries that point to them. A copied table would still
// point into the names of the original, so the object is best left where it was built.
struct PostProcessorTable {
    // The longest generated names, such as those ending in gain_dB, take 33 characters and a
    // terminator, which fits in 48.
    char names[kPostProcessorParameterCount][48];
    ParameterDeclaration entries[kPostProcessorParameterCount];
    PostProcessorTable() {
        static const float kFc[10] = {31, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
        // Each band occupies four consecutive ids in the order fc, q, gain, enabled. Band 3, for
        // example, has ids 12 to 15.
        for (int b = 0; b < 10; ++b) {
            snprintf(names[4 * b], sizeof(names[0]), "post_processor.peq.band.%d.fc", b);
            snprintf(names[4 * b + 1], sizeof(names[0]), "post_processor.peq.band.%d.q", b);
            snprintf(names[4 * b + 2], sizeof(names[0]), "post_processor.peq.band.%d.gain_dB", b);
            snprintf(names[4 * b + 3], sizeof(names[0]), "post_processor.peq.band.%d.enabled", b);
            // The lowest and highest bands are limited to 12 dB of boost or cut, the eight between
            // them to 24 dB.
            const float gainRange = (b == 0 || b == 9) ? 12.f : 24.f;
            // One frequency range serves all bands, and the defaults from 31 to 16000 all lie
            // within it.
            entries[4 * b] = FloatParam(4 * b, names[4 * b], 26.f, 19000.f, kFc[b]);
            entries[4 * b + 1] = FloatParam(4 * b + 1, names[4 * b + 1], 0.5f, 5.f, 0.7071f);
            entries[4 * b + 2] =
                    FloatParam(4 * b + 2, names[4 * b + 2], -gainRange, gainRange, 0.f);
            entries[4 * b + 3] = BoolParam(4 * b + 3, names[4 * b + 3], true);
        }
        // Ten bands of four parameters fill ids 0 to 39, so this switch comes next.
        entries[40] = BoolParam(40, "post_processor.limiter.enabled", true);
    }
};

}  // namespace

const ParameterDeclaration* ListSourceParameters() {
    // The array size comes from the declared count: a surplus entry fails to compile, but a
    // missing one would silently leave a last element with id 0 and unknown type. The static is
    // initialised once, even if several threads make the first call together.
    static const std::array<ParameterDeclaration, kSourceParameterCount> table = {
            FloatParam(0, "azimuth_degrees", -180.f, 180.f, 0.f),
            FloatParam(1, "elevation_degrees", -90.f, 90.f, 0.f),
            FloatParam(2, "range_m", 0.f, 5.f, 2.1f),
            FloatParam(3, "size", 0.f, 1.f, 0.f),
            FloatParam(4, "offaxis", 0.f, 1.f, 0.7f),
            BoolParam(5, "mute", false),
            FloatParam(6, "gain_dB", -20.f, 20.f, -6.f),
            FloatParam(7, "latefield_input_gain_dB", -40.f, 0.f, 0.f),
    };
    return table.data();
}

const ParameterDeclaration* ListSceneParameters() {
    // A new entry has to go where its id says, or the default lookup returns a neighbour's value.
    // The preset ranges 0 to 6 and 0 to 4 match the seven absorption rows and five room sizes in
    // the room code. The default quaternion 1, 0, 0, 0 is the identity, meaning no head rotation.
    static const std::array<ParameterDeclaration, kSceneParameterCount> table = {
            BoolParam(0, "listener.useNearFieldModel", false),
            BoolParam(1, "listener.usePinnaNotch", true),
            BoolParam(2, "listener.usePinnaPeak", true),
            BoolParam(3, "listener.usePinnaShadow", true),
            BoolParam(4, "listener.useShoulderBounce", true),
            IntParam(5, "listener.blockHeadIndex", 0, 24, 12),
            FloatParam(6, "listener.shoulderScale", 0.f, 1.f, 0.5f),
            FloatParam(7, "listener.shadowScaling", 0.f, 1.f, 1.f),
            FloatParam(8, "listener.pinnaBeta", 0.f, 1.f, 1.f),
            BoolParam(9, "directEnable", true),
            BoolParam(10, "earlyEnable", true),
            BoolParam(11, "latefieldEnable", true),
            FloatParam(12, "latefieldGain_dB", -90.f, 0.f, -12.f),
            FloatParam(13, "latefieldEnvelopment", 0.f, 1.f, 1.f),
            FloatParam(14, "latefieldDiffusion", 0.f, 1.f, 1.f),
            IntParam(15, "earlyReflectionCount", 0, 10, 4),
            FloatParam(16, "earlyReflectionDecorrelation", 0.f, 1.f, 1.f),
            FloatParam(17, "earlyReflectionInputGain", -40.f, 0.f, 0.f),
            FloatParam(18, "absorptionDistributionVariation", 0.f, 1.f, 0.8f),
            FloatParam(19, "absorptionDistributionIntensity", 0.f, 1.f, 0.8f),
            IntParam(20, "absorptionDistributionPreset", 0, 6, 1),
            FloatParam(21, "RT60_low_seconds", 0.15f, 3.f, 0.5f),
            FloatParam(22, "RT60_mid_seconds", 0.15f, 3.f, 0.2f),
            FloatParam(23, "RT60_high_seconds", 0.15f, 3.f, 0.2f),
            IntParam(24, "roomSizePreset", 0, 4, 1),
            FloatParam(25, "listener.quaternion_w", -1.f, 1.f, 1.f),
            FloatParam(26, "listener.quaternion_x", -1.f, 1.f, 0.f),
            FloatParam(27, "listener.quaternion_y", -1.f, 1.f, 0.f),
            FloatParam(28, "listener.quaternion_z", -1.f, 1.f, 0.f),
            FloatParam(29, "scene_height_meters", 0.1f, 2.9f, 1.06f),
    };
    return table.data();
}

const ParameterDeclaration* ListPostProcessorParameters() {
    // Static storage keeps the names inside the object alive for as long as the entries that refer
    // to them.
    static const PostProcessorTable table;
    return table.entries;
}

const ModuleDeclaration* GetModuleDeclaration(ModuleID id) {
    static const int kRates[] = {44100, 48000};
    static const int kGainBlocks[] = {512};
    static const int kPostBlocks[] = {128, 256, 480, 512, 960, 1024, 1920, 2048};
    static const ParameterDeclaration kGainParams[] = {
            FloatParam(0, "Gain (linear)", 0.f, 1.f, 1.f)};
    // Each count must equal the length of the array after it, since readers get only a pointer.
    // Initialising this table also builds the post processor's list, whichever module is asked for
    // first.
    static const ModuleDeclaration modules[] = {
            {kModuleGainExample, "Gain (example)", 2, kRates, 1, kGainBlocks, 1, kGainParams},
            {kModulePostProcessor, "PostProcessor", 2, kRates, 8, kPostBlocks,
             kPostProcessorParameterCount, ListPostProcessorParameters()},
    };
    // An id that matches neither module falls through to null, which callers have to check.
    if (id == kModuleGainExample) return &modules[0];
    if (id == kModulePostProcessor) return &modules[1];
    return nullptr;
}

// Ids below 0 or above 29 are stopped before indexing. The value returned for them has all bits
// zero and would read as 0 or false, so only its type shows that the id was unknown.
ParameterValue GetDefaultSceneParamValue(int id) {
    if (id < 0 || id >= kSceneParameterCount) return ParameterValue();
    return ListSceneParameters()[id].defaultValue;
}

// Works like the scene lookup with ids 0 to 7. Id 2, for example, returns 2.1.
ParameterValue GetDefaultSourceParamValue(int id) {
    if (id < 0 || id >= kSourceParameterCount) return ParameterValue();
    return ListSourceParameters()[id].defaultValue;
}

}  // namespace sonm
