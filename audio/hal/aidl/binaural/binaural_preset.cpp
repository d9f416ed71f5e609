// Supplies the parameter sets for 5.1 binaural rendering: a default and three numbered presets. A
// numbered preset starts as a copy of the default and overwrites only the fields it lists, so a
// change to the default reaches the presets wherever they do not override it. The per-channel
// arrays take six values each and the band arrays ten. The four band arrays are parallel, so one
// index describes one band.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/binaural_preset.h"

#include <algorithm>

#include "audio/hal/aidl/binaural/sonm_status.h"

namespace sonm {
namespace {

// Copies the list to the front of the array without checking its length. The list must not hold
// more than M values; a shorter one leaves the tail as it was.
template <size_t M>
void Set(float (&dst)[M], std::initializer_list<float> values) {
    std::copy(values.begin(), values.end(), dst);
}

// Separate overload for the on/off flags, chosen by the element type of the array.
template <size_t M>
void Set(uint8_t (&dst)[M], std::initializer_list<uint8_t> values) {
    std::copy(values.begin(), values.end(), dst);
}

}  // namespace

BinauralPreset5p1 GetDefaultPreset5p1() {
    BinauralPreset5p1 p;
    Set(p.azimuth, {-31.f, 30.f, 1.3f, 0.f, -110.f, 112.f});
    Set(p.elevation, {-10.f, -10.f, -10.f, 0.f, 0.f, 0.f});
    Set(p.range, {2.1f, 2.1f, 2.1f, 2.1f, 2.1f, 2.1f});
    Set(p.size, {0.75f, 0.75f, 0.75f, 0.3f, 0.3f, 0.3f});
    Set(p.offaxis, {0.7f, 0.7f, 1.0f, 0.7f, 0.7f, 0.7f});
    Set(p.gain_dB, {-6.f, -6.f, -6.f, -6.f, -6.f, -6.f});
    Set(p.latefield_input_gain_dB, {0.f, 0.f, 0.f, 0.f, 0.f, 0.f});
    p.roomSizePreset = 1;
    p.rt60Low = 0.473f;
    p.rt60Mid = 0.433f;
    p.rt60High = 0.544f;
    p.latefieldGain_dB = -12.f;
    p.latefieldDiffusion = 1.f;
    p.sceneHeight = 1.06f;
    p.latefieldEnvelopment = 1.f;
    p.earlyReflectionInputGain = 0.f;
    Set(p.bandFrequency, {300, 350, 700, 800, 1500, 2000, 4500, 7500, 8000, 6000});
    Set(p.bandQ, {1, 2, 2, 3, 2, 0.5f, 1, 1, 1, 1});
    Set(p.bandGain, {4.5f, 4, 3, 2, 3, -1, -2, 0, 0, 3});
    // Bands are matched by index and not sorted by frequency: index 9 has frequency 6000, Q 1,
    // gain 3 and is on, while 7 and 8 are off.
    Set(p.bandEnabled, {1, 1, 1, 1, 1, 1, 1, 0, 0, 1});
    p.postGain = 3.f;
    return p;
}

// Builds the preset in a local and assigns it only on success, so an unknown id leaves the
// caller's preset untouched. No case changes range, room size, the rt60 values, diffusion, scene
// height or envelopment.
int GetBinauralPreset5p1(int id, BinauralPreset5p1& preset) {
    BinauralPreset5p1 p = GetDefaultPreset5p1();
    switch (id) {
        case kBinauralPreset0:
            Set(p.azimuth, {-28.4f, 28.7f, 0.6f, 0.f, -126.2f, 125.4f});
            Set(p.size, {0.8f, 0.8f, 0.8f, 0.8f, 0.1f, 0.1f});
            // Only the third channel differs from the default here, at -12 instead of 0.
            Set(p.latefield_input_gain_dB, {0.f, 0.f, -12.f, 0.f, 0.f, 0.f});
            p.latefieldGain_dB = -12.f;
            p.earlyReflectionInputGain = 0.f;
            Set(p.bandFrequency, {100, 800, 3328, 1548, 8000, 530, 5270, 6000, 8000, 2023});
            Set(p.bandQ, {1.9f, 0.667f, 0.667f, 0.51f, 1.78f, 2.871f, 2.05f, 1, 1, 1.414f});
            Set(p.bandGain, {5.5f, -3, -8.2f, 4, 2, 3.5f, 2.2f, 0, 0, 1});
            Set(p.bandEnabled, {1, 1, 1, 1, 1, 1, 1, 0, 0, 1});
            p.postGain = 5.5f;
            break;
        case kBinauralPreset1:
            Set(p.azimuth, {-25.f, 25.f, 1.3f, 0.f, -125.f, 125.f});
            Set(p.elevation, {0.f, 0.f, 0.f, 0.f, 0.f, 0.f});
            Set(p.size, {0.8f, 0.8f, 1.0f, 0.8f, 0.1f, 0.1f});
            Set(p.offaxis, {0.7f, 0.7f, 0.5f, 0.7f, 0.7f, 0.7f});
            Set(p.gain_dB, {-4.5f, -4.5f, 3.f, -20.f, -6.f, -6.f});
            Set(p.latefield_input_gain_dB, {-40.f, -40.f, -40.f, -40.f, 0.f, 0.f});
            p.latefieldGain_dB = -25.f;
            p.earlyReflectionInputGain = -40.f;
            Set(p.bandFrequency, {250, 500, 8000, 12000, 4000, 2000, 4000, 6000, 8000, 4000});
            Set(p.bandQ, {1, 0.51f, 2.8f, 2.8f, 0.51f, 1, 1, 1, 1, 1});
            Set(p.bandGain, {1.25f, 1.75f, 0.5f, 1, -3, 0, 0, 0, 0, 0.75f});
            // Index 3 is off although its gain is 1, so a nonzero gain does not mean that a band
            // is on.
            Set(p.bandEnabled, {1, 1, 1, 0, 0, 0, 0, 0, 0, 1});
            p.postGain = 0.f;
            break;
        case kBinauralPreset2:
            // Elevation, off-axis, gain and late-field input are not set here and keep the
            // default, for example an elevation of -10 for the first three channels.
            Set(p.azimuth, {-42.3f, 42.7f, 1.3f, 0.f, -126.2f, 125.4f});
            Set(p.size, {0.8f, 0.8f, 0.8f, 0.8f, 0.1f, 0.1f});
            p.latefieldGain_dB = -30.f;
            p.earlyReflectionInputGain = 0.f;
            Set(p.bandFrequency, {1000, 50, 5200, 500, 807, 1050, 1550, 2463, 4000, 10000});
            Set(p.bandQ, {0.404f, 0.8f, 0.67f, 1.78f, 2.04f, 2.56f, 1.414f, 1.22f, 1.414f, 1.414f});
            Set(p.bandGain, {-1, 6, -0.6f, 3.1f, -2.4f, 2.2f, 4, -6.3f, -3.7f, 1});
            Set(p.bandEnabled, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
            p.postGain = 7.7f;
            break;
        default:
            return kSonmInvalidArgument;
    }
    preset = p;
    return kSonmSuccess;
}

}  // namespace sonm
