// Manages the memory and order of one direct source and its image sources. Images sit in a pointer
// array filled from the front without gaps, and mirrorCount marks how many are in use. Adding
// takes the next slot, swapping reorders the used ones, and clearing deletes from an index on.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_source_bundle.h"

namespace sonm {

namespace {

// Entries past mirrorCount may stay allocated for reuse.
int AllocatedCount(const SonmSourceBundle* bundle) {
    int n = 0;
    while (n < SonmSourceBundle::kMaxMirrorSources && bundle->mirrors[n] != nullptr) ++n;
    return n;
}

}  // namespace

bool SonmSourceBundle_create(SonmSourceBundle** out, memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    SonmSourceBundle* bundle = memory::NewObject<SonmSourceBundle>(allocator);
    if (bundle == nullptr) return false;
    bundle->allocator = allocator;
    *out = bundle;
    return true;
}

void SonmSourceBundle_destroy(SonmSourceBundle* bundle) {
    if (bundle == nullptr) return;
    // The images and the direct source's filters must go before the bundle that holds their
    // pointers and allocator.
    SonmSourceBundle_clearListAfterIndex(bundle, 0);
    bundle->direct.DeInitialize();
    memory::DeleteObject(bundle->allocator, bundle);
}

bool SonmSourceBundle_generateDirectSource(SonmSourceBundle* bundle, const geoPoint& position) {
    SonmVirtualSource& direct = bundle->direct;
    // Order 0 means no wall or scattering filters. On failure the fields below keep their old
    // values.
    if (!direct.Initialize(0, bundle->allocator)) return false;
    direct.position = position;
    direct.reflectionOrder = 0;
    direct.rankingGain = 1.f;
    direct.wallGainProduct = 1.f;
    direct.facing = geoVector(0.f, -1.f, 0.f);
    direct.barred = false;
    for (int& wall : direct.walls) wall = -1;
    return true;
}

SonmVirtualSource* SonmSourceBundle_addMirrorSourceToList(SonmSourceBundle* bundle) {
    const int index = bundle->mirrorCount;
    if (index >= SonmSourceBundle::kMaxMirrorSources) return nullptr;
    // A reused entry keeps its earlier fields and filters, so the caller has to set it up again.
    // The count rises only once the slot holds an object.
    if (bundle->mirrors[index] == nullptr) {
        bundle->mirrors[index] = memory::NewObject<SonmVirtualSource>(bundle->allocator);
        if (bundle->mirrors[index] == nullptr) return nullptr;
    }
    ++bundle->mirrorCount;
    return bundle->mirrors[index];
}

SonmVirtualSource* SonmSourceBundle_getMirrorSourceAtIndex(SonmSourceBundle* bundle, int index) {
    if (index < 0 || index >= bundle->mirrorCount) return nullptr;
    return bundle->mirrors[index];
}

// Only the pointers trade places, so each source keeps its filters and their running state.
void SonmSourceBundle_swapSources(SonmSourceBundle* bundle, int a, int b) {
    if (a < 0 || b < 0 || a >= bundle->mirrorCount || b >= bundle->mirrorCount) return;
    SonmVirtualSource* t = bundle->mirrors[a];
    bundle->mirrors[a] = bundle->mirrors[b];
    bundle->mirrors[b] = t;
}

void SonmSourceBundle_clearListAfterIndex(SonmSourceBundle* bundle, int n) {
    if (n < 0) n = 0;
    // Counts allocated entries, not used ones, so spares are freed too. With n = 3, five in use
    // and eight allocated, entries 3 to 7 are deleted and the count drops to 3.
    const int allocated = AllocatedCount(bundle);
    for (int i = n; i < allocated; ++i) {
        bundle->mirrors[i]->DeInitialize();
        memory::DeleteObject(bundle->allocator, bundle->mirrors[i]);
        bundle->mirrors[i] = nullptr;
    }
    if (bundle->mirrorCount > n) bundle->mirrorCount = n;
}

}  // namespace sonm
