// Turns interleaved multichannel blocks into stereo along two separate paths. ProcessBlock feeds
// the first six channels to sound objects in a scene, renders that scene and runs the main
// post-processor; StereoDownmix mixes the same six channels with fixed weights and runs its own
// post-processor. Reset must come first, since it sizes the buffers and builds the scene that
// later blocks use. SetPreset and SetHeadOrientation only store values, which ApplyPendingChanges
// passes on at the start of a rendered block.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/binaural_processor_impl.h"

#include <android-base/logging.h>

#include <cmath>
#include <cstring>

#include "audio/hal/aidl/binaural/dsp_utils.h"
#include "audio/hal/aidl/binaural/sonm_status.h"

namespace sonm {
namespace {

// Starting placement of the six objects, indexed by channel. Reset writes these under parameter
// ids 0 to 4, the same ids that ApplyPendingChanges later overwrites from the preset.
constexpr float kAzimuth[6] = {-31.f, 30.f, 1.3f, 0.f, -110.f, 112.f};
constexpr float kElevation[6] = {-10.f, -10.f, -10.f, 0.f, 0.f, 0.f};
constexpr float kRange[6] = {2.1f, 2.1f, 2.1f, 2.1f, 2.1f, 2.1f};
constexpr float kSize[6] = {0.75f, 0.75f, 0.75f, 0.3f, 0.3f, 0.3f};
constexpr float kOffAxis[6] = {0.7f, 0.7f, 1.0f, 0.7f, 0.7f, 0.7f};
constexpr int kLfeChannel = 3;

}  // namespace

std::shared_ptr<BinauralProcessor> CreateBinauralProcessor() {
    return std::make_shared<BinauralProcessorImpl>();
}

std::string GetLibraryVersionString() {
    int major = 0, minor = 0, patch = 0;
    sonmGetLibraryVersion(&major, &minor, &patch);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

BinauralProcessorImpl::~BinauralProcessorImpl() {
    DropScene();
}

// Objects go before the scene because they were created on its handle, and in reverse order of
// creation. This also runs when there is nothing to drop, for instance on the first Reset.
void BinauralProcessorImpl::DropScene() {
    for (int i = scene_.objectCount - 1; i >= 0; --i) scene_.objects[i].reset();
    scene_.objectCount = 0;
    scene_.scene.Destroy();
}

// The arguments are checked before anything is touched, so a rejected call leaves the previous
// configuration working. After that point the old scene is gone, whatever the result.
int BinauralProcessorImpl::Reset(int sampleRate, int channels, int blockSize) {
    if (sampleRate != 44100 && sampleRate != 48000 && sampleRate != 96000) {
        return kSonmUnsupportedSampleRate;
    }
    if (channels < 6 || channels > 12) return kSonmUnsupportedChannelCount;
    if (blockSize < 128) return kSonmBlockSizeMismatch;
    // From here until the end of the rebuild CheckBlock turns blocks away.
    initialized_.store(false);
    channels_ = channels;
    blockSize_ = blockSize;
    inputs_.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(blockSize)));
    for (std::vector<float>& out : outputs_) out.assign(static_cast<size_t>(blockSize), 0.f);

    DropScene();
    int status = kSonmSuccess;
    if (scene_.scene.Create(sampleRate, blockSize) != kSonmSuccess) {
        DropScene();
        status = kSonmFailure;
    }
    for (int i = 0; status == kSonmSuccess && i < kUsedChannels; ++i) {
        auto object = std::make_unique<SoundObject>();
        status = object->Create(scene_.scene.handle(), i == kLfeChannel);
        if (status != kSonmSuccess) break;
        scene_.objects[i] = std::move(object);
        // The count grows only once the slot is filled, so DropScene and the loops over the
        // objects never meet an empty one, even when a later object fails.
        scene_.objectCount = i + 1;
        const float values[5] = {kAzimuth[i], kElevation[i], kRange[i], kSize[i], kOffAxis[i]};
        for (int id = 0; status == kSonmSuccess && id < 5; ++id) {
            status = scene_.objects[i]->SetParameter(id, ParameterValue::Float(values[id]));
        }
    }
    // A partly built scene is not kept: one failed object or parameter drops them all.
    if (status != kSonmSuccess) DropScene();

    int postStatus = mainPost_.Reset(sampleRate, blockSize);
    if (postStatus == kSonmSuccess) postStatus = downmixPost_.Reset(sampleRate, blockSize);
    if (postStatus == kSonmSuccess) {
        PEQBand bands[kEqBandCount];
        // The downmix has no preset of its own, so its bands are read back, switched off and
        // written again, leaving a fixed output gain.
        downmixPost_.get_eq_bands(bands);
        for (PEQBand& band : bands) band.enabled = false;
        postStatus = downmixPost_.set_eq_bands(bands, kEqBandCount);
        downmixPost_.set_output_gain_db(0.5f);
    }
    // An error from the scene takes precedence over one from the post-processors.
    if (status == kSonmSuccess) status = postStatus;
    if (scene_.scene.handle() != nullptr) {
        scene_.scene.SetParameter(5, ParameterValue::Int(2));
    }
    // Set even after a failure, so blocks are still accepted: StereoDownmix does not need the
    // scene, and ProcessBlock writes silence when there is no scene handle.
    initialized_.store(true);
    return status;
}

