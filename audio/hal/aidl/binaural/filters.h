#pragma once

#include "audio/hal/aidl/binaural/allocator.h"
#include "audio/hal/aidl/binaural/simple_delay.h"

// Filter family of the renderer: ramped and static biquads, one-pole/one-zero
// sections, a batched cascade, all-pass diffusers and the design formulas.
// Objects are created with an allocator, process one buffer in place and
// never allocate while processing. Not thread-safe: one caller per object.

namespace sonm {

// y = b0*x + b1*x[n-1] + b2*x[n-2] - a1*y[n-1] - a2*y[n-2].
struct iirCoeffs {
    float b0 = 0.f;
    float b1 = 0.f;
    float b2 = 0.f;
    float a1 = 0.f;
    float a2 = 0.f;
};

// y = b0*x + b1*x[n-1] - a1*y[n-1].
struct OnePoleOneZeroCoeffs {
    float b0 = 0.f;
    float b1 = 0.f;
    float a1 = 0.f;
};

enum SonmBiquadType : int {
    kBiquadLowPass = 0,
    kBiquadHighPass = 1,
    kBiquadBandPass = 2,
    kBiquadNotch = 3,
    kBiquadPeaking = 4,
    kBiquadPeaking2 = 5,
    kBiquadLowShelf = 6,
    kBiquadHighShelf = 7,
    kBiquadNearFieldPeak = 8,
};

// Fills `out` for the given design. `q` is the quality factor, the bandwidth
// in octaves (band-pass) or the shelf slope (shelves). Returns false and
// leaves `out` untouched for a non-positive rate, Q or frequency, or a
// frequency at or above Nyquist; an unknown type clears `out` and returns
// false.
bool generateBiquadCoeffs(int type, float q, float frequency, float gainDb, float sampleRate,
                          iirCoeffs* out);
// True when the poles lie on or inside the unit circle.
bool SonmIIR_stabilityCheck(const iirCoeffs& coeffs);
float SonmIIR_CalculatePreWarpedFrequency(float sampleRate, float frequency);

// First-order high shelf; false (out untouched) unless fs > 0 and
// 0 < frequency <= fs/2, or when the result is unstable.
bool TripleShelfFilter_DesignHighShelf(float sampleRate, OnePoleOneZeroCoeffs* out,
                                       float frequency, float gainDb);
// Three-band shelf as one biquad; false (out untouched) on refused input.
bool TripleShelfFilter_DesignWithParameters(float sampleRate, iirCoeffs* out, float lowGainDb,
                                            float midGainDb, float highGainDb,
                                            float lowCrossover, float highCrossover);

// ---- Ramped mono biquad ----------------------------------------------------
struct ActiveBiquadFilterMono {
    iirCoeffs target;
    iirCoeffs current;
    float state[2] = {0.f, 0.f};
    bool newTarget = false;
    memory::Allocator* allocator = nullptr;
};

bool ActiveBiquadFilterMono_create(ActiveBiquadFilterMono** out, memory::Allocator* allocator);
void ActiveBiquadFilterMono_destroy(ActiveBiquadFilterMono* filter);
// Ramps to the coefficients across the next buffer.
void ActiveBiquadFilterMono_setNewTargets(ActiveBiquadFilterMono* filter, const iirCoeffs& coeffs);
// Jumps to the coefficients without a ramp.
void ActiveBiquadFilterMono_setCoeffs(ActiveBiquadFilterMono* filter, const iirCoeffs& coeffs);
void ActiveBiquadFilterMono_processBuffer(ActiveBiquadFilterMono* filter, float* buffer, int n);
void ActiveBiquadFilterMono_reset(ActiveBiquadFilterMono* filter);

// ---- Ramped biquad with shared target, per-channel ramps --------------------
struct ActiveBiquadChannel {
    iirCoeffs current;
    float state[2] = {0.f, 0.f};
    bool newTarget = false;
};

struct ActiveBiquadFilterMultiChannel {
    int numChannels = 0;
    int maxChannels = 0;
    iirCoeffs target;
    ActiveBiquadChannel* channels = nullptr;
    memory::Allocator* allocator = nullptr;
};

bool ActiveBiquadFilterMultiChannel_create(ActiveBiquadFilterMultiChannel** out, int maxChannels,
                                           memory::Allocator* allocator);
void ActiveBiquadFilterMultiChannel_destroy(ActiveBiquadFilterMultiChannel* filter);
// False for a count outside 1..maxChannels.
bool ActiveBiquadFilterMultiChannel_setNumChannels(ActiveBiquadFilterMultiChannel* filter, int count);
void ActiveBiquadFilterMultiChannel_setNewTargets(ActiveBiquadFilterMultiChannel* filter,
                                                  const iirCoeffs& coeffs);
void ActiveBiquadFilterMultiChannel_setCoeffs(ActiveBiquadFilterMultiChannel* filter,
                                              const iirCoeffs& coeffs);
// Filters channel `channel` in place; an out-of-range channel is ignored.
void ActiveBiquadFilterMultiChannel_processBuffer(ActiveBiquadFilterMultiChannel* filter,
                                                  float* buffer, int n, int channel);
void ActiveBiquadFilterMultiChannel_reset(ActiveBiquadFilterMultiChannel* filter);

// ---- Fixed biquad -----------------------------------------------------------
struct StaticBiquadFilter {
    iirCoeffs coeffs;
    int numChannels = 0;
    float (*state)[2] = nullptr;
    memory::Allocator* allocator = nullptr;
};

bool StaticBiquadFilter_create(StaticBiquadFilter** out, int channels, memory::Allocator* allocator);
void StaticBiquadFilter_destroy(StaticBiquadFilter* filter);
void StaticBiquadFilter_setCoeffs(StaticBiquadFilter* filter, const iirCoeffs& coeffs);
void StaticBiquadFilter_processBuffer(StaticBiquadFilter* filter, float* buffer, int n, int channel);
void StaticBiquadFilter_reset(StaticBiquadFilter* filter);

// ---- Ramped one-pole/one-zero -----------------------------------------------
struct ActivePoleZeroFilterMono {
    OnePoleOneZeroCoeffs target;
    OnePoleOneZeroCoeffs current;
    float state = 0.f;
    bool newTarget = false;
    memory::Allocator* allocator = nullptr;
};

bool ActivePoleZeroFilterMono_create(ActivePoleZeroFilterMono** out, memory::Allocator* allocator);
void ActivePoleZeroFilterMono_destroy(ActivePoleZeroFilterMono* filter);
void ActivePoleZeroFilterMono_setCoeffs(ActivePoleZeroFilterMono* filter,
                                        const OnePoleOneZeroCoeffs& coeffs);
void ActivePoleZeroFilterMono_setCoeffsImmediate(ActivePoleZeroFilterMono* filter,
                                                 const OnePoleOneZeroCoeffs& coeffs);
void ActivePoleZeroFilterMono_processBuffer(ActivePoleZeroFilterMono* filter, float* buffer, int n);
void ActivePoleZeroFilterMono_reset(ActivePoleZeroFilterMono* filter);

// ---- Fixed one-pole/one-zero, up to 48 channels -----------------------------
constexpr int kStaticPoleZeroMaxChannels = 48;

struct StaticPoleZeroFilter {
    OnePoleOneZeroCoeffs coeffs;
    float state[kStaticPoleZeroMaxChannels] = {};
    memory::Allocator* allocator = nullptr;
};

bool StaticPoleZeroFilter_create(StaticPoleZeroFilter** out, memory::Allocator* allocator);
void StaticPoleZeroFilter_destroy(StaticPoleZeroFilter* filter);
void StaticPoleZeroFilter_setCoeffs(StaticPoleZeroFilter* filter, const OnePoleOneZeroCoeffs& coeffs);
void StaticPoleZeroFilter_processBuffer(StaticPoleZeroFilter* filter, float* buffer, int n,
                                        int channel);
void StaticPoleZeroFilter_reset(StaticPoleZeroFilter* filter);

// ---- Cascade of up to 16 biquad sections ------------------------------------
// Holds non-owning references; the referenced filters must outlive the
// sections. Clear() before rebuilding the cascade for the next buffer.
class BatchedBiquadFilter {
  public:
    static constexpr int kMaxSections = 16;

