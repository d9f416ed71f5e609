/*
 * Result codes in which success is 1, not 0, and failures are nonzero too, so a result must be
 * compared with kSonmSuccess rather than tested for truth. The numbering has gaps.
 */
#pragma once

namespace sonm {

// Status codes returned by the renderer's operations.
enum SonmStatus : int {
    kSonmSuccess = 1,
    kSonmFailure = 2,
    kSonmInvalidArgument = 4,
    kSonmUnsupportedSampleRate = 6,
    kSonmBlockSizeMismatch = 7,
    kSonmUnknownParameter = 8,
    kSonmParameterFailed = 9,
    kSonmOutsideRoom = 10,
    kSonmUnsupportedChannelCount = 11,
    kSonmUnsupportedOutputChannels = 12,
    kSonmNotInitialized = 13,
    kSonmInvalidScene = 15,
    kSonmTooManyScenes = 17,
    kSonmNoFreeObject = 18,
    kSonmObjectNotActive = 19,
    kSonmRoomUpdateFailed = 20,
};

}  // namespace sonm
