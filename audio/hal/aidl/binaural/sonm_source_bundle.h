#pragma once

#include "audio/hal/aidl/binaural/allocator.h"
#include "audio/hal/aidl/binaural/sonm_virtual_source.h"

namespace sonm {

// The direct source of one sound object and its image sources (at most
// 100). Image sources are allocated only when the room changes.
struct SonmSourceBundle {
    static constexpr int kMaxMirrorSources = 100;

    SonmVirtualSource direct;
    SonmVirtualSource* mirrors[kMaxMirrorSources] = {};
    int mirrorCount = 0;
    memory::Allocator* allocator = nullptr;
};

bool SonmSourceBundle_create(SonmSourceBundle** out, memory::Allocator* allocator);
void SonmSourceBundle_destroy(SonmSourceBundle* bundle);
// (Re)initialises the direct source at `position`: order 0, ranking gain 1,
// facing (0, -1, 0), reflections allowed.
bool SonmSourceBundle_generateDirectSource(SonmSourceBundle* bundle, const geoPoint& position);
// Returns the entry at the end of the list, reusing an existing one or
// creating it; null when the list is full or memory runs out.
SonmVirtualSource* SonmSourceBundle_addMirrorSourceToList(SonmSourceBundle* bundle);
SonmVirtualSource* SonmSourceBundle_getMirrorSourceAtIndex(SonmSourceBundle* bundle, int index);
void SonmSourceBundle_swapSources(SonmSourceBundle* bundle, int a, int b);
// Destroys the image sources from index n on.
void SonmSourceBundle_clearListAfterIndex(SonmSourceBundle* bundle, int n);

}  // namespace sonm