    // False when the cascade is full or the channel is out of range.
    bool AddSection(ActiveBiquadFilterMono* filter);
    bool AddSection(ActiveBiquadFilterMultiChannel* filter, int channel);
    bool AddSection(StaticBiquadFilter* filter, int channel);
    void Clear();
    int SectionCount() const { return count_; }
    bool HasPendingRamp() const;

    // Runs the sections in the order added.
    void ProcessBuffer(float* buffer, int n);
    // The per-section path, always; used to check the fused path.
    void ProcessBufferUnfused(float* buffer, int n);

  private:
    enum class Kind { kMono, kMultiChannel, kStatic };
    struct Section {
        Kind kind = Kind::kMono;
        void* filter = nullptr;
        int channel = 0;
    };
    void RunSection(const Section& section, float* buffer, int n);
    void SectionCoeffsAndState(const Section& section, const iirCoeffs** coeffs, float** state);

    Section sections_[kMaxSections];
    int count_ = 0;
    bool pendingRamp_ = false;
};

// ---- Two-ear processing ----------------------------------------------------
// One filter section of one ear, whatever filter object holds it. Static
// sections have no target and never ramp.
struct BiquadLane {
    iirCoeffs* current = nullptr;
    const iirCoeffs* target = nullptr;
    float* state = nullptr;
    bool* newTarget = nullptr;
};

BiquadLane BiquadLaneOf(ActiveBiquadFilterMono* filter);
BiquadLane BiquadLaneOf(ActiveBiquadFilterMultiChannel* filter, int channel);
BiquadLane BiquadLaneOf(StaticBiquadFilter* filter, int channel);

struct PoleZeroLane {
    OnePoleOneZeroCoeffs* current = nullptr;
    const OnePoleOneZeroCoeffs* target = nullptr;
    float* state = nullptr;
    bool* newTarget = nullptr;
};

PoleZeroLane PoleZeroLaneOf(ActivePoleZeroFilterMono* filter);
PoleZeroLane PoleZeroLaneOf(StaticPoleZeroFilter* filter, int channel);

// Runs the cascades left[0..count) on `l` and right[0..count) on `r`. The
// two ears are interleaved in one loop where neither ramps, which gives the
// same samples as running each section on its own.
void ProcessBiquadLanesStereo(BiquadLane* left, BiquadLane* right, int count, float* l, float* r,
                              int n);
void ProcessPoleZeroLanesStereo(PoleZeroLane left, PoleZeroLane right, float* l, float* r, int n);

// ---- Schroeder all-pass over blocks ----------------------------------------
struct AllPassFilterBlockProcessing {
    float* memory = nullptr;   // the last N values of w, oldest first
    float* scratch = nullptr;
    int length = 0;            // N
    int capacity = 0;
    float gain = 0.f;
    memory::Allocator* allocator = nullptr;
};

bool AllPassFilterBlockProcessing_create(AllPassFilterBlockProcessing** out,
                                         memory::Allocator* allocator);
void AllPassFilterBlockProcessing_destroy(AllPassFilterBlockProcessing* filter);
// Reallocates (zeroed) only when N exceeds the current size. False for
// N <= 0 or a failed allocation.
bool AllPassFilterBlockProcessing_initialize(AllPassFilterBlockProcessing* filter, int length,
                                             float gain);
void AllPassFilterBlockProcessing_processBuffer(AllPassFilterBlockProcessing* filter, float* buffer,
                                                int n);

// ---- Nested all-pass of up to three stages ----------------------------------
struct NestedAllPassFilter {
    SimpleDelay* stages[3] = {nullptr, nullptr, nullptr};
    float gains[3] = {0.f, 0.f, 0.f};
    int lengths[3] = {0, 0, 0};
    int numStages = 0;
    memory::Allocator* allocator = nullptr;
};

bool NestedAllPassFilter_Create(NestedAllPassFilter** out, memory::Allocator* allocator);
void NestedAllPassFilter_Destroy(NestedAllPassFilter* filter);
bool NestedAllPassFilter_Initialize(NestedAllPassFilter* filter, int stageCount, const float gains[3],
                                    const int lengths[3]);
float NestedAllPassFilter_ProcessSample(NestedAllPassFilter* filter, float x);
void NestedAllPassFilter_ProcessBuffer(NestedAllPassFilter* filter, float* buffer, int n);

}  // namespace sonm
