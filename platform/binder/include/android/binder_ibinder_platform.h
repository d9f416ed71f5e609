/*
 * Declares the calls that record scheduling settings on a binder.
 */
#pragma once

#include "android/binder_ibinder.h"

void AIBinder_setMinSchedulerPolicy(AIBinder* binder, int policy, int priority);
void AIBinder_setInheritRt(AIBinder* binder, bool inheritRt);
