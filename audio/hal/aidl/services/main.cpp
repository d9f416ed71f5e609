/*
 * Starts the audio HAL service, then serves binder calls; returning counts as failure.
 */
#include <android/binder_process.h>

#include "audio/hal/aidl/services/audio_hal_service.h"

int main() {
  vendor::zorbel::quenlith::audio::hal::services::StartAudioHalService();
  ABinderProcess_joinThreadPool();
  return 1;
}
