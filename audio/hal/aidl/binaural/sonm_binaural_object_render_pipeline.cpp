// Renders the direct source and the image sources of a sound object into two ear outputs.
// computeSpatialParameters turns positions into delays, gains and filter targets, kept in the
// sources and in this pipeline. The render calls then read one shared delay line, filter the
// result, and move each delay and gain from its previous value to the new one across the block,
// storing the end point as the next start. updateInactiveSources keeps those start points current
// for silent images. Rendering does nothing until initialize has succeeded.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_binaural_object_render_pipeline.h"

#include <android-base/logging.h>

#include <cmath>
#include <cstring>

#include "audio/hal/aidl/binaural/dsp_utils.h"
#include "audio/hal/aidl/binaural/lane4.h"
#include "audio/hal/aidl/binaural/sonm_binaural_model.h"

namespace sonm {
namespace {

// The step divides by n, not n - 1, so the ramp stops one step short of its end and the next block
// begins exactly there. From 0 to 1 over 4 samples it gives 0, 0.25, 0.5, 0.75.
void Ramp(float* buffer, float start, float end, int n) {
    const float step = (end - start) / static_cast<float>(n);
    eigenDSP_vramp(&start, &step, buffer, 1, n);
}

using namespace lanes;
// Inside the member functions kLanes names the class's constant, while LaneBiquad and the lane
// filters are sized by the one in lane4.h. The interleaved layout relies on both being the same.
static_assert(kLanes == SonmBinauralObjectRenderPipeline::kLanes);

}  // namespace

bool SonmBinauralObjectRenderPipeline_create(SonmBinauralObjectRenderPipeline** out,
                                             memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    // This builds the object only; buffers, filters and the delay line come with initialize, which
    // can report a failure of its own.
    auto* pipeline = memory::NewObject<SonmBinauralObjectRenderPipeline>(allocator);
    if (pipeline == nullptr) return false;
    pipeline->allocator = allocator;
    *out = pipeline;
    return true;
}

void SonmBinauralObjectRenderPipeline_destroy(SonmBinauralObjectRenderPipeline* pipeline) {
    if (pipeline == nullptr) return;
    pipeline->release();
    memory::DeleteObject(pipeline->allocator, pipeline);
}

// Runs at the start of initialize, after a failed one and before deletion, so it has to cope with
// a pipeline that is empty or half built. Each pointer is nulled as its object goes, which lets
// the call be repeated.
void SonmBinauralObjectRenderPipeline::release() {
    SincDelay_Destroy(delay);
    delay = nullptr;
    for (float** pair : {earBuffer, shoulderBuffer, scatterBuffer, rampBuffer, laneRead[0],
                         laneRead[1], laneRead[2], laneRead[3], laneWork, laneScatter}) {
        for (int ear = 0; ear < 2; ++ear) {
            allocator->free(pair[ear]);
            pair[ear] = nullptr;
        }
    }
    StaticPoleZeroFilter_destroy(shoulderShadow);
    shoulderShadow = nullptr;
    StaticBiquadFilter_destroy(shoulderBandpass);
    shoulderBandpass = nullptr;
    for (int ear = 0; ear < 2; ++ear) {
        for (ActiveBiquadFilterMono** f :
             {&pinnaResonance[ear], &pinnaNotch1[ear], &pinnaNotch2[ear], &nearField[ear]}) {
            ActiveBiquadFilterMono_destroy(*f);
            *f = nullptr;
        }
        ActivePoleZeroFilterMono_destroy(pinnaShadow[ear]);
        pinnaShadow[ear] = nullptr;
    }
    ready = false;
}

bool SonmBinauralObjectRenderPipeline::initialize(float rate, int block) {
    if (!(rate >= 1.f) || block < 1) return false;
    // Dropping everything first allows a second call with another rate or block size.
    release();
    sampleRate = rate;
    blockSize = block;
    bool ok = true;
    for (float** pair : {earBuffer, shoulderBuffer, scatterBuffer, rampBuffer, laneRead[0],
                         laneRead[1], laneRead[2], laneRead[3]}) {
        for (int ear = 0; ear < 2; ++ear) {
            pair[ear] = static_cast<float*>(
                    allocator->calloc(static_cast<size_t>(block), sizeof(float)));
            // Failures are collected in ok rather than returned at once, so the single check
            // further down releases whatever was allocated.
            ok = ok && pair[ear] != nullptr;
        }
    }
    for (float** pair : {laneWork, laneScatter}) {
        for (int ear = 0; ear < 2; ++ear) {
            // These hold four interleaved sources, hence kLanes floats for each sample of the
            // block.
            pair[ear] = static_cast<float*>(
                    allocator->calloc(static_cast<size_t>(block) * kLanes, sizeof(float)));
            ok = ok && pair[ear] != nullptr;
        }
    }
    ok = ok && StaticPoleZeroFilter_create(&shoulderShadow, allocator) &&
         StaticBiquadFilter_create(&shoulderBandpass, 2, allocator);
    for (int ear = 0; ok && ear < 2; ++ear) {
        ok = ActiveBiquadFilterMono_create(&pinnaResonance[ear], allocator) &&
             ActiveBiquadFilterMono_create(&pinnaNotch1[ear], allocator) &&
             ActiveBiquadFilterMono_create(&pinnaNotch2[ear], allocator) &&
             ActiveBiquadFilterMono_create(&nearField[ear], allocator) &&
             ActivePoleZeroFilterMono_create(&pinnaShadow[ear], allocator);
    }
    // Room for the time sound takes over 130 m plus one block. At 48000 Hz and a block of 512 that
    // is 18192 + 512 = 18704 samples.
    const int maxDelay = static_cast<int>(rate * 130.f / kSpeedOfSound + block);
    ok = ok && SincDelay_Create(&delay, allocator) &&
         SincDelay_Initialize(delay, 4, 1024, maxDelay, block);
    if (!ok) {
        LOG(DEBUG) << __func__ << ": failed for rate " << rate << " block " << block;
        release();
        return false;
    }
    OnePoleOneZeroCoeffs shadow;
    // Both shoulder filters depend on the sample rate alone, so they are set once here and left
    // out of the per-block update.
    SonmBinauralModel_getShoulderHeadShadowFilterCoeffs(rate, &shadow);
    StaticPoleZeroFilter_setCoeffs(shoulderShadow, shadow);
    iirCoeffs band;
    SonmBinauralModel_getShoulderBandpassFilterCoeffs(rate, &band);
    StaticBiquadFilter_setCoeffs(shoulderBandpass, band);
    ready = true;
    return true;
}

// Computes the values that the next render call moves towards. The direct source gets the full
// set, while images get only ear delays and head shadows, which keeps the cost per reflection low.
void SonmBinauralObjectRenderPipeline::computeSpatialParameters(SonmSourceBundle* bundle,
                                                                const SonmVAMListener* listener,
                                                                const ObjectRenderMetaData& /*meta*/) {
    if (!ready) return;
    const float fs = sampleRate;
    float w[sh::kSixthOrderCount];
    float delays[2];
    OnePoleOneZeroCoeffs shadow[2];

    SonmVirtualSource& direct = bundle->direct;
    const geoSphericalCoordinate dir = geo::GetSphericalAngleFromListenerQuaternion(
            direct.position, listener->position, listener->orientation);
    sh::generateSixthOrderWeights(dir.azimuth, dir.elevation, w);
    // When the model refuses the blockhead index, the ear delays and head shadows keep their
    // previous values.
    if (SonmBinauralModel_calculateBlockheadAlphaAndITD(w, listener->blockheadIndex, fs, delays,
                                                        shadow)) {
        for (int ear = 0; ear < 2; ++ear) {
            direct.interauralDelay[ear] = delays[ear];
            ActivePoleZeroFilterMono_setCoeffs(direct.headShadow[ear], shadow[ear]);
        }
    }
    float torsoDelays[2], torsoGains[2];
    SonmBinauralModel_calculateTorsoReflectionParameters(w, listener->shoulderScale, torsoDelays,
                                                         torsoGains);
    for (int ear = 0; ear < 2; ++ear) {
        // The torso delays come in seconds, unlike the ear delays above, which are already in
        // samples.
        direct.shoulderDelay[ear] = torsoDelays[ear] * fs;
        direct.shoulderGain[ear] = torsoGains[ear];
    }

    // Both ears start from the weights of the head centre. They are copies because w is
    // overwritten for each image below, and because a close source replaces them with a separate
    // set for each ear.
    std::memcpy(weights[0], w, sizeof(w));
    std::memcpy(weights[1], w, sizeof(w));
    if (listener->useNearFieldModel) {
        const float earOffset = listener->headWidth / 2.f;
        float gains[2];
        iirCoeffs biquads[2];
        if (SonmBinauralModel_calculateNearFieldParameters(fs, dir.azimuth, dir.elevation,
                                                           direct.distance, earOffset, gains,
                                                           biquads)) {
            for (int ear = 0; ear < 2; ++ear) {
                direct.earGain[ear] = gains[ear];
                ActiveBiquadFilterMono_setNewTargets(nearField[ear], biquads[ear]);
            }
        }
        // Close to the head the two ears see the source in clearly different directions. At 0.2 m
        // straight ahead with an ear offset of 0.08 m, each sees it about 22 degrees off centre,
        // to opposite sides.
        if (direct.distance < 1.f) {
            float* const perEar[2] = {weights[0], weights[1]};
            SonmBinauralModel_calculateNearFieldSHWeightsForPinna(dir.azimuth, dir.elevation,
                                                                  direct.distance, earOffset, perEar);
        }
    } else {
        // Without this the gains of the last near-field block would stay in force after the model
        // is switched off.
        direct.earGain[0] = direct.earGain[1] = 1.f;
    }
    const float* const pinnaWeights[2] = {weights[0], weights[1]};
    iirCoeffs biquads[2];
    if (listener->usePinnaNotch) {
        float offset1, offset2;
        // Beta shifts only the notch frequencies; the resonance and the shadow do not depend on
        // it.
        SonmBinauralModel_calculatePinnaBetaValue(listener->pinnaBeta, &offset1, &offset2);
        if (SonmBinauralModel_calculatePinnaNotch1(pinnaWeights, offset1, fs, biquads)) {
            for (int ear = 0; ear < 2; ++ear) {
                ActiveBiquadFilterMono_setNewTargets(pinnaNotch1[ear], biquads[ear]);
            }
        }
        if (SonmBinauralModel_calculatePinnaNotch2(pinnaWeights, offset2, fs, biquads)) {
            for (int ear = 0; ear < 2; ++ear) {
                ActiveBiquadFilterMono_setNewTargets(pinnaNotch2[ear], biquads[ear]);
            }
        }
    }
    if (listener->usePinnaPeak &&
        SonmBinauralModel_calculatePinnaResonance(pinnaWeights, fs, biquads)) {
        for (int ear = 0; ear < 2; ++ear) {
            ActiveBiquadFilterMono_setNewTargets(pinnaResonance[ear], biquads[ear]);
        }
    }
    OnePoleOneZeroCoeffs shelves[2];
    if (listener->usePinnaShadow &&
        SonmBinauralModel_calculatePinnaShadow(pinnaWeights, listener->shadowScaling, fs, shelves)) {
        for (int ear = 0; ear < 2; ++ear) {
            ActivePoleZeroFilterMono_setCoeffs(pinnaShadow[ear], shelves[ear]);
        }
    }

    for (int i = 0; i < bundle->mirrorCount; ++i) {
        SonmVirtualSource* image = bundle->mirrors[i];
        // An inactive image keeps its last ear delays, which updateInactiveSources then reads.
        if (!image->active) continue;
        const geoSphericalCoordinate d = geo::GetSphericalAngleFromListenerQuaternion(
                image->position, listener->position, listener->orientation);
        sh::generateSixthOrderWeights(d.azimuth, d.elevation, w);
        if (SonmBinauralModel_calculateBlockheadAlphaAndITD(w, listener->blockheadIndex, fs, delays,
                                                            shadow)) {
            for (int ear = 0; ear < 2; ++ear) {
                image->interauralDelay[ear] = delays[ear];
                ActivePoleZeroFilterMono_setCoeffs(image->headShadow[ear], shadow[ear]);
            }
        }
    }
}

void SonmBinauralObjectRenderPipeline::RenderSource(const SonmVAMListener* listener,
                                                    SonmVirtualSource* source, bool isDirect,
                                                    const ObjectRenderMetaData& metadata,
                                                    float* const outputs[2], int n) {
    // The work buffers hold blockSize samples, so a longer block is refused; the outputs and the
    // source's state are then left as they were.
    if (!ready || n <= 0 || n > blockSize) return;
    // Both ears run side by side; each ear's arithmetic is that of the
    // ear-by-ear steps below, so the samples do not depend on the order.
    float* const ear[2] = {earBuffer[0], earBuffer[1]};
    float target[2];
    for (int e = 0; e < 2; ++e) {
        // 1. Gain ramp.
        float startGain, endGain;
        if (isDirect) {
            // The direct gain is the near-field ear gain times the distance gain, and the ramp
            // starts from the product of both previous values. previousDistanceGain is not
            // advanced here, since the other ear and the shoulder path still need it.
            startGain = source->previousEarGain[e] * source->previousDistanceGain;
            endGain = source->earGain[e] * source->distanceGain;
            source->previousEarGain[e] = source->earGain[e];
        } else if (source->activating) {
            // An image that has just been switched on fades in from silence over one block; one
            // being switched off fades out the same way, which avoids a click.
            startGain = 0.f;
            endGain = source->distanceGain;
        } else if (source->deactivating) {
            startGain = source->previousDistanceGain;
            endGain = 0.f;
        } else {
            startGain = source->previousDistanceGain;
            endGain = source->distanceGain;
        }
        Ramp(rampBuffer[e], startGain, endGain, n);

        // 2. Fractional delay moving from the previous target.
        target[e] = source->propagationDelay - 1.f + source->interauralDelay[e];
        // The delay starts where the last block ended and glides to the new target. A jump in the
        // read position would click, whereas a glide from 100 to 102 samples over the block only
        // lowers the pitch slightly.
        SincDelay_DelayInternalBuffer(delay, ear[e], n, source->previousTotalDelay[e], target[e]);
        source->previousTotalDelay[e] = target[e];
    }

    // 3. Radiation and wall filters; image sources lose their scattered part.
    const bool radiation = metadata.applyRadiationFilter && source->radiationFilter != nullptr;
    // The longest chains are one radiation filter plus a wall filter per reflection for an image,
    // and four pinna and near-field filters for the direct source. With eight entries,
    // reflectionOrder must not exceed seven.
    BiquadLane left[8], right[8];
    int count = 0;
    if (radiation) {
        left[count] = BiquadLaneOf(source->radiationFilter->filter, 0);
        right[count++] = BiquadLaneOf(source->radiationFilter->filter, 1);
    }
    if (!isDirect) {
        for (int j = 0; j < source->reflectionOrder; ++j) {
            left[count] = BiquadLaneOf(source->wallFilters[j], 0);
            right[count++] = BiquadLaneOf(source->wallFilters[j], 1);
        }
    }
    ProcessBiquadLanesStereo(left, right, count, ear[0], ear[1], n);
    if (!isDirect && source->scatteringFilter != nullptr) {
        const size_t bytes = sizeof(float) * static_cast<size_t>(n);
        // The filter works in place and the unfiltered signal is needed for the subtraction, so it
        // runs on a copy. In the subtraction call the first operand is the one taken away, leaving
        // the ear signal minus its scattered part.
        std::memcpy(scatterBuffer[0], ear[0], bytes);
        std::memcpy(scatterBuffer[1], ear[1], bytes);
        BiquadLane l = BiquadLaneOf(source->scatteringFilter, 0);
        BiquadLane r = BiquadLaneOf(source->scatteringFilter, 1);
        ProcessBiquadLanesStereo(&l, &r, 1, scatterBuffer[0], scatterBuffer[1], n);
        for (int e = 0; e < 2; ++e) eigenDSP_vsub(scatterBuffer[e], 1, ear[e], 1, ear[e], 1, n);
    }

    // 4. Gain.
    for (int e = 0; e < 2; ++e) eigenDSP_vmul(ear[e], 1, rampBuffer[e], 1, ear[e], 1, n);

    // 5. Pinna and near field, direct source only.
    if (isDirect) {
        // These filters belong to the pipeline and have one state per ear, so a pipeline serves
        // one direct source; a second would run through the history of the first.
        if (listener->usePinnaShadow) {
            ProcessPoleZeroLanesStereo(PoleZeroLaneOf(pinnaShadow[0]),
                                       PoleZeroLaneOf(pinnaShadow[1]), ear[0], ear[1], n);
        }
        count = 0;
        // Appends one filter for each ear at the same index, which keeps the two chains in step
        // when options are switched off.
        auto add = [&](ActiveBiquadFilterMono* const pair[2]) {
            left[count] = BiquadLaneOf(pair[0]);
            right[count++] = BiquadLaneOf(pair[1]);
        };
        if (listener->usePinnaNotch) {
            add(pinnaNotch1);
            add(pinnaNotch2);
        }
        if (listener->usePinnaPeak) add(pinnaResonance);
        if (listener->useNearFieldModel) add(nearField);
        ProcessBiquadLanesStereo(left, right, count, ear[0], ear[1], n);
    }

    // 6. Head shadow.
    ProcessPoleZeroLanesStereo(PoleZeroLaneOf(source->headShadow[0]),
                               PoleZeroLaneOf(source->headShadow[1]), ear[0], ear[1], n);

    // 7. Shoulder reflection.
    if (isDirect && listener->useShoulderBounce) {
        float* const shoulder[2] = {shoulderBuffer[0], shoulderBuffer[1]};
        // The reflection is read from the delay line again rather than taken from the ear signal,
        // so it carries none of the pinna, near-field or head-shadow filtering. Its delay is the
        // ear's full target from step 2 plus the extra shoulder path.
        for (int e = 0; e < 2; ++e) {
            const float shoulderTarget = target[e] + source->shoulderDelay[e];
            SincDelay_DelayInternalBuffer(delay, shoulder[e], n, source->previousShoulderDelay[e],
                                          shoulderTarget);
            source->previousShoulderDelay[e] = shoulderTarget;
        }
        count = 0;
        if (radiation) {
            // Channels 2 and 3 of the radiation filter are kept for this path. It filters a
            // differently delayed signal, so sharing the state of channels 0 and 1 would corrupt
            // both.
            left[count] = BiquadLaneOf(source->radiationFilter->filter, 2);
            right[count++] = BiquadLaneOf(source->radiationFilter->filter, 3);
        }
        left[count] = BiquadLaneOf(shoulderBandpass, 0);
        right[count++] = BiquadLaneOf(shoulderBandpass, 1);
        ProcessBiquadLanesStereo(left, right, count, shoulder[0], shoulder[1], n);
        ProcessPoleZeroLanesStereo(PoleZeroLaneOf(shoulderShadow, 0),
                                   PoleZeroLaneOf(shoulderShadow, 1), shoulder[0], shoulder[1], n);
        for (int e = 0; e < 2; ++e) {
            // The shoulder has its own gain in place of the near-field ear gain. Both factors
            // start from their previous values, so a change in either is smoothed.
            Ramp(rampBuffer[e], source->previousShoulderGain[e] * source->previousDistanceGain,
                 source->shoulderGain[e] * source->distanceGain, n);
            source->previousShoulderGain[e] = source->shoulderGain[e];
            eigenDSP_vmul(shoulder[e], 1, rampBuffer[e], 1, shoulder[e], 1, n);
            eigenDSP_vadd(shoulder[e], 1, ear[e], 1, ear[e], 1, n);
        }
    }

    // 8. Into each ear's output.
    for (int e = 0; e < 2; ++e) eigenDSP_vadd(ear[e], 1, outputs[e], 1, outputs[e], 1, n);
    // Moved on last, after the ear ramps and the shoulder ramp have read the old value.
    source->previousDistanceGain = source->distanceGain;
    // The fade to zero is complete at this point, so the source can drop out without a click.
    if (source->deactivating) {
        source->deactivating = false;
        source->active = false;
    }
    source->activating = false;
}

// Renders image sources four at a time, one per vector lane, with the step numbers of
// RenderSource; steps 5 and 7 are absent because they apply to the direct source only. Delay reads
// are done source by source, and the filters and gains then run on interleaved samples. Six images
// make one group of four and one of two.
void SonmBinauralObjectRenderPipeline::RenderImageSources(SonmVirtualSource* const* sources,
                                                          int count,
                                                          const ObjectRenderMetaData& metadata,
                                                          float* const outputs[2], int n) {
    if (!ready || n <= 0 || n > blockSize) return;
    for (int first = 0; first < count; first += kLanes) {
        const int used = (count - first) < kLanes ? (count - first) : kLanes;
        SonmVirtualSource* const* group = sources + first;
        // Spare lanes run an identity filter on silence and are dropped.
        constexpr int kSpares = kLanes * (SonmVirtualSource::kMaxOrder + 2);
        // Enough spares for one ear at worst: each lane may need one for the radiation filter, one
        // per wall and one for the scattering step. With a maximum order of 3 that is 4 * (3 + 2)
        // = 20. The counter restarts for the second ear, so the same entries serve again.
        iirCoeffs spareCoeffs[kSpares];
        float spareState[kSpares][2] = {};
        OnePoleOneZeroCoeffs spareShadow[2] = {{1.f, 0.f, 0.f}, {1.f, 0.f, 0.f}};
        float spareShadowState[2] = {0.f, 0.f};
        int spare = 0;
        auto spareLane = [&]() {
            // Stops the process before an entry past the arrays could be written.
            CHECK_LT(spare, kSpares);
            spareCoeffs[spare] = IdentityBiquad();
            // The null target and flag tell RunLaneBiquad that this lane does not ramp. The state
            // must still be real storage, as it is read before the block and written back after
            // it.
            BiquadLane lane{&spareCoeffs[spare], nullptr, spareState[spare], nullptr};
            ++spare;
            return lane;
        };

        Lane4 gainStart[2], gainStep[2];
        for (int k = 0; k < kLanes; ++k) {
            for (int e = 0; e < 2; ++e) {
                if (k >= used) {
                    // The transposition loads all four rows, so an unused one is filled with
                    // silence in place of the previous group's samples.
                    std::memset(laneRead[k][e], 0, sizeof(float) * static_cast<size_t>(n));
                    gainStart[e][k] = 0.f;
                    gainStep[e][k] = 0.f;
                    continue;
                }
                SonmVirtualSource* source = group[k];
                // 1. Gain ramp (as Ramp: start + i * (end - start) / n).
                float startGain, endGain;
                if (source->activating) {
                    startGain = 0.f;
                    endGain = source->distanceGain;
                } else if (source->deactivating) {
                    startGain = source->previousDistanceGain;
                    endGain = 0.f;
                } else {
                    startGain = source->previousDistanceGain;
                    endGain = source->distanceGain;
                }
                gainStart[e][k] = startGain;
                // Divided by n as in Ramp, so the gain reaches its end value at the first sample
                // of the next block.
                gainStep[e][k] = (endGain - startGain) / static_cast<float>(n);
                // 2. Fractional delay.
                const float target = source->propagationDelay - 1.f + source->interauralDelay[e];
                // Each source has its own moving read position, so this step cannot share a
                // vector; the results are interleaved afterwards.
                SincDelay_DelayInternalBuffer(delay, laneRead[k][e], n,
                                              source->previousTotalDelay[e], target);
                source->previousTotalDelay[e] = target;
            }
        }
        for (int e = 0; e < 2; ++e) {
            spare = 0;
            float* x = laneWork[e];
            int i0 = 0;
            // Turns four rows, one per source, into four vectors, one per sample, so that sample i
            // of source k lands at x[4 * i + k]. For n = 10 this loop handles samples 0 to 7 and
            // the plain loop below handles 8 and 9.
            for (; i0 + 4 <= n; i0 += 4) {
                Lane4 r0 = Load4(laneRead[0][e] + i0), r1 = Load4(laneRead[1][e] + i0);
                Lane4 r2 = Load4(laneRead[2][e] + i0), r3 = Load4(laneRead[3][e] + i0);
                Transpose4(r0, r1, r2, r3);
                Store4(x + kLanes * i0, r0);
                Store4(x + kLanes * (i0 + 1), r1);
                Store4(x + kLanes * (i0 + 2), r2);
                Store4(x + kLanes * (i0 + 3), r3);
            }
            for (int i = i0; i < n; ++i) {
                for (int k = 0; k < kLanes; ++k) x[kLanes * i + k] = laneRead[k][e][i];
            }
            // 3. Radiation and wall filters, section by section across lanes.
            int sections = 0;
            for (int k = 0; k < used; ++k) {
                // The group runs as many sections as its longest chain. An image of order 1 beside
                // one of order 2, both with radiation filters, need 2 and 3, so three sections
                // run.
                const int c = (metadata.applyRadiationFilter && group[k]->radiationFilter ? 1 : 0) +
                              group[k]->reflectionOrder;
                if (c > sections) sections = c;
            }
            for (int j = 0; j < sections; ++j) {
                LaneBiquad section;
                for (int k = 0; k < kLanes; ++k) {
                    if (k >= used) {
                        section.lane[k] = spareLane();
                        continue;
                    }
                    SonmVirtualSource* source = group[k];
                    const bool radiation =
                            metadata.applyRadiationFilter && source->radiationFilter != nullptr;
                    // With a radiation filter in section 0, the walls move up by one: section 1 is
                    // wall 0. Without one, section 0 is already wall 0.
                    const int wall = j - (radiation ? 1 : 0);
                    if (radiation && j == 0) {
                        section.lane[k] = BiquadLaneOf(source->radiationFilter->filter, e);
                    } else if (wall >= 0 && wall < source->reflectionOrder) {
                        section.lane[k] = BiquadLaneOf(source->wallFilters[wall], e);
                    } else {
                        // This source has fewer filters than the longest chain in the group, so
                        // its samples pass through unchanged for the remaining sections.
                        section.lane[k] = spareLane();
                    }
                }
                RunLaneBiquad(section, x, n);
            }
            // Scattered part removed.
            float* scattered = laneScatter[e];
            // RunLaneBiquad overwrites its input, and x is still needed for the subtraction, so
            // the scattering filter works on a copy.
            std::memcpy(scattered, x, sizeof(float) * static_cast<size_t>(n) * kLanes);
            LaneBiquad scatter;
            for (int k = 0; k < kLanes; ++k) {
                scatter.lane[k] = (k < used && group[k]->scatteringFilter != nullptr)
                                          ? BiquadLaneOf(group[k]->scatteringFilter, e)
                                          : spareLane();
            }
            RunLaneBiquad(scatter, scattered, n);
            // 4. Gain, after the scattered part is taken off.
            for (int i = 0; i < n; ++i) {
                const Lane4 v = Load4(x + kLanes * i) - Load4(scattered + kLanes * i);
                // Each lane follows its own straight line: from 0.2 to 0.6 over 4 samples the
                // gains are 0.2, 0.3, 0.4 and 0.5.
                const Lane4 g = gainStart[e] + static_cast<float>(i) * gainStep[e];
                Store4(x + kLanes * i, v * g);
            }
            // 6. Head shadow.
            PoleZeroLane shadow[kLanes];
            for (int k = 0; k < kLanes; ++k) {
                // Unused lanes of an ear can share one filter and one state, because silence
                // through it leaves the state at zero.
                shadow[k] = k < used ? PoleZeroLaneOf(group[k]->headShadow[e])
                                     : PoleZeroLane{&spareShadow[e], nullptr, &spareShadowState[e],
                                                    nullptr};
            }
            RunLanePoleZero(shadow, x, n);
            // 8. Into the ear's output, source by source.
            float* out = outputs[e];
            int j0 = 0;
            for (; j0 + 4 <= n; j0 += 4) {
                Lane4 s0 = Load4(x + kLanes * j0), s1 = Load4(x + kLanes * (j0 + 1));
                Lane4 s2 = Load4(x + kLanes * (j0 + 2)), s3 = Load4(x + kLanes * (j0 + 3));
                Transpose4(s0, s1, s2, s3);  // now one vector per source
                const Lane4 perSource[kLanes] = {s0, s1, s2, s3};
                Lane4 sum = Load4(out + j0);
                // Sources are added to the output one after another in list order. Float addition
                // depends on the order, so summing the lanes first could change the last bits of
                // the result.
                for (int k = 0; k < used; ++k) sum += perSource[k];
                Store4(out + j0, sum);
            }
            for (int i = j0; i < n; ++i) {
                float sum = out[i];
                for (int k = 0; k < used; ++k) sum += x[kLanes * i + k];
                out[i] = sum;
            }
        }
        // Done after both ears are finished. Images that were fading out become inactive here, and
        // a fade-in is over after its one block.
        for (int k = 0; k < used; ++k) {
            SonmVirtualSource* source = group[k];
            source->previousDistanceGain = source->distanceGain;
            if (source->deactivating) {
                source->deactivating = false;
                source->active = false;
            }
            source->activating = false;
        }
    }
}

// Keeps the stored delays of silent images at their current distance. Otherwise an image that
// comes back would begin at the delay it had when last heard and cover the whole difference in one
// block, say from 900 to 300 samples, which is audible as a sweep in pitch.
void SonmBinauralObjectRenderPipeline::updateInactiveSources(const ObjectRenderMetaData& /*meta*/,
                                                             const SonmVAMListener* /*listener*/,
                                                             SonmSourceBundle* bundle) {
    for (int i = 0; i < bundle->mirrorCount; ++i) {
        SonmVirtualSource* s = bundle->mirrors[i];
        // The render calls advance the history of active images; overwriting it here would remove
        // the start points their glides depend on.
        if (s->active) continue;
        for (int ear = 0; ear < 2; ++ear) {
            // Same form as the render target, so activation starts in place.
            s->previousTotalDelay[ear] = s->propagationDelay - 1.f + s->interauralDelay[ear];
            s->previousShoulderDelay[ear] = s->shoulderDelay[ear] + s->propagationDelay;
        }
        s->previousDistanceGain = s->distanceGain;
    }
}

}  // namespace sonm
