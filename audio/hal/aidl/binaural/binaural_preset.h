/*
 * Holds the settings of one rendering preset as plain values, with comparisons split into three
 * groups: per-channel sources, room scene and equaliser. BinauralProcessorImpl::SetPreset relies
 * on the split to copy and flag only the groups that differ from its stored preset, so an
 * equaliser change does not rewrite the sources or the scene. The struct owns no memory and starts
 * out all zero; filled ones come from the lookup functions declared at the end.
 */
#pragma once

#include <cstdint>

namespace sonm {

enum BinauralPresetID : int32_t {
    kBinauralPreset0 = 0,
    kBinauralPreset1 = 1,
    kBinauralPreset2 = 2,
};

constexpr int kEqBandCount = 10;

// Virtual-speaker layout, room and equaliser of one rendering preset; N is
// the channel count (L, R, C, LFE, Ls, Rs for N = 6).
template <int N>
struct BinauralPreset {
    float azimuth[N] = {};
    float elevation[N] = {};
    float range[N] = {};
    float size[N] = {};
    float offaxis[N] = {};
    float gain_dB[N] = {};
    float latefield_input_gain_dB[N] = {};
    int32_t roomSizePreset = 0;
    float rt60Low = 0.f;
    float rt60Mid = 0.f;
    float rt60High = 0.f;
    float latefieldGain_dB = 0.f;
    float latefieldDiffusion = 0.f;
    float sceneHeight = 0.f;
    float latefieldEnvelopment = 0.f;
    float earlyReflectionInputGain = 0.f;
    float bandFrequency[kEqBandCount] = {};
    float bandQ[kEqBandCount] = {};
    float bandGain[kEqBandCount] = {};
    // Nonzero means the band is on; ApplyPendingChanges turns the value into a bool.
    uint8_t bandEnabled[kEqBandCount] = {};
    float postGain = 0.f;

    // Floats are compared exactly, so the smallest difference counts as a change, and a NaN does
    // not even equal itself.
    bool SourcesEqual(const BinauralPreset& o) const {
        for (int i = 0; i < N; ++i) {
            if (azimuth[i] != o.azimuth[i] || elevation[i] != o.elevation[i] ||
                range[i] != o.range[i] || size[i] != o.size[i] || offaxis[i] != o.offaxis[i] ||
                gain_dB[i] != o.gain_dB[i] ||
                latefield_input_gain_dB[i] != o.latefield_input_gain_dB[i]) {
                return false;
            }
        }
        return true;
    }
    bool SceneEqual(const BinauralPreset& o) const {
        return roomSizePreset == o.roomSizePreset && rt60Low == o.rt60Low && rt60Mid == o.rt60Mid &&
               rt60High == o.rt60High && latefieldGain_dB == o.latefieldGain_dB &&
               latefieldDiffusion == o.latefieldDiffusion && sceneHeight == o.sceneHeight &&
               latefieldEnvelopment == o.latefieldEnvelopment &&
               earlyReflectionInputGain == o.earlyReflectionInputGain;
    }
    // The post gain belongs to this group because it is sent to the post-processor together with
    // the bands. Settings of switched-off bands count as well.
    bool EqualiserEqual(const BinauralPreset& o) const {
        for (int b = 0; b < kEqBandCount; ++b) {
            if (bandFrequency[b] != o.bandFrequency[b] || bandQ[b] != o.bandQ[b] ||
                bandGain[b] != o.bandGain[b] || bandEnabled[b] != o.bandEnabled[b]) {
                return false;
            }
        }
        return postGain == o.postGain;
    }
    // Between them the three groups cover every field. A new field has to join one of them and the
    // matching copy in SetPreset, or a change to it goes unnoticed.
    bool operator==(const BinauralPreset& o) const {
        return SourcesEqual(o) && SceneEqual(o) && EqualiserEqual(o);
    }
};

using BinauralPreset5p1 = BinauralPreset<6>;

// kSonmSuccess and the preset for ids 0..2, kSonmInvalidArgument otherwise.
int GetBinauralPreset5p1(int id, BinauralPreset5p1& preset);
BinauralPreset5p1 GetDefaultPreset5p1();

}  // namespace sonm