// Common entry check of both block methods. The frame count must match the block size given to
// Reset exactly, as the channel buffers hold just that many samples: after a Reset with 256, a
// block of 255 is refused.
int BinauralProcessorImpl::CheckBlock(const char* caller, const float* input, const float* output,
                                      int frames) const {
    if (!initialized_.load()) {
        LOG(DEBUG) << caller << ": processor not initialized!";
        return kSonmNotInitialized;
    }
    if (frames != blockSize_) {
        LOG(DEBUG) << caller << ": num frames mismatch";
        return kSonmBlockSizeMismatch;
    }
    if (input == nullptr || output == nullptr) return kSonmInvalidArgument;
    return kSonmSuccess;
}

// Called only while a scene handle exists, so flags raised without a scene stay up until one has
// been built. StereoDownmix does not call it and is unaffected by presets.
void BinauralProcessorImpl::ApplyPendingChanges() {
    SoundScene& scene = scene_.scene;
    if (sceneDirty_.exchange(false)) {
        scene.SetParameter(24, ParameterValue::Int(preset_.roomSizePreset));
        scene.SetParameter(21, ParameterValue::Float(preset_.rt60Low));
        scene.SetParameter(22, ParameterValue::Float(preset_.rt60Mid));
        scene.SetParameter(23, ParameterValue::Float(preset_.rt60High));
        scene.SetParameter(12, ParameterValue::Float(preset_.latefieldGain_dB));
        scene.SetParameter(14, ParameterValue::Float(preset_.latefieldDiffusion));
        scene.SetParameter(13, ParameterValue::Float(preset_.latefieldEnvelopment));
        scene.SetParameter(29, ParameterValue::Float(preset_.sceneHeight));
        scene.SetParameter(17, ParameterValue::Float(preset_.earlyReflectionInputGain));
    }
    if (sourcesDirty_.exchange(false)) {
        for (int i = 0; i < scene_.objectCount; ++i) {
            SoundObject& object = *scene_.objects[i];
            object.SetParameter(0, ParameterValue::Float(preset_.azimuth[i]));
            object.SetParameter(1, ParameterValue::Float(preset_.elevation[i]));
            object.SetParameter(2, ParameterValue::Float(preset_.range[i]));
            object.SetParameter(3, ParameterValue::Float(preset_.size[i]));
            object.SetParameter(4, ParameterValue::Float(preset_.offaxis[i]));
            object.SetParameter(6, ParameterValue::Float(preset_.gain_dB[i]));
            object.SetParameter(7, ParameterValue::Float(preset_.latefield_input_gain_dB[i]));
        }
    }
    if (eqDirty_.exchange(false)) {
        PEQBand bands[kEqBandCount];
        // Starting from the current bands keeps whatever a preset does not set.
        mainPost_.get_eq_bands(bands);
        for (int b = 0; b < kEqBandCount; ++b) {
            bands[b].frequency = preset_.bandFrequency[b];
            bands[b].q = preset_.bandQ[b];
            bands[b].gainDb = preset_.bandGain[b];
            bands[b].enabled = preset_.bandEnabled[b] != 0;
        }
        // The gain follows only if the bands were accepted, so a gain is not paired with the bands
        // of another preset.
        if (mainPost_.set_eq_bands(bands, kEqBandCount) == kSonmSuccess) {
            mainPost_.set_output_gain_db(preset_.postGain);
        } else {
            eqDirty_.store(true);  // try again next block
        }
    }
    // The orientation has no dirty flag and is sent on every rendered block, in the order w, x, y,
    // z. Until the first SetHeadOrientation it is 1, 0, 0, 0, which is no rotation.
    scene.SetParameter(25, ParameterValue::Float(head_[0].load()));
    scene.SetParameter(26, ParameterValue::Float(head_[1].load()));
    scene.SetParameter(27, ParameterValue::Float(head_[2].load()));
    scene.SetParameter(28, ParameterValue::Float(head_[3].load()));
}

int BinauralProcessorImpl::ProcessBlock(const float* input, float* output, int frames) {
    if (int s = CheckBlock("ProcessBlock", input, output, frames); s != kSonmSuccess) return s;
    // Twelve is the largest channel count Reset accepts. All channels are split out, though only
    // the first six are used afterwards.
    float* in[12];
    for (int ch = 0; ch < channels_; ++ch) in[ch] = inputs_[ch].data();
    deinterleave(input, channels_, frames, in);
    float* out[2] = {outputs_[0].data(), outputs_[1].data()};
    bool rendered = false;
    if (scene_.scene.handle() != nullptr) {
        ApplyPendingChanges();
        bool fed = true;
        for (int i = 0; i < scene_.objectCount; ++i) {
            // Feed stands on the left of the && so that each object receives its block even after
            // an earlier one failed; swapped, the first failure would skip the rest.
            fed = scene_.objects[i]->Feed(in[i], frames) == kSonmSuccess && fed;
        }
        rendered = fed && scene_.scene.Render(out, 2, frames) == kSonmSuccess;
    }
    if (!rendered) {
        // Without a scene or with a failed feed the block is silent.
        std::memset(out[0], 0, sizeof(float) * static_cast<size_t>(frames));
        std::memset(out[1], 0, sizeof(float) * static_cast<size_t>(frames));
    }
    // Silent blocks pass through here too, and the call still reports success, so a render failure
    // reaches the caller as silence and not as an error code.
    mainPost_.Process(out, 2, frames);
    interleave(out, 2, frames, output);
    return kSonmSuccess;
}

