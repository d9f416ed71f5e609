/*
 * Tests the scene through three entrances: the flat sonm_ functions, the SoundScene and
 * SoundObject wrappers, and SoundSceneInternal directly. Audio takes one path in all of them:
 * create an object, feed it a block, then render the scene into two channels. Handles are kept in
 * a process-wide container limited to 20 scenes, so the tests that count its entries depend on
 * earlier tests having destroyed theirs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "audio/hal/aidl/binaural/sonm_flat_interface.h"
#include "audio/hal/aidl/binaural/sonm_status.h"
#include "audio/hal/aidl/binaural/sound_scene.h"
#include "audio/hal/aidl/binaural/testing/counting_allocator.h"

namespace sonm {
namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 480;

std::vector<float> Noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

TEST(ParameterTablesTest, DeclarationsAndDefaults) {
    const ParameterDeclaration* scene = ListSceneParameters();
    const ParameterDeclaration* source = ListSourceParameters();
    EXPECT_STREQ(scene[0].name, "listener.useNearFieldModel");
    EXPECT_STREQ(scene[29].name, "scene_height_meters");
    EXPECT_FLOAT_EQ(scene[29].defaultValue.AsFloat(), 1.06f);
    // This declared maximum of 24 is the value to which RoomParametersRefuseAndKeepTheRoom sees a
    // setting of 40 reduced.
    EXPECT_EQ(scene[5].range.maximum.AsInt(), 24);
    EXPECT_EQ(scene[24].defaultValue.AsInt(), 1);
    EXPECT_STREQ(source[7].name, "latefield_input_gain_dB");
    EXPECT_FLOAT_EQ(source[2].defaultValue.AsFloat(), 2.1f);
    EXPECT_EQ(source[5].type, kParameterBool);
    // Each id must equal its position, because tests and callers use the id as an index into the
    // table.
    for (int i = 0; i < kSceneParameterCount; ++i) EXPECT_EQ(scene[i].id, i);
    EXPECT_FLOAT_EQ(GetDefaultSceneParamValue(12).AsFloat(), -12.f);
    // Scene ids end at 29. An id on either side of a table yields a value of unknown type rather
    // than a read outside it.
    EXPECT_EQ(GetDefaultSceneParamValue(30).type, kParameterUnknown);
    EXPECT_EQ(GetDefaultSourceParamValue(-1).type, kParameterUnknown);
    const ModuleDeclaration* post = GetModuleDeclaration(kModulePostProcessor);
    // Fatal on purpose, as the pointer is used right after.
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->parameterCount, 41);
    EXPECT_STREQ(post->parameters[38].name, "post_processor.peq.band.9.gain_dB");
    EXPECT_FLOAT_EQ(post->parameters[38].range.maximum.AsFloat(), 12.f);
    EXPECT_FLOAT_EQ(post->parameters[6].range.maximum.AsFloat(), 24.f);
    EXPECT_STREQ(post->parameters[40].name, "post_processor.limiter.enabled");
    EXPECT_EQ(GetModuleDeclaration(kModuleGainExample)->blockSizes[0], 512);
}

class SceneTest : public ::testing::Test {
  protected:
    // Each test gets a scene of its own, which the wrapper destroys together with the fixture.
    void SetUp() override { ASSERT_EQ(scene_.Create(kRate, kBlock), kSonmSuccess); }
    SonmSceneHandle handle() { return scene_.handle(); }
    float GetFloat(int id) {
        ParameterValue v;
        EXPECT_EQ(sonm_GetSceneParameter(handle(), id, &v), kSonmSuccess);
        return v.AsFloat();
    }
    // Clears both outputs before rendering, so samples of an earlier block cannot be mistaken for
    // new ones.
    int Render(std::vector<float>* left, std::vector<float>* right) {
        left->assign(kBlock, 0.f);
        right->assign(kBlock, 0.f);
        float* out[2] = {left->data(), right->data()};
        return sonm_RenderScene(handle(), out, 2, kBlock);
    }
    SoundScene scene_;
};

TEST_F(SceneTest, ObjectLimitsFeedAndRenderStatus) {
    int major = -1, minor = -1;
    // The third output pointer may be null when the caller does not want that part.
    EXPECT_EQ(sonmGetLibraryVersion(&major, &minor, nullptr), kSonmSuccess);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 3);
    std::vector<int> objects;
    // Slots are handed out in ascending order until all 16 are taken.
    for (int i = 0; i < 16; ++i) {
        int index = -1;
        ASSERT_EQ(sonm_CreateSoundObject(handle(), &index), kSonmSuccess);
        EXPECT_EQ(index, i);
        objects.push_back(index);
    }
    int index = -1;
    EXPECT_EQ(sonm_CreateSoundObject(handle(), &index), kSonmNoFreeObject);
    // The pool is full at this point, yet the answer is about the argument, so the null pointer is
    // checked before the free slots.
    EXPECT_EQ(sonm_CreateSoundObject(handle(), nullptr), kSonmInvalidArgument);
    EXPECT_EQ(sonm_DestroySoundObject(handle(), 5), kSonmSuccess);
    // A slot within range but already free gives kSonmObjectNotActive, while index 16 is out of
    // range and gives kSonmInvalidArgument.
    EXPECT_EQ(sonm_DestroySoundObject(handle(), 5), kSonmObjectNotActive);
    EXPECT_EQ(sonm_DestroySoundObject(handle(), 16), kSonmInvalidArgument);
    ASSERT_EQ(sonm_CreateSoundObject(handle(), &index), kSonmSuccess);
    EXPECT_EQ(index, 5);  // the lowest free slot

    std::vector<float> block(kBlock, 0.1f);
    // A wrong length is kSonmFailure when feeding, but kSonmBlockSizeMismatch when rendering, and
    // a length of 0 there is kSonmInvalidArgument. Callers cannot expect one code for all three.
    EXPECT_EQ(sonm_FeedInputToSoundObject(handle(), 0, block.data(), 479), kSonmFailure);
    EXPECT_EQ(sonm_FeedInputToSoundObject(handle(), 0, nullptr, kBlock), kSonmInvalidArgument);
    EXPECT_EQ(sonm_FeedInputToSoundObject(handle(), 16, block.data(), kBlock), kSonmInvalidArgument);
    EXPECT_EQ(sonm_FeedInputToSoundObject(handle(), 0, block.data(), kBlock), kSonmSuccess);

    std::vector<float> l(kBlock), r(kBlock);
    float* out[2] = {l.data(), r.data()};
    EXPECT_EQ(sonm_RenderScene(handle(), out, 1, kBlock), kSonmUnsupportedOutputChannels);
    EXPECT_EQ(sonm_RenderScene(handle(), out, 2, 479), kSonmBlockSizeMismatch);
    EXPECT_EQ(sonm_RenderScene(handle(), nullptr, 2, kBlock), kSonmInvalidArgument);
    EXPECT_EQ(sonm_RenderScene(handle(), out, 2, 0), kSonmInvalidArgument);
    float* withNull[2] = {l.data(), nullptr};
    EXPECT_EQ(sonm_RenderScene(handle(), withNull, 2, kBlock), kSonmInvalidArgument);
    // This address was never registered as a scene, so the handle has to be checked before
    // anything is read through it.
    EXPECT_EQ(sonm_RenderScene(reinterpret_cast<SonmSceneHandle>(&l), out, 2, kBlock),
              kSonmInvalidScene);
    // Succeeds although just one of the 16 active objects has been fed.
    EXPECT_EQ(sonm_RenderScene(handle(), out, 2, kBlock), kSonmSuccess);
}

TEST_F(SceneTest, SceneHeightMovesListenerAndSources) {
    int index = -1;
    ASSERT_EQ(sonm_CreateSoundObject(handle(), &index), kSonmSuccess);
    // 3.5 m is above the ceiling of the default room. The refused height must leave the old one of
    // 1.06 m in force.
    EXPECT_EQ(sonm_SetSceneParameter(handle(), 29, ParameterValue::Float(3.5f)), kSonmOutsideRoom);
    EXPECT_FLOAT_EQ(GetFloat(29), 1.06f);
    ASSERT_EQ(sonm_SetSceneParameter(handle(), 29, ParameterValue::Float(2.0f)), kSonmSuccess);
    EXPECT_FLOAT_EQ(GetFloat(29), 2.0f);
    // Covers all 16 processors although a single object exists, so an object created later starts
    // at the right height too.
    for (int k = 0; k < 16; ++k) {
        EXPECT_FLOAT_EQ(handle()->processor(k)->bundle->direct.position.z, 2.0f) << k;
    }
    EXPECT_EQ(sonm_SetSceneParameter(handle(), 99, ParameterValue::Float(1.f)), kSonmUnknownParameter);
}

TEST_F(SceneTest, RoomParametersRefuseAndKeepTheRoom) {
    // Same preset: nothing happens.
    EXPECT_EQ(sonm_SetSceneParameter(handle(), 24, ParameterValue::Int(1)), kSonmSuccess);
    ASSERT_EQ(sonm_SetSceneParameter(handle(), 24, ParameterValue::Int(2)), kSonmSuccess);
    EXPECT_FLOAT_EQ(handle()->room().volume, 600.f);
    // The new room moves the listener in x, while z keeps the scene height and does not jump to
    // the middle of the room.
    EXPECT_FLOAT_EQ(handle()->listener().position.x, 6.f);
    EXPECT_FLOAT_EQ(handle()->listener().position.z, 1.06f);
    const RoomSubbandT60 before = handle()->room().rt60;
    // A middle-band decay of 0.2 s is not accepted for this room, and the stored times must come
    // through unchanged.
    EXPECT_EQ(sonm_SetSceneParameter(handle(), 22, ParameterValue::Float(0.2f)), kSonmRoomUpdateFailed);
    EXPECT_FLOAT_EQ(handle()->room().rt60.mid, before.mid);
    ASSERT_EQ(sonm_SetSceneParameter(handle(), 22, ParameterValue::Float(1.2f)), kSonmSuccess);
    EXPECT_FLOAT_EQ(GetFloat(22), 1.2f);
    // These three refusals return different codes depending on the parameter, so a caller should
    // test for success and not for one particular failure.
    EXPECT_EQ(sonm_SetSceneParameter(handle(), 24, ParameterValue::Int(5)), kSonmParameterFailed);
    EXPECT_EQ(sonm_SetSceneParameter(handle(), 20, ParameterValue::Int(9)), kSonmFailure);
    EXPECT_EQ(sonm_SetSceneParameter(handle(), 17, ParameterValue::Float(3.f)), kSonmParameterFailed);
    ASSERT_EQ(sonm_SetSceneParameter(handle(), 12, ParameterValue::Float(-20.f)), kSonmSuccess);
    EXPECT_NEAR(GetFloat(12), -20.f, 1e-4);
    // Unlike the refusals above, a value over the maximum is accepted here and limited: 40 reads
    // back as 24.
    ASSERT_EQ(sonm_SetSceneParameter(handle(), 5, ParameterValue::Int(40)), kSonmSuccess);
    ParameterValue v;
    ASSERT_EQ(sonm_GetSceneParameter(handle(), 5, &v), kSonmSuccess);
    EXPECT_EQ(v.AsInt(), 24);

    ParameterDeclaration declaration;
    EXPECT_EQ(scene_.GetParameterInfo(30, declaration), kSonmUnknownParameter);
    ASSERT_EQ(scene_.GetParameterInfo(24, declaration), kSonmSuccess);
    EXPECT_STREQ(declaration.name, "roomSizePreset");
}

TEST_F(SceneTest, LfeObjectIsDelayedAndAttenuated) {
    // Switches the late field off so that the impulse arrives by the direct path alone.
    EXPECT_EQ(sonm_SetSceneParameter(handle(), 11, ParameterValue::Bool(false)), kSonmSuccess);
    int lfe = -1;
    ASSERT_EQ(sonm_CreateLfeSoundObject(handle(), &lfe), kSonmSuccess);
    std::vector<float> impulse(kBlock, 0.f), silence(kBlock, 0.f), left, right;
    impulse[0] = 1.f;
    ASSERT_EQ(sonm_FeedInputToSoundObject(handle(), lfe, impulse.data(), kBlock), kSonmSuccess);
    ASSERT_EQ(Render(&left, &right), kSonmSuccess);
    // -6 dB is a factor of 0.501, and dividing by the default distance of 2.1 m gives 0.2387.
    const float expected = std::pow(10.f, -6.f / 20.f) / 2.1f;
    // 2.1 m x 48000 / 343 = 293.9, cut down to 293 whole samples. The silent neighbours at 292 and
    // 294 show that the impulse is not spread by interpolation.
    EXPECT_NEAR(left[293], expected, 1e-4);
    EXPECT_NEAR(right[293], expected, 1e-4);
    EXPECT_NEAR(left[292], 0.f, 1e-6);
    EXPECT_NEAR(left[294], 0.f, 1e-6);
    ParameterValue v;
    ASSERT_EQ(sonm_GetSoundObjectParameter(handle(), lfe, 6, &v), kSonmSuccess);
    EXPECT_NEAR(v.AsFloat(), -6.f, 1e-4);
    EXPECT_EQ(sonm_SetSoundObjectParameter(handle(), -1, 0, ParameterValue::Float(0.f)),
              kSonmInvalidArgument);
    // Index 3 is within range but was never created, hence a different code from index -1.
    EXPECT_EQ(sonm_SetSoundObjectParameter(handle(), 3, 0, ParameterValue::Float(0.f)),
              kSonmObjectNotActive);
    EXPECT_EQ(sonm_SetSoundObjectParameter(handle(), lfe, 8, ParameterValue::Float(0.f)),
              kSonmUnknownParameter);
}

TEST(SceneRenderTest, ObjectOnTheRightRendersWithoutAllocating) {
    test::CountingAllocator allocator;
    {
        // The scene lives in an inner scope so that its destructor has run before the outstanding
        // memory is counted.
        SoundSceneInternal scene(&allocator);
        ASSERT_EQ(scene.initialize(kRate, kBlock), kSonmSuccess);
        int index = -1;
        ASSERT_EQ(scene.CreateSoundObject(&index, false), kSonmSuccess);
        // An azimuth of 90 degrees puts the object fully to the right.
        ASSERT_EQ(scene.SetSoundObjectParameter(index, 0, ParameterValue::Float(90.f)), kSonmSuccess);
        std::vector<float> left(kBlock), right(kBlock);
        float* out[2] = {left.data(), right.data()};
        double el = 0, er = 0;
        // Taken after setup, so that just feeding and rendering are held to allocating nothing.
        const int before = allocator.allocations();
        for (int b = 0; b < 60; ++b) {
            std::vector<float> in = Noise(kBlock, b);
            ASSERT_EQ(scene.FeedInput(index, in.data(), kBlock), kSonmSuccess);
            ASSERT_EQ(scene.RenderScene(out, 2, kBlock), kSonmSuccess);
            for (int i = 0; i < kBlock; ++i) {
                ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
                if (b >= 10) {
                    el += double(left[i]) * left[i];
                    er += double(right[i]) * right[i];
                }
            }
        }
        EXPECT_EQ(allocator.allocations(), before);
        EXPECT_GT(er, 1.5 * el);
        // The far ear must be quieter but not silent.
        EXPECT_GT(el, 0.0);
    }
    EXPECT_EQ(allocator.outstanding(), 0);
}

// With the late field off nothing but direct sound and reflections reaches
// the ears, yet each object's late send is still made every block.
TEST(SceneRenderTest, LateFieldOffStillMakesTheLateSend) {
    SoundSceneInternal scene;
    ASSERT_EQ(scene.initialize(kRate, kBlock), kSonmSuccess);
    int index = -1;
    ASSERT_EQ(scene.CreateSoundObject(&index, false), kSonmSuccess);
    ASSERT_EQ(scene.SetSoundObjectParameter(index, 7, ParameterValue::Float(-20.f)), kSonmSuccess);
    // With all three switched off the output must be exactly zero, which leaves the object's own
    // buffer as the sole place where the late send can be seen.
    for (int id : {9, 10, 11}) {
        ASSERT_EQ(scene.SetSceneParameter(id, ParameterValue::Bool(false)), kSonmSuccess) << id;
    }
    // Rendering works in place on the object's buffer.
    float* buffer = const_cast<SoundObjectPool&>(scene.pool()).get_input_buffer(index);
    std::vector<float> left(kBlock), right(kBlock);
    float* out[2] = {left.data(), right.data()};
    for (int b = 0; b < 20; ++b) {
        // Kept apart from the object's buffer, which rendering overwrites, so that the energy fed
        // in can still be measured afterwards.
        std::vector<float> in = Noise(kBlock, b);
        ASSERT_EQ(scene.FeedInput(index, in.data(), kBlock), kSonmSuccess);
        ASSERT_EQ(scene.RenderScene(out, 2, kBlock), kSonmSuccess);
        double fed = 0, sent = 0;
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_EQ(left[i], 0.f);
            ASSERT_EQ(right[i], 0.f);
            fed += double(in[i]) * in[i];
            sent += double(buffer[i]) * buffer[i];
        }
        // -6 dB input gain and -20 dB late-field input gain, then the radiation filter.
        EXPECT_GT(sent, 0.0);
        // The two gains make -26 dB, an energy factor of 0.00251. The limit of 0.0026 sits just
        // above that and leaves no room for a missing gain stage.
        EXPECT_LT(sent, fed * 0.0026);
    }
    // Turning the late field back on must make it audible, which shows that the zeros above came
    // from the switch and not from a missing signal.
    ASSERT_EQ(scene.SetSceneParameter(11, ParameterValue::Bool(true)), kSonmSuccess);
    double late = 0;
    for (int b = 0; b < 20; ++b) {
        std::vector<float> in = Noise(kBlock, 100 + b);
        ASSERT_EQ(scene.FeedInput(index, in.data(), kBlock), kSonmSuccess);
        ASSERT_EQ(scene.RenderScene(out, 2, kBlock), kSonmSuccess);
        for (int i = 0; i < kBlock; ++i) late += double(left[i]) * left[i] + double(right[i]) * right[i];
    }
    EXPECT_GT(late, 0.0);
}

TEST(SceneRegistryTest, TwentySceneLimitAndUnknownHandles) {
    std::vector<SonmSceneHandle> scenes;
    for (int i = 0; i < 20; ++i) {
        SonmSceneHandle h = nullptr;
        ASSERT_EQ(sonm_CreateScene(&h, kRate, 256), kSonmSuccess) << i;
        scenes.push_back(h);
    }
    SonmSceneHandle extra = nullptr;
    // The limit is reached with the 20 scenes made above; the refused call leaves the caller's
    // handle null.
    EXPECT_EQ(sonm_CreateScene(&extra, kRate, 256), kSonmTooManyScenes);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(InstantiatedSceneContainer::Instance().Count(), 20);
    EXPECT_EQ(sonm_CreateScene(nullptr, kRate, 256), kSonmInvalidArgument);
    for (SonmSceneHandle h : scenes) EXPECT_EQ(sonm_DestroyScene(h), kSonmSuccess);
    // A handle that has been destroyed is no longer in the container, so destroying it twice is
    // reported and not carried out.
    EXPECT_EQ(sonm_DestroyScene(scenes[0]), kSonmInvalidScene);
    EXPECT_EQ(sonm_DestroyScene(nullptr), kSonmInvalidScene);
    EXPECT_EQ(sonm_CreateScene(&extra, kRate, 0), kSonmBlockSizeMismatch);
    EXPECT_EQ(sonm_CreateScene(&extra, 0, 256), kSonmUnsupportedSampleRate);
    // 32000 Hz gets past the check that stops a rate of 0 and fails later, when the room is set
    // up, hence the different code.
    EXPECT_EQ(sonm_CreateScene(&extra, 32000, 256), kSonmRoomUpdateFailed);
}

TEST(SceneRegistryTest, ScenesCreatedAndDestroyedFromTwoThreads) {
    // Each thread holds one scene at a time, so at most two exist together and the limit of 20
    // plays no part. What is tested is concurrent access to the shared container.
    auto worker = [] {
        for (int i = 0; i < 4; ++i) {
            SonmSceneHandle h = nullptr;
            ASSERT_EQ(sonm_CreateScene(&h, kRate, 256), kSonmSuccess);
            int index = -1;
            ASSERT_EQ(sonm_CreateSoundObject(h, &index), kSonmSuccess);
            ASSERT_EQ(sonm_DestroyScene(h), kSonmSuccess);
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    // Both threads have been joined, so the count is final; anything but 0 means that a scene was
    // left behind by them or by an earlier test.
    EXPECT_EQ(InstantiatedSceneContainer::Instance().Count(), 0);
}

TEST(SceneWrapperTest, WrappersDestroyWhatTheyHold) {
    SonmSceneHandle handle = nullptr;
    {
        SoundScene scene;
        ASSERT_EQ(scene.Create(kRate, 256), kSonmSuccess);
        // Kept outside the scope so that the container can be asked about it after the wrapper is
        // gone.
        handle = scene.handle();
        {
            // The object has to go before its scene does, since its destructor gives the slot back
            // to that scene's pool.
            SoundObject object;
            ASSERT_EQ(object.Create(handle, false), kSonmSuccess);
            EXPECT_EQ(object.index(), 0);
            EXPECT_EQ(object.SetParameter(6, ParameterValue::Float(-3.f)), kSonmSuccess);
            ParameterValue v;
            ASSERT_EQ(object.GetParameter(6, v), kSonmSuccess);
            EXPECT_NEAR(v.AsFloat(), -3.f, 1e-3);
            EXPECT_EQ(handle->pool().objectCount(), 1);
        }
        EXPECT_EQ(handle->pool().objectCount(), 0);
    }
    // The scene no longer exists here, so the handle serves merely as a key to look up and must
    // not be followed.
    EXPECT_FALSE(InstantiatedSceneContainer::Instance().Contains(handle));
}

}  // namespace
}  // namespace sonm
