#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_binaural_object_render_pipeline.h"

#include <android-base/logging.h>

#include <cmath>
#include <cstring>

#include "audio/hal/aidl/binaural/dsp_utils.h"
#include "audio/hal/aidl/binaural/sonm_binaural_model.h"

namespace sonm {
namespace {

void Ramp(float* buffer, float start, float end, int n) {
    const float step = (end - start) / static_cast<float>(n);
    eigenDSP_vramp(&start, &step, buffer, 1, n);
}

}  // namespace

bool SonmBinauralObjectRenderPipeline_create(SonmBinauralObjectRenderPipeline** out,
                                             memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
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

void SonmBinauralObjectRenderPipeline::release() {
    SincDelay_Destroy(delay);
    delay = nullptr;
    for (float** buffer : {&earBuffer, &shoulderBuffer, &scatterBuffer, &rampBuffer}) {
        allocator->free(*buffer);
        *buffer = nullptr;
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
    release();
    sampleRate = rate;
    blockSize = block;
    bool ok = true;
    for (float** buffer : {&earBuffer, &shoulderBuffer, &scatterBuffer, &rampBuffer}) {
        *buffer = static_cast<float*>(allocator->calloc(static_cast<size_t>(block), sizeof(float)));
        ok = ok && *buffer != nullptr;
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
    const int maxDelay = static_cast<int>(rate * 130.f / kSpeedOfSound + block);
    ok = ok && SincDelay_Create(&delay, allocator) &&
         SincDelay_Initialize(delay, 4, 1024, maxDelay, block);
    if (!ok) {
        LOG(DEBUG) << __func__ << ": failed for rate " << rate << " block " << block;
        release();
        return false;
    }
    OnePoleOneZeroCoeffs shadow;
    SonmBinauralModel_getShoulderHeadShadowFilterCoeffs(rate, &shadow);
    StaticPoleZeroFilter_setCoeffs(shoulderShadow, shadow);
    iirCoeffs band;
    SonmBinauralModel_getShoulderBandpassFilterCoeffs(rate, &band);
    StaticBiquadFilter_setCoeffs(shoulderBandpass, band);
    ready = true;
    return true;
}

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
        direct.shoulderDelay[ear] = torsoDelays[ear] * fs;
        direct.shoulderGain[ear] = torsoGains[ear];
    }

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
        if (direct.distance < 1.f) {
            float* const perEar[2] = {weights[0], weights[1]};
            SonmBinauralModel_calculateNearFieldSHWeightsForPinna(dir.azimuth, dir.elevation,
                                                                  direct.distance, earOffset, perEar);
        }
    } else {
        direct.earGain[0] = direct.earGain[1] = 1.f;
    }
    const float* const pinnaWeights[2] = {weights[0], weights[1]};
    iirCoeffs biquads[2];
    if (listener->usePinnaNotch) {
        float offset1, offset2;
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
    if (!ready || n <= 0 || n > blockSize) return;
    for (int ear = 0; ear < 2; ++ear) {
        // 1. Gain ramp.
        float startGain, endGain;
        if (isDirect) {
            startGain = source->previousEarGain[ear] * source->previousDistanceGain;
            endGain = source->earGain[ear] * source->distanceGain;
            source->previousEarGain[ear] = source->earGain[ear];
        } else if (source->activating) {
            startGain = 0.f;
            endGain = source->distanceGain;
        } else if (source->deactivating) {
            startGain = source->previousDistanceGain;
            endGain = 0.f;
        } else {
            startGain = source->previousDistanceGain;
            endGain = source->distanceGain;
        }
        Ramp(rampBuffer, startGain, endGain, n);

        // 2. Fractional delay moving from the previous target.
        const float target = source->propagationDelay - 1.f + source->interauralDelay[ear];
        SincDelay_DelayInternalBuffer(delay, earBuffer, n, source->previousTotalDelay[ear], target);
        source->previousTotalDelay[ear] = target;

        // 3. Radiation and wall filters; image sources lose their scattered part.
        cascade.Clear();
        if (metadata.applyRadiationFilter && source->radiationFilter != nullptr) {
            cascade.AddSection(source->radiationFilter->filter, ear);
        }
        if (!isDirect) {
            for (int j = 0; j < source->reflectionOrder; ++j) {
                cascade.AddSection(source->wallFilters[j], ear);
            }
        }
        cascade.ProcessBuffer(earBuffer, n);
        if (!isDirect && source->scatteringFilter != nullptr) {
            std::memcpy(scatterBuffer, earBuffer, sizeof(float) * static_cast<size_t>(n));
            ActiveBiquadFilterMultiChannel_processBuffer(source->scatteringFilter, scatterBuffer, n,
                                                         ear);
            eigenDSP_vsub(scatterBuffer, 1, earBuffer, 1, earBuffer, 1, n);
        }

        // 4. Gain.
        eigenDSP_vmul(earBuffer, 1, rampBuffer, 1, earBuffer, 1, n);

        // 5. Pinna and near field, direct source only.
        if (isDirect) {
            if (listener->usePinnaShadow) {
                ActivePoleZeroFilterMono_processBuffer(pinnaShadow[ear], earBuffer, n);
            }
            cascade.Clear();
            if (listener->usePinnaNotch) {
                cascade.AddSection(pinnaNotch1[ear]);
                cascade.AddSection(pinnaNotch2[ear]);
            }
            if (listener->usePinnaPeak) cascade.AddSection(pinnaResonance[ear]);
            if (listener->useNearFieldModel) cascade.AddSection(nearField[ear]);
            cascade.ProcessBuffer(earBuffer, n);
        }

        // 6. Head shadow.
        ActivePoleZeroFilterMono_processBuffer(source->headShadow[ear], earBuffer, n);

        // 7. Shoulder reflection.
        if (isDirect && listener->useShoulderBounce) {
            const float shoulderTarget = target + source->shoulderDelay[ear];
            SincDelay_DelayInternalBuffer(delay, shoulderBuffer, n,
                                          source->previousShoulderDelay[ear], shoulderTarget);
            source->previousShoulderDelay[ear] = shoulderTarget;
            cascade.Clear();
            if (metadata.applyRadiationFilter && source->radiationFilter != nullptr) {
                cascade.AddSection(source->radiationFilter->filter, ear + 2);
            }
            cascade.AddSection(shoulderBandpass, ear);
            cascade.ProcessBuffer(shoulderBuffer, n);
            StaticPoleZeroFilter_processBuffer(shoulderShadow, shoulderBuffer, n, ear);
            Ramp(rampBuffer, source->previousShoulderGain[ear] * source->previousDistanceGain,
                 source->shoulderGain[ear] * source->distanceGain, n);
            source->previousShoulderGain[ear] = source->shoulderGain[ear];
            eigenDSP_vmul(shoulderBuffer, 1, rampBuffer, 1, shoulderBuffer, 1, n);
            eigenDSP_vadd(shoulderBuffer, 1, earBuffer, 1, earBuffer, 1, n);
        }

        // 8. Into the ear's output.
        eigenDSP_vadd(earBuffer, 1, outputs[ear], 1, outputs[ear], 1, n);
    }
    source->previousDistanceGain = source->distanceGain;
    if (source->deactivating) {
        source->deactivating = false;
        source->active = false;
    }
    source->activating = false;
}

void SonmBinauralObjectRenderPipeline::updateInactiveSources(const ObjectRenderMetaData& /*meta*/,
                                                             const SonmVAMListener* /*listener*/,
                                                             SonmSourceBundle* bundle) {
    for (int i = 0; i < bundle->mirrorCount; ++i) {
        SonmVirtualSource* s = bundle->mirrors[i];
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
