#pragma once

#include <android/binder_auto_utils.h>
#include <signal.h>

namespace vendor::zorbel::quenlith::audio::hal::services {

// The start-up sequence of audio-hal-service up to, not including, joining
// the binder thread pool: logging, the time-check signal handler, the
// thread pool, the audio environment, the composition root and every
// registration, in order. Runs once per process on the main thread; the
// objects it builds live until the process ends.
void StartAudioHalService();

// Saves the current disposition of signal 35 and installs SignalHandler
// with the same flags and mask. Called by StartAudioHalService().
void InstallTimeCheckHandler();

// Handler of signal 35 (the framework's time-check signal). Async-signal-
// safe: it hands the dump (the log line and the last 20 interaction-log
// entries) to a dump thread through a pipe, then calls the previous handler.
void SignalHandler(int signal, siginfo_t* info, void* context);

// Registers `binder` as "<descriptor>/<instance>"; a failure stops the
// process.
void AddService(::ndk::SpAIBinder binder, const char* instance);

}  // namespace vendor::zorbel::quenlith::audio::hal::services
