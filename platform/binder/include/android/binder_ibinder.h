#pragma once

#include <stdint.h>
#include <sys/types.h>

#include "android/binder_status.h"

// In-process binder objects. A binder holds its implementation strongly; the
// reference count is explicit as in the NDK (AIBinder_incStrong/decStrong).

struct AIBinder;
struct AIBinder_Class;
struct AIBinder_DeathRecipient;

typedef void (*AIBinder_DeathRecipient_onBinderDied)(void* cookie);
typedef void (*AIBinder_DeathRecipient_onBinderUnlinked)(void* cookie);

void AIBinder_incStrong(AIBinder* binder);
void AIBinder_decStrong(AIBinder* binder);
bool AIBinder_isAlive(const AIBinder* binder);
binder_status_t AIBinder_ping(AIBinder* binder);
const AIBinder_Class* AIBinder_getClass(AIBinder* binder);
const char* AIBinder_Class_getDescriptor(const AIBinder_Class* clazz);

AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(AIBinder_DeathRecipient_onBinderDied onBinderDied);
void AIBinder_DeathRecipient_setOnUnlinked(AIBinder_DeathRecipient* recipient,
                                           AIBinder_DeathRecipient_onBinderUnlinked onUnlinked);
void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient);
binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                     void* cookie);
binder_status_t AIBinder_unlinkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                       void* cookie);

// Identity of the caller of the binder call running on this thread.
uid_t AIBinder_getCallingUid();
pid_t AIBinder_getCallingPid();
