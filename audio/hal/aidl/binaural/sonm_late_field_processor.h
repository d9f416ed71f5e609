/*
 * Holds the state and entry points of the late reverberation stage in three levels: the processor
 * points to a feedback delay network, which points to a Pinhead. The order of use is create,
 * initialize, then one processAudioBinaural call per block, with destroy at the end. That call
 * takes no sample count, so the block length has to be settled beforehand. Create, initialize and
 * update calls report failure through their bool result.
 */
#pragma once

#include "audio/hal/aidl/binaural/allocator.h"
#include "audio/hal/aidl/binaural/delay_lines.h"
#include "audio/hal/aidl/binaural/filters.h"
#include "audio/hal/aidl/binaural/simple_delay.h"
#include "audio/hal/aidl/binaural/sonm_room.h"
#include "audio/hal/aidl/binaural/sonm_vam_listener.h"

// Late reverberation: a 16-line feedback delay network whose line outputs
// are binauralised as 16 virtual directions by the Pinhead. Sized when
// initialised or given a room; processing never allocates. Render thread.

namespace sonm {

// Sizes the network's lines and diffusers, the Pinhead's tables and the processor's lengths and
// filters alike, so index n means the same line in each of them.
constexpr int kFdnLineCount = 16;

// Binauralises the 16 line outputs with integer delays and head shadow.
struct Pinhead {
    // A line has one history but two filters and two delays, since the second index is the ear.
    // That makes 16 histories against 32 delays.
    MultitapDelayLine* history[kFdnLineCount] = {};
    StaticPoleZeroFilter* shadow[kFdnLineCount][2] = {};
    int delay[kFdnLineCount][2] = {};
    int blockheadIndex = 12;
    float envelopment = 1.f;
    int largestDelay = 0;
    float* work = nullptr;  // two halves, left then right
    int workSize = 0;
    memory::Allocator* allocator = nullptr;
};

bool Pinhead_Create(Pinhead** out, memory::Allocator* allocator);
void Pinhead_Destroy(Pinhead* pinhead);
bool Pinhead_Initialize(Pinhead* pinhead, const SonmVAMListener* listener, float rate, int block,
                        float envelopment);
// The rate is passed in again because the Pinhead has no field that keeps it.
bool Pinhead_SetEnvelopment(Pinhead* pinhead, float envelopment, float rate);
bool Pinhead_UpdateBlockSize(Pinhead* pinhead, int block);
// Adds line `line`'s contribution to outputs[0] and outputs[1]; n <= block.
void Pinhead_ProcessBuffer(Pinhead* pinhead, const float* input, int line, float* const outputs[2],
                           int n);

struct FDNDelayLine {
    float* buffer = nullptr;
    int capacity = 0;
    int delay = 0;
    int writeIndex = 0;
    StaticBiquadFilter* filter = nullptr;
};

struct FeedbackDelayNetwork {
    // Held by value, so the line records live exactly as long as the network, while the buffers
    // and filters they point to are separate objects.
    FDNDelayLine lines[kFdnLineCount];
    AllPassFilterBlockProcessing* diffusers[kFdnLineCount] = {};
    Pinhead* pinhead = nullptr;
    float* work = nullptr;
    int workSize = 0;
    // Sixteen lines make four such groups. A chunk of 64 samples needs 256 floats here.
    float* laneWork = nullptr;  // four lines interleaved, 4 x chunk
    int laneWorkSize = 0;
    int chunkSize = 0;
    // Both gains start at 1, so there is no difference between old and new gain at the outset.
    float gain = 1.f;
    float previousGain = 1.f;
    memory::Allocator* allocator = nullptr;

    bool Initialize(const SonmVAMListener* listener, const int* lengths, const iirCoeffs* filters,
                    int count, int block, float rate, float envelopment);
    bool UpdateFDNParameters(const int* lengths, const iirCoeffs* filters, int count, int block);
    void ProcessBuffer(const float* input, float* const outputs[2], int n);
    bool ProcessBufferOfMaxBlockSizeOrLess(const float* input, float* const outputs[2], int n);
};

bool FeedbackDelayNetwork_Create(FeedbackDelayNetwork** out, memory::Allocator* allocator);
void FeedbackDelayNetwork_Destroy(FeedbackDelayNetwork* fdn);

struct SonmLateFieldProcessor {
    // Equals 10^(-6/20), a cut of 6 dB.
    static constexpr float kInputGain = 0.5011872f;

    float sampleRate = 0.f;
    int blockSize = 0;
    FeedbackDelayNetwork* fdn = nullptr;
    SimpleDelay* preDelay = nullptr;
    float extraGain = 1.f;
    float* rampBuffer = nullptr;
    float* workBuffer = nullptr;
    StaticBiquadFilter* inputFilter = nullptr;
    StaticPoleZeroFilter* scattering = nullptr;
    StaticPoleZeroFilter* highPass = nullptr;
    NestedAllPassFilter* diffuser = nullptr;
    float diffusion = 0.f;
    float envelopment = 1.f;
    // These two arrays have the types that the network's Initialize and UpdateFDNParameters take.
    // Keeping them inside the processor means that filling them needs no allocation.
    int lengths[kFdnLineCount] = {};
    iirCoeffs lineFilters[kFdnLineCount];
    memory::Allocator* allocator = nullptr;
};

bool SonmLateFieldProcessor_create(SonmLateFieldProcessor** out, memory::Allocator* allocator);
void SonmLateFieldProcessor_destroy(SonmLateFieldProcessor* late);
bool SonmLateFieldProcessor_initialize(SonmLateFieldProcessor* late, const SonmVAMListener* listener,
                                       const SonmRoom* room, float rate, int block);
// The room is the only outside input, so anything else the calculation needs, such as the sample
// rate, must already be in the processor.
bool SonmLateFieldProcessor_computeFdnParameters(SonmLateFieldProcessor* late, const SonmRoom* room);
bool SonmLateFieldProcessor_updateRoom(SonmLateFieldProcessor* late, const SonmRoom* room);
// The argument is in decibels, whereas the gain fields are linear factors: 0 dB corresponds to 1
// and -20 dB to 0.1.
void SonmLateFieldProcessor_setGain(SonmLateFieldProcessor* late, float db);
void SonmLateFieldProcessor_setScattering(SonmLateFieldProcessor* late, float diffusion);
bool SonmLateFieldProcessor_setEnvelopment(SonmLateFieldProcessor* late, float envelopment);
// Adds one block of late field made from `input` (left untouched) to both
// outputs.
void SonmLateFieldProcessor_processAudioBinaural(SonmLateFieldProcessor* late, const float* input,
                                                 float* const outputs[2]);

}  // namespace sonm