// Works without a scene. It shares the input and output buffers with ProcessBlock, so the two must
// not run at the same time, but has its own post-processor so that neither path disturbs the
// other's.
int BinauralProcessorImpl::StereoDownmix(const float* input, float* output, int frames) {
    if (int s = CheckBlock("ProcessBlock", input, output, frames); s != kSonmSuccess) return s;
    float* in[12];
    for (int ch = 0; ch < channels_; ++ch) in[ch] = inputs_[ch].data();
    deinterleave(input, channels_, frames, in);
    float* left = outputs_[0].data();
    float* right = outputs_[1].data();
    // One over the square root of two, about -3 dB, applied to the centre and surround channels.
    // With 0.2 on all six inputs, lfe is 0.1 and each side becomes 0.2 + 0.1 + 0.7071 * 0.4, about
    // 0.583.
    constexpr float kCentre = 0.70710677f;
    for (int i = 0; i < frames; ++i) {
        const float lfe = 0.5f * in[3][i];
        left[i] = in[0][i] + lfe + kCentre * (in[2][i] + in[4][i]);
        right[i] = in[1][i] + lfe + kCentre * (in[2][i] + in[5][i]);
    }
    float* out[2] = {left, right};
    downmixPost_.Process(out, 2, frames);
    interleave(out, 2, frames, output);
    return kSonmSuccess;
}

int BinauralProcessorImpl::SetHeadOrientation(float w, float x, float y, float z) {
    // The squared length must lie within 1e-6 of 1, so rounded input can fail: 0.707, 0.707, 0, 0
    // gives 0.999698 and is refused. Writing the test as a negated less-than also rejects NaN.
    if (!(std::fabs(w * w + x * x + y * y + z * z - 1.f) < 1e-6f)) {
        LOG(DEBUG) << "SetHeadOrientation: invalid quaternion!";
        return kSonmInvalidArgument;
    }
    head_[0].store(w);
    head_[1].store(x);
    head_[2].store(y);
    head_[3].store(z);
    return kSonmSuccess;
}

// Compares the requested preset with the stored one group by group and copies only what differs.
// Choosing the current preset again raises no flag, and an unknown id leaves everything as it was.
int BinauralProcessorImpl::SetPreset(BinauralPresetID id) {
    BinauralPreset5p1 preset;
    if (GetBinauralPreset5p1(id, preset) != kSonmSuccess) return kSonmFailure;
    if (preset == preset_) return kSonmSuccess;
    LOG(DEBUG) << "SetPreset: " << static_cast<int>(id);
    if (!preset.SourcesEqual(preset_)) {
        for (int i = 0; i < 6; ++i) {
            preset_.azimuth[i] = preset.azimuth[i];
            preset_.elevation[i] = preset.elevation[i];
            preset_.range[i] = preset.range[i];
            preset_.size[i] = preset.size[i];
            preset_.offaxis[i] = preset.offaxis[i];
            preset_.gain_dB[i] = preset.gain_dB[i];
            preset_.latefield_input_gain_dB[i] = preset.latefield_input_gain_dB[i];
        }
        // Raised after the values are stored, because the processing thread takes the flag as its
        // sign to read them. The other two groups follow the same order.
        sourcesDirty_.store(true);
    }
    if (!preset.SceneEqual(preset_)) {
        preset_.roomSizePreset = preset.roomSizePreset;
        preset_.rt60Low = preset.rt60Low;
        preset_.rt60Mid = preset.rt60Mid;
        preset_.rt60High = preset.rt60High;
        preset_.latefieldGain_dB = preset.latefieldGain_dB;
        preset_.latefieldDiffusion = preset.latefieldDiffusion;
        preset_.sceneHeight = preset.sceneHeight;
        preset_.latefieldEnvelopment = preset.latefieldEnvelopment;
        preset_.earlyReflectionInputGain = preset.earlyReflectionInputGain;
        sceneDirty_.store(true);
    }
    if (!preset.EqualiserEqual(preset_)) {
        for (int b = 0; b < kEqBandCount; ++b) {
            preset_.bandFrequency[b] = preset.bandFrequency[b];
            preset_.bandQ[b] = preset.bandQ[b];
            preset_.bandGain[b] = preset.bandGain[b];
            preset_.bandEnabled[b] = preset.bandEnabled[b];
        }
        preset_.postGain = preset.postGain;
        eqDirty_.store(true);
    }
    return kSonmSuccess;
}

}  // namespace sonm
