// Runs a stereo block through the enabled equaliser bands, an output gain and a limiter. Reset has
// to succeed first: it allocates the filters, the limiter and two scratch buffers for one fixed
// block size, then gives each filter its coefficients. UpdateParameters checks a band's values and
// passes them to both the filter and bands_, and Reset and set_eq_bands go through it. Process
// works on the scratch copies and lets the limiter write the result into the caller's buffers.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/static_post_processor.h"

#include <android-base/logging.h>

#include <cmath>
#include <cstring>

#include "audio/hal/aidl/binaural/dsp_utils.h"
#include "audio/hal/aidl/binaural/sonm_status.h"

namespace sonm {

StaticPostProcessor::StaticPostProcessor() : allocator_(memory::DefaultAllocator()) {
    const BinauralPreset5p1 defaults = GetDefaultPreset5p1();
    for (int b = 0; b < kEqBandCount; ++b) {
        bands_[b] = {defaults.bandFrequency[b], defaults.bandQ[b], defaults.bandGain[b],
                     defaults.bandEnabled[b] != 0};
    }
}

StaticPostProcessor::~StaticPostProcessor() {
    Release();
}

// Pointers are set to null because Reset may run again, and because Process and UpdateParameters
// read null as not initialised.
void StaticPostProcessor::Release() {
    for (ActiveBiquadFilterMultiChannel*& f : filters_) {
        ActiveBiquadFilterMultiChannel_destroy(f);
        f = nullptr;
    }
    for (float*& w : work_) {
        allocator_->free(w);
        w = nullptr;
    }
    SonmLimiter_destroy(limiter_);
    limiter_ = nullptr;
}

int StaticPostProcessor::Reset(int sampleRate, int blockSize) {
    // The smallest block is one sample longer than the limiter's 80-sample look-ahead. A refused
    // argument leaves the present setup untouched, since Release comes after this check.
    if (sampleRate < 1 || blockSize < 81) return kSonmInvalidArgument;
    Release();
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
    // From here ok carries the first failure forward, so later steps are skipped and one Release
    // below undoes whatever was created.
    bool ok = SonmLimiter_create(&limiter_, allocator_) &&
              SonmLimiter_initialize(limiter_, blockSize, static_cast<float>(sampleRate), 2, 0.98f,
                                     1.f);
    for (int b = 0; ok && b < kEqBandCount; ++b) {
        ok = ActiveBiquadFilterMultiChannel_create(&filters_[b], 2, allocator_);
    }
    for (float*& w : work_) {
        w = ok ? static_cast<float*>(allocator_->calloc(static_cast<size_t>(blockSize), sizeof(float)))
               : nullptr;
        ok = ok && w != nullptr;
    }
    if (!ok) {
        Release();
        return kSonmFailure;
    }
    // Band edits made earlier are replaced by the defaults here, while the output gain is kept.
    ResetEqBands();
    for (int b = 0; b < kEqBandCount; ++b) {
        const PEQBand& band = bands_[b];
        if (int s = UpdateParameters(b, band.frequency, band.q, band.gainDb, band.enabled);
            s != kSonmSuccess) {
            return s;
        }
    }
    return kSonmSuccess;
}

void StaticPostProcessor::ResetEqBands() {
    const BinauralPreset5p1 defaults = GetDefaultPreset5p1();
    for (int b = 0; b < kEqBandCount; ++b) {
        bands_[b] = {defaults.bandFrequency[b], defaults.bandQ[b], defaults.bandGain[b],
                     defaults.bandEnabled[b] != 0};
        // Before the first Reset there are no filters, and only the stored values change.
        if (filters_[b] != nullptr) {
            ActiveBiquadFilterMultiChannel_setNumChannels(filters_[b], 2);
            ActiveBiquadFilterMultiChannel_reset(filters_[b]);
        }
    }
}

int StaticPostProcessor::set_eq_bands(const PEQBand* bands, int count) {
    if (bands == nullptr || count != kEqBandCount) return kSonmInvalidArgument;
    for (int b = 0; b < kEqBandCount; ++b) {
        const PEQBand& band = bands[b];
        // Bands take effect one by one, so a refusal at band 3 leaves bands 0 to 2 already
        // updated.
        if (int s = UpdateParameters(b, band.frequency, band.q, band.gainDb, band.enabled);
            s != kSonmSuccess) {
            return s;
        }
    }
    return kSonmSuccess;
}

void StaticPostProcessor::get_eq_bands(PEQBand out[kEqBandCount]) const {
    for (int b = 0; b < kEqBandCount; ++b) out[b] = bands_[b];
}

int StaticPostProcessor::UpdateParameters(int index, float fc, float q, float gainDb, bool enabled) {
    // The ranges are written as negated conditions so that NaN, which fails every comparison, is
    // refused too.
    if (index < 0 || index >= kEqBandCount || !(fc >= 20.f && fc <= 16000.f) ||
        !(q >= 0.3f && q <= 5.f) || !(gainDb >= -12.f && gainDb <= 12.f)) {
        return kSonmInvalidArgument;
    }
    if (filters_[index] == nullptr) return kSonmNotInitialized;
    // With ten bands, band 0 is the low shelf, band 9 the high shelf and 1 to 8 are peaking.
    const int type = index == 0 ? kBiquadLowShelf
                                : (index == kEqBandCount - 1 ? kBiquadHighShelf : kBiquadPeaking);
    iirCoeffs coeffs;
    if (!generateBiquadCoeffs(type, q, fc, gainDb, static_cast<float>(sampleRate_), &coeffs)) {
        LOG(DEBUG) << __func__ << ": band " << index << " design refused";
        return kSonmFailure;
    }
    ActiveBiquadFilterMultiChannel_setNewTargets(filters_[index], coeffs);
    // Stored only once the design has succeeded, so a refused change leaves the old values
    // readable.
    bands_[index] = {fc, q, gainDb, enabled};
    return kSonmSuccess;
}

int StaticPostProcessor::Process(float* const* buffers, int channels, int n) {
    if (channels != 2) return kSonmUnsupportedChannelCount;
    if (limiter_ == nullptr) return kSonmNotInitialized;
    if (buffers == nullptr || buffers[0] == nullptr || buffers[1] == nullptr) {
        return kSonmInvalidArgument;
    }
    if (n != blockSize_) return kSonmBlockSizeMismatch;  // the limiter works on whole blocks
    const size_t bytes = sizeof(float) * static_cast<size_t>(n);
    // Decibels to a linear factor: the initial 3 dB gives about 1.41.
    const float gain = std::pow(10.f, outputGainDb_ / 20.f);
    for (int ch = 0; ch < 2; ++ch) {
        std::memcpy(work_[ch], buffers[ch], bytes);
        for (int b = 0; b < kEqBandCount; ++b) {
            // A disabled band is skipped here only; its filter still receives new targets in
            // UpdateParameters.
            if (bands_[b].enabled) {
                ActiveBiquadFilterMultiChannel_processBuffer(filters_[b], work_[ch], n, ch);
            }
        }
        eigenDSP_vsmul(work_[ch], 1, &gain, work_[ch], 1, n);
    }
    // Both channels must be finished by now, as the limiter takes them together in one call.
    const float* const in[2] = {work_[0], work_[1]};
    SonmLimiter_processBufferMultichannel(limiter_, in, buffers);
    return kSonmSuccess;
}

}  // namespace sonm
