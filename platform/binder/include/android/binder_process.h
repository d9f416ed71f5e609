#pragma once

#include <stdint.h>

bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads);
void ABinderProcess_startThreadPool();
bool ABinderProcess_isThreadPoolStarted();
// Blocks the calling thread until the pool is stopped (platform::binder::StopThreadPool).
void ABinderProcess_joinThreadPool();
