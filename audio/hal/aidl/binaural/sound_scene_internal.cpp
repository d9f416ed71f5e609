// Holds one complete binaural scene: a room, a listener, a pool of sound objects, an early
// response processor for each pool slot and one late field shared by the objects. Numbered
// parameters are routed to whichever of these parts owns the value, and a change of room or
// listener position is passed on to the processors that depend on it. RenderScene takes the blocks
// fed to the pool, mixes them into two ear buffers and copies those to the caller. initialize has
// to succeed first, and any failure inside it tears everything down again.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sound_scene_internal.h"

#include <android-base/logging.h>

#include <cmath>
#include <cstring>

#include "audio/hal/aidl/binaural/dsp_utils.h"
#include "audio/hal/aidl/binaural/sonm_status.h"

namespace sonm {
namespace {

constexpr int kSceneRoomPreset = 1;
constexpr int kSceneAbsorptionPreset = 1;
constexpr float kSceneIntensity = 0.8f;
constexpr float kSceneVariation = 0.8f;
// Height of the listener when the scene starts; the horizontal position comes from the centre of
// the room.
constexpr float kSceneHeight = 1.06f;
constexpr float kDefaultRange = 2.1f;

RoomSubbandT60 DefaultT60() {
    RoomSubbandT60 t;
    t.low = 0.5f;
    t.mid = 0.2f;
    t.high = 0.2f;
    return t;
}

// The factor is log2(10) / 20, so exp2 gives the same result as 10^(db / 20): 0 dB gives 1, -20 dB
// gives about 0.1.
float DbToLinear(float db) {
    return std::exp2(db * 0.1660964f);
}

// Zero has no logarithm, so anything not above zero is reported as -100 dB. A gain of 0.5 gives
// about -6.02.
float LinearToDb(float linear) {
    return linear > 0.f ? 20.f * std::log10(linear) : -100.f;
}

}  // namespace

// pool_ is built from allocator_ after the null case is resolved, so allocator_ has to be declared
// before pool_ in the class.
SoundSceneInternal::SoundSceneInternal(memory::Allocator* allocator)
    : allocator_(allocator != nullptr ? allocator : memory::DefaultAllocator()), pool_(allocator_) {}

SoundSceneInternal::~SoundSceneInternal() {
    deinitialize();
}

void SoundSceneInternal::ReleaseBuffers() {
    for (float** buffer : {&left_, &right_, &lateSend_}) {
        allocator_->free(*buffer);
        *buffer = nullptr;
    }
}

// Also serves as the cleanup for a half-finished initialize. Pointers are cleared after release so
// that a second call does not destroy the same processor twice.
void SoundSceneInternal::deinitialize() {
    for (SonmEarlyResponseProcessor*& proc : processors_) {
        SonmEarlyResponseProcessor_destroy(proc);
        proc = nullptr;
    }
    SonmLateFieldProcessor_destroy(lateField_);
    lateField_ = nullptr;
    pool_.deinitialize();
    ReleaseBuffers();
    initialized_ = false;
}

// Angles and range are relative to the listener, so a stored azimuth, elevation and range give a
// different point once the listener moves.
geoPoint SoundSceneInternal::SourcePosition(float azimuth, float elevation, float range) const {
    geoSphericalCoordinate s;
    s.azimuth = azimuth;
    s.elevation = elevation;
    s.radius = range;
    return geo::getCartesianPositionFromSphericalCoordinate(s, listener_.position);
}

// Turns the source back towards the listener: the yaw is the opposite direction and the pitch is
// mirrored. Azimuth 30 gives 210, wrapped to -150; azimuth -30 gives 150 and needs no wrap. The
// single subtraction keeps yaw within (-180, 180] for azimuths above -360 and up to 360.
geoRotation SoundSceneInternal::FacingRotation(float azimuth, float elevation) {
    geoRotation r;
    r.yaw = azimuth + 180.f;
    if (r.yaw > 180.f) r.yaw -= 360.f;
    r.pitch = -elevation;
    r.roll = 0.f;
    return r;
}

int SoundSceneInternal::initialize(int sampleRate, int blockSize) {
    // The teardown comes before the argument checks, so a refused call also ends a scene that was
    // running.
    deinitialize();
    if (blockSize <= 0) return kSonmBlockSizeMismatch;
    if (sampleRate <= 0) return kSonmUnsupportedSampleRate;
    for (float** buffer : {&left_, &right_, &lateSend_}) {
        *buffer = static_cast<float*>(allocator_->calloc(static_cast<size_t>(blockSize), sizeof(float)));
        if (*buffer == nullptr) {
            deinitialize();
            return kSonmFailure;
        }
    }
    if (int s = pool_.initialize(blockSize, sampleRate); s != kSonmSuccess) {
        deinitialize();
        return s;
    }
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
    const float fs = static_cast<float>(sampleRate);

    // Starts from a fresh room so that nothing set on an earlier scene carries over. The room
    // comes before the listener and the processors because both are set up from it.
    room_ = SonmRoom();
    if (!room_.InitializeWithMetrics(kSceneRoomPreset, DefaultT60(), kSceneAbsorptionPreset,
                                     kSceneIntensity, kSceneVariation)) {
        deinitialize();
        return kSonmParameterFailed;
    }
    listener_ = SonmVAMListener();
    SonmVAMListener_initialize(&listener_, {room_.centre.x, room_.centre.y, kSceneHeight}, {0, 0, 0});

    const geoPoint position = SourcePosition(0.f, 0.f, kDefaultRange);
    // The processors are created here for the slots in advance, so creating a sound object later
    // only has to set parameters on an existing one.
    for (SonmEarlyResponseProcessor*& proc : processors_) {
        if (!SonmEarlyResponseProcessor_create(&proc, allocator_) ||
            !SonmEarlyResponseProcessor_initialize(proc, &listener_, &room_, 4, fs, blockSize,
                                                   position, FacingRotation(0.f, 0.f), 0.f, 0.7f)) {
            deinitialize();
            return kSonmFailure;
        }
        proc->radiationEnabled = true;
        proc->decorrelation = 1.f;
        SonmEarlyResponseProcessor_setEarlyReflectionInputGain(proc, 0.f);
    }
    if (!SonmLateFieldProcessor_create(&lateField_, allocator_) ||
        !SonmLateFieldProcessor_initialize(lateField_, &listener_, &room_, fs, blockSize)) {
        LOG(DEBUG) << __func__ << ": late field failed for rate " << sampleRate;
        deinitialize();
        return kSonmRoomUpdateFailed;
    }
    SonmLateFieldProcessor_setGain(lateField_, -12.f);
    // Makes the previous gain equal to the one just set, so the late field does not begin with a
    // difference between the two.
    lateField_->fdn->previousGain = lateField_->fdn->gain;
    SonmLateFieldProcessor_setEnvelopment(lateField_, 1.f);
    SonmLateFieldProcessor_setScattering(lateField_, 1.f);
    directEnable_ = earlyEnable_ = latefieldEnable_ = true;
    // Set last, because the parameter and render calls rely on this flag to know that every
    // processor exists.
    initialized_ = true;
    return kSonmSuccess;
}

// Claims a slot, gives it the default value of every source parameter and, for lfe, adds the delay
// line. A failure after the claim returns the slot to the pool, and *index is written only on
// success.
int SoundSceneInternal::CreateSoundObject(int* index, bool isLfe) {
    if (index == nullptr) return kSonmInvalidArgument;
    if (!initialized_) return kSonmNotInitialized;
    int slot = -1;
    if (int s = pool_.CreateObject(&slot); s != kSonmSuccess) return s;
    for (int id = 0; id < kSourceParameterCount; ++id) {
        // The defaults pass through the normal setter because the slot's processor outlives its
        // objects: size, off-axis value and position left by an earlier object are replaced as
        // well.
        const int s = SetSoundObjectParameter(slot, id, GetDefaultSourceParamValue(id));
        if (s != kSonmSuccess) {
            pool_.DestroyObject(slot);
            return s;
        }
    }
    // Follows the defaults so that the delay line gets its length from the default range instead
    // of 0.
    if (isLfe) {
        if (int s = pool_.set_is_lfe(slot); s != kSonmSuccess) {
            pool_.DestroyObject(slot);
            return s;
        }
    }
    *index = slot;
    return kSonmSuccess;
}

int SoundSceneInternal::DestroySoundObject(int index) {
    return pool_.DestroyObject(index);
}

int SoundSceneInternal::FeedInput(int index, const float* samples, int count) {
    return pool_.FeedInput(index, samples, count);
}

// Recomputes the position of a source from the slot's stored angles and range and gives it to the
// processor of the same index. It makes no checks, so callers need an initialized scene and an
// index from 0 to 15. With keepRotation the source goes on facing the way it did.
void SoundSceneInternal::MoveSourceOfSlot(int index, bool keepRotation) {
    const SoundObjectPool::Slot* slot = pool_.get_render_state(index);
    SonmEarlyResponseProcessor* proc = processors_[index];
    const geoPoint position = SourcePosition(slot->azimuth, slot->elevation, slot->range);
    const geoRotation rotation =
            keepRotation ? proc->rotation : FacingRotation(slot->azimuth, slot->elevation);
    SonmEarlyResponseProcessor_updateSourcePosition(proc, position, rotation, earlyEnable_);
}

int SoundSceneInternal::SetSoundObjectParameter(int index, int id, ParameterValue value) {
    if (!initialized_) return kSonmNotInitialized;
    if (index < 0 || index >= SoundObjectPool::kMaxObjects) return kSonmInvalidArgument;
    const SoundObjectPool::Slot* slot = pool_.get_render_state(index);
    if (!slot->active) return kSonmObjectNotActive;
    const float f = value.AsFloat();
    // Parameter 5 is a bool and is exempt from the float test. Unknown ids skip it too, so that
    // they reach the default case and get their own status.
    if (id != 5 && id >= 0 && id < kSourceParameterCount && !std::isfinite(f)) {
        return kSonmInvalidArgument;
    }
    SonmEarlyResponseProcessor* proc = processors_[index];
    int s = kSonmSuccess;
    switch (id) {
        case 0:
            s = pool_.set_azimuth(index, f);
            // The pool has to hold the new angle first, since MoveSourceOfSlot reads it back from
            // the slot.
            if (s == kSonmSuccess) MoveSourceOfSlot(index, false);
            return s;
        case 1:
            s = pool_.set_elevation(index, f);
            if (s == kSonmSuccess) MoveSourceOfSlot(index, false);
            return s;
        case 2:
            s = pool_.set_range_m(index, f);
            // A new range moves the source along the same direction, so its facing does not need
            // to change.
            if (s == kSonmSuccess) MoveSourceOfSlot(index, true);
            return s;
        case 3:
            // The model is updated as a pair, so the value that is not being set is passed back in
            // unchanged; case 4 does the same the other way round.
            SonmEarlyResponseProcessor_updateSourceModel(proc, f, proc->offAxis);
            return kSonmSuccess;
        case 4:
            SonmEarlyResponseProcessor_updateSourceModel(proc, proc->size, f);
            return kSonmSuccess;
        case 5:
            return pool_.set_mute(index, value.AsBool());
        case 6:
            // The value is in dB and the pool accepts linear gains from 0 to 10. Thus 26 dB, about
            // 19.95, comes back as an invalid argument.
            return pool_.set_input_gain_linear(index, DbToLinear(f));
        case 7:
            return pool_.set_latefield_input_gain_linear(index, DbToLinear(f));
        default:
            return kSonmUnknownParameter;
    }
}

int SoundSceneInternal::GetSoundObjectParameter(int index, int id, ParameterValue* value) const {
    if (value == nullptr) return kSonmInvalidArgument;
    if (!initialized_) return kSonmNotInitialized;
    if (index < 0 || index >= SoundObjectPool::kMaxObjects) return kSonmInvalidArgument;
    const SoundObjectPool::Slot* slot = pool_.get_render_state(index);
    if (!slot->active) return kSonmObjectNotActive;
    const SonmEarlyResponseProcessor* proc = processors_[index];
    switch (id) {
        case 0: *value = ParameterValue::Float(slot->azimuth); break;
        case 1: *value = ParameterValue::Float(slot->elevation); break;
        case 2: *value = ParameterValue::Float(slot->range); break;
        case 3: *value = ParameterValue::Float(proc->size); break;
        case 4: *value = ParameterValue::Float(proc->offAxis); break;
        case 5: *value = ParameterValue::Bool(slot->mute); break;
        // Gains are stored in linear form and converted back on reading. A very low setting such
        // as -1000 dB underflows to 0 when stored and then reads as -100.
        case 6: *value = ParameterValue::Float(LinearToDb(slot->inputGain)); break;
        case 7: *value = ParameterValue::Float(LinearToDb(slot->lateFieldInputGain)); break;
        default: return kSonmUnknownParameter;
    }
    return kSonmSuccess;
}

int SoundSceneInternal::GiveRoomToProcessors() {
    // The late field can refuse the room, so it is asked first; on failure the early processors
    // have not been handed the change.
    if (!SonmLateFieldProcessor_updateRoom(lateField_, &room_)) return kSonmRoomUpdateFailed;
    for (SonmEarlyResponseProcessor* proc : processors_) SonmEarlyResponseProcessor_setRoom(proc, &room_);
    return kSonmSuccess;
}

// Routes a scene parameter by id. Some values only change a field, while those that touch the room
// or the listener position are also passed on to the processors.
int SoundSceneInternal::SetSceneParameter(int id, ParameterValue value) {
    if (!initialized_) return kSonmNotInitialized;
    const float f = value.AsFloat();
    const int i = value.AsInt();
    const bool b = value.AsBool();
    // The list is indexed directly by id, so its entries have to stay in id order. The bounds test
    // comes first to keep an unknown id from reading outside it.
    const bool isFloat = id >= 0 && id < kSceneParameterCount &&
                         ListSceneParameters()[id].type == kParameterFloat;
    if (isFloat && !std::isfinite(f)) return kSonmInvalidArgument;
    auto clamp01 = [](float x) { return x < 0.f ? 0.f : (x > 1.f ? 1.f : x); };
    switch (id) {
        case 0: listener_.useNearFieldModel = b; break;
        case 1: listener_.usePinnaNotch = b; break;
        case 2: listener_.usePinnaPeak = b; break;
        case 3: listener_.usePinnaShadow = b; break;
        case 4: listener_.useShoulderBounce = b; break;
        case 5: SonmVAMListener_setBlockheadIndex(&listener_, i); break;
        case 6: SonmVAMListener_setShoulderScale(&listener_, f); break;
        case 7: listener_.shadowScaling = clamp01(f); break;
        case 8: listener_.pinnaBeta = clamp01(f); break;
        case 9: directEnable_ = b; break;
        case 10: {
            const bool wasEnabled = earlyEnable_;
            earlyEnable_ = b;
            // While early reflections are off, sources are moved with that flag false. Turning
            // them on therefore repeats the move for each slot with the flag true; setting true
            // again does nothing.
            if (b && !wasEnabled) {
                for (int k = 0; k < SoundObjectPool::kMaxObjects; ++k) MoveSourceOfSlot(k, true);
            }
            break;
        }
        case 11: latefieldEnable_ = b; break;
        case 12: SonmLateFieldProcessor_setGain(lateField_, f); break;
        case 13:
            if (!SonmLateFieldProcessor_setEnvelopment(lateField_, f)) return kSonmInvalidArgument;
            break;
        case 14: SonmLateFieldProcessor_setScattering(lateField_, f); break;
        case 15:
            for (SonmEarlyResponseProcessor* proc : processors_) {
                proc->earlyReflectionCount = i;
                // Marks the processor as changed, because the field is written directly and not
                // through one of its functions.
                proc->dirty = true;
            }
            break;
        case 16:
            for (SonmEarlyResponseProcessor* proc : processors_) {
                proc->decorrelation = f;
                proc->dirty = true;
            }
            break;
        case 17: {
            bool ok = true;
            for (SonmEarlyResponseProcessor* proc : processors_) {
                // The call stands before && ok, so each processor gets the value even after one
                // has failed. The other order would stop at the first failure and leave the rest
                // on the old gain.
                ok = SonmEarlyResponseProcessor_setEarlyReflectionInputGain(proc, f) && ok;
            }
            if (!ok) return kSonmParameterFailed;
            break;
        }
        case 18:
        case 19:
        case 20: {
            bool ok = id == 18   ? SonmRoom_setAbosorptionDistributionVariation(&room_, f)
                      : id == 19 ? SonmRoom_setAbosorptionDistributionIntensity(&room_, f)
                                 : SonmRoom_setAbosorptionDistributionPreset(&room_, i);
            if (!ok) return kSonmFailure;
            return GiveRoomToProcessors();
        }
        case 21:
        case 22:
        case 23: {
            // Edits one band in a copy and hands over all three together. Id 22 gives index 1, the
            // mid band, and leaves low and high as they were.
            RoomSubbandT60 t = room_.rt60;
            t[id - 21] = f;
            if (!SonmRoom_setRT60(&room_, t)) return kSonmRoomUpdateFailed;
            return GiveRoomToProcessors();
        }
        case 24: {
            // Choosing the current preset again returns early and avoids rebuilding the room.
            if (i == room_.sizePreset) return kSonmSuccess;
            // The new room is built to one side with the present reverberation and absorption
            // values, so a preset that fails leaves room_ as it was.
            SonmRoom room;
            if (!room.InitializeWithMetrics(i, room_.rt60, room_.absorptionPreset,
                                            room_.absorptionIntensity, room_.absorptionVariation)) {
                return kSonmParameterFailed;
            }
            room_ = room;
            if (!SonmLateFieldProcessor_updateRoom(lateField_, &room_)) return kSonmRoomUpdateFailed;
            for (SonmEarlyResponseProcessor* proc : processors_) {
                SonmEarlyResponseProcessor_setRoom(proc, &room_);
            }
            // The centre differs between rooms, so the listener moves to the new one but keeps its
            // height.
            SonmVAMListener_setPosition(&listener_,
                                        {room_.centre.x, room_.centre.y, listener_.position.z});
            // Source positions are derived from the listener's position, so this has to come after
            // the listener has moved.
            for (int k = 0; k < SoundObjectPool::kMaxObjects; ++k) MoveSourceOfSlot(k, true);
            break;
        }
        case 25:
        case 26:
        case 27:
        case 28: {
            // The head orientation arrives every block; only a change counts.
            float* component = id == 25   ? &listener_.orientation.w
                               : id == 26 ? &listener_.orientation.x
                               : id == 27 ? &listener_.orientation.y
                                          : &listener_.orientation.z;
            // An exact comparison is enough, since the aim is only to skip values that were sent
            // again unchanged. RenderScene clears the flag once the block is done.
            if (*component != f) {
                *component = f;
                listener_.rotated = true;
            }
            break;
        }
        case 29: {
            // The height has to lie strictly between floor and ceiling; 0 and the exact room
            // height are both refused.
            if (!(f > 0.f && f < room_.height)) return kSonmOutsideRoom;
            SonmVAMListener_setPosition(&listener_, {listener_.position.x, listener_.position.y, f});
            for (SonmEarlyResponseProcessor* proc : processors_) {
                // Gives each source the same new height and leaves x, y and rotation alone.
                geoPoint p = proc->position;
                p.z = f;
                SonmEarlyResponseProcessor_updateSourcePosition(proc, p, proc->rotation,
                                                                earlyEnable_);
            }
            break;
        }
        default:
            return kSonmUnknownParameter;
    }
    return kSonmSuccess;
}

int SoundSceneInternal::GetSceneParameter(int id, ParameterValue* value) const {
    if (value == nullptr) return kSonmInvalidArgument;
    if (!initialized_) return kSonmNotInitialized;
    switch (id) {
        case 0: *value = ParameterValue::Bool(listener_.useNearFieldModel); break;
        case 1: *value = ParameterValue::Bool(listener_.usePinnaNotch); break;
        case 2: *value = ParameterValue::Bool(listener_.usePinnaPeak); break;
        case 3: *value = ParameterValue::Bool(listener_.usePinnaShadow); break;
        case 4: *value = ParameterValue::Bool(listener_.useShoulderBounce); break;
        case 5: *value = ParameterValue::Int(listener_.blockheadIndex); break;
        case 6: *value = ParameterValue::Float(listener_.shoulderScale); break;
        case 7: *value = ParameterValue::Float(listener_.shadowScaling); break;
        case 8: *value = ParameterValue::Float(listener_.pinnaBeta); break;
        case 9: *value = ParameterValue::Bool(directEnable_); break;
        case 10: *value = ParameterValue::Bool(earlyEnable_); break;
        case 11: *value = ParameterValue::Bool(latefieldEnable_); break;
        // The gain is kept in linear form and is converted back to dB here.
        case 12: *value = ParameterValue::Float(LinearToDb(lateField_->fdn->gain)); break;
        case 13: *value = ParameterValue::Float(lateField_->envelopment); break;
        case 14: *value = ParameterValue::Float(lateField_->diffusion); break;
        // The setters for 15 to 17 give the same value to every processor, so the first one can
        // answer for all.
        case 15: *value = ParameterValue::Int(processors_[0]->earlyReflectionCount); break;
        case 16: *value = ParameterValue::Float(processors_[0]->decorrelation); break;
        case 17:
            *value = ParameterValue::Float(LinearToDb(processors_[0]->earlyReflectionInputGain));
            break;
        case 18: *value = ParameterValue::Float(room_.absorptionVariation); break;
        case 19: *value = ParameterValue::Float(room_.absorptionIntensity); break;
        case 20: *value = ParameterValue::Int(room_.absorptionPreset); break;
        case 21: *value = ParameterValue::Float(room_.rt60.low); break;
        case 22: *value = ParameterValue::Float(room_.rt60.mid); break;
        case 23: *value = ParameterValue::Float(room_.rt60.high); break;
        case 24: *value = ParameterValue::Int(room_.sizePreset); break;
        case 25: *value = ParameterValue::Float(listener_.orientation.w); break;
        case 26: *value = ParameterValue::Float(listener_.orientation.x); break;
        case 27: *value = ParameterValue::Float(listener_.orientation.y); break;
        case 28: *value = ParameterValue::Float(listener_.orientation.z); break;
        case 29: *value = ParameterValue::Float(listener_.position.z); break;
        default: return kSonmUnknownParameter;
    }
    return kSonmSuccess;
}

// Mixes one block. Arguments are checked before anything is written, and the caller's buffers are
// filled only at the end, so an error return leaves them untouched.
int SoundSceneInternal::RenderScene(float* const* outputs, int channels, int count) {
    if (!initialized_) return kSonmNotInitialized;
    if (count != blockSize_) return kSonmBlockSizeMismatch;
    if (outputs == nullptr) return kSonmInvalidArgument;
    // Comes before the entries of outputs are read, because a shorter array would not have a
    // second one.
    if (channels != 2) return kSonmUnsupportedOutputChannels;
    if (outputs[0] == nullptr || outputs[1] == nullptr) return kSonmInvalidArgument;
    const int n = blockSize_;
    const size_t bytes = sizeof(float) * static_cast<size_t>(n);
    // The loop adds each object to these buffers, so they have to start from silence in each
    // block.
    std::memset(left_, 0, bytes);
    std::memset(right_, 0, bytes);
    std::memset(lateSend_, 0, bytes);
    float* const ears[2] = {left_, right_};
    for (int k = 0; k < SoundObjectPool::kMaxObjects; ++k) {
        const SoundObjectPool::Slot* slot = pool_.get_render_state(k);
        if (!slot->active || slot->mute || !slot->fed) continue;
        float* input = pool_.get_input_buffer(k);
        if (slot->lfe) {
            // An lfe object fades as 1 / range beyond 1 and is not boosted when nearer: input gain
            // 1 at range 2.1 gives about 0.476, at range 0.5 it stays 1.
            const float gain = slot->inputGain * (slot->range > 1.f ? 1.f / slot->range : 1.f);
            eigenDSP_vsmul(input, 1, &gain, input, 1, n);
            SimpleDelay_delayBuffer(slot->lfeDelay, input, input, n);
            // The same delayed signal goes to both ears. The continue below keeps lfe objects out
            // of the early response and the late field send.
            eigenDSP_vadd(input, 1, left_, 1, left_, 1, n);
            eigenDSP_vadd(input, 1, right_, 1, right_, 1, n);
            continue;
        }
        eigenDSP_vsmul(input, 1, &slot->inputGain, input, 1, n);
        SonmEarlyResponseProcessor* proc = processors_[k];
        SonmEarlyResponseProcessor_processAudio(proc, input, ears, n, &listener_, directEnable_,
                                                earlyEnable_, false);
        // The input already carries inputGain, so the send level is the product of both gains: 0.5
        // and 0.5 give 0.25. This has to follow processAudio, or the direct and early parts would
        // be scaled by it too.
        eigenDSP_vsmul(input, 1, &slot->lateFieldInputGain, input, 1, n);
        ActiveBiquadFilterMultiChannel_processBuffer(proc->lateSendRadiation->filter, input, n, 0);
        eigenDSP_vadd(input, 1, lateSend_, 1, lateSend_, 1, n);
    }
    // Runs once on the sum of the sends, so its cost does not grow with the number of objects.
    if (latefieldEnable_) SonmLateFieldProcessor_processAudioBinaural(lateField_, lateSend_, ears);
    // Cleared only after the loop, because every processor is given the listener and has to see
    // the same flags for this block.
    listener_.moved = false;
    listener_.rotated = false;
    std::memcpy(outputs[0], left_, bytes);
    std::memcpy(outputs[1], right_, bytes);
    return kSonmSuccess;
}

}  // namespace sonm
