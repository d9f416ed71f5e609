/*
 * Implements binder objects, death notification, the service registry and the thread-pool calls
 * inside one process. BinderForObject() gives an implementation its AIBinder, explicit counts keep
 * that alive, and the last AIBinder_decStrong() removes it. g_binder_mutex guards binder state and
 * the ServiceManager mutex guards the registry. Replacing a service can take g_binder_mutex while
 * the registry mutex is held, so the opposite order would risk deadlock. Death and unlink
 * callbacks run with g_binder_mutex released, so they may call back into these functions.
 */
#include <android/binder_ibinder.h>
#include <android/binder_ibinder_platform.h>
#include <android/binder_interface_utils.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/binder/binder_testing.h"

struct AIBinder_Class {
  std::string descriptor;
};

struct AIBinder_DeathRecipient {
  AIBinder_DeathRecipient_onBinderDied on_died = nullptr;
  AIBinder_DeathRecipient_onBinderUnlinked on_unlinked = nullptr;
};

struct AIBinder {
  std::atomic<int> strong{0};
  std::shared_ptr<ndk::ICInterface> object;  // keeps the implementation alive
  AIBinder_Class clazz;
  // Goes from true to false once, in KillBinder(), and never back.
  bool alive = true;
  platform::binder::SchedulerPolicy policy;
  // Links do not own their recipient. The same pair may appear more than once, and each link gets
  // its own callback.
  std::vector<std::pair<AIBinder_DeathRecipient*, void*>> recipients;
};

namespace {

// Guards binder creation/destruction, the object -> binder cache, death
// links and scheduler records.
std::mutex g_binder_mutex;
// Holds no reference: an entry lasts until the last strong reference goes, and until then the
// object maps to the same AIBinder.
std::map<const ndk::ICInterface*, AIBinder*> g_live_binders;
// Recipients created and not yet deleted; KillBinder() looks here before it reads one.
std::set<AIBinder_DeathRecipient*> g_recipients;

struct ServiceManager {
  std::mutex mutex;
  // Signals both a new service and a stopped pool, so notifiers must wake all waiters.
  std::condition_variable changed;
  std::map<std::string, ndk::SpAIBinder> services;
  std::vector<std::string> order;
  std::set<std::string> failing;
  std::optional<int64_t> wait_timeout_ms;
  uint32_t max_threads = 0;
  bool pool_started = false;
  bool pool_stopped = false;
};

ServiceManager& Sm() {
  // Never freed, so it stays usable while static objects are being destroyed.
  static ServiceManager* sm = new ServiceManager();
  return *sm;
}

thread_local std::optional<std::pair<uid_t, pid_t>> t_calling;

// The caller must hold sm.mutex. The result carries a new strong reference that the receiver has
// to release.
AIBinder* Find(const char* instance) {
  ServiceManager& sm = Sm();
  auto it = sm.services.find(instance);
  if (it == sm.services.end()) return nullptr;
  AIBinder* b = it->second.get();
  AIBinder_incStrong(b);
  return b;
}

// Blocks until the name is registered, or until the timeout in force when the wait began, and then
// returns null. The lock is held again when the wait ends, so the service cannot vanish before
// Find() reads it.
AIBinder* WaitFor(const char* instance) {
  ServiceManager& sm = Sm();
  std::unique_lock<std::mutex> lock(sm.mutex);
  auto ready = [&] { return sm.services.count(instance) != 0; };
  if (sm.wait_timeout_ms) {
    sm.changed.wait_for(lock, std::chrono::milliseconds(*sm.wait_timeout_ms), ready);
  } else {
    sm.changed.wait(lock, ready);
  }
  return Find(instance);
}

}  // namespace

void AIBinder_incStrong(AIBinder* binder) { binder->strong.fetch_add(1); }

void AIBinder_decStrong(AIBinder* binder) {
  // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
  // reference.
  if (binder->strong.fetch_sub(1) != 1) return;
  // Declared outside the block so that it outlives the lock: the implementation's destructor may
  // run here, and a binder call from it would deadlock on g_binder_mutex.
  std::shared_ptr<ndk::ICInterface> object;
  {
    std::lock_guard<std::mutex> lock(g_binder_mutex);
    // The decrement happened without the lock, so BinderForObject() may have handed out the cached
    // binder since.
    if (binder->strong.load() != 0) return;  // revived by asBinder()
    auto it = g_live_binders.find(binder->object.get());
    if (it != g_live_binders.end() && it->second == binder) g_live_binders.erase(it);
    object = std::move(binder->object);
    delete binder;
  }
  // `object` may be the last reference: release it outside the lock.
}

bool AIBinder_isAlive(const AIBinder* binder) {
  std::lock_guard<std::mutex> lock(g_binder_mutex);
  return binder->alive;
}

binder_status_t AIBinder_ping(AIBinder* binder) {
  return AIBinder_isAlive(binder) ? STATUS_OK : STATUS_DEAD_OBJECT;
}

// Points into the binder, so it is valid only as long as the binder is.
const AIBinder_Class* AIBinder_getClass(AIBinder* binder) { return &binder->clazz; }

const char* AIBinder_Class_getDescriptor(const AIBinder_Class* clazz) {
  return clazz->descriptor.c_str();
}

AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(AIBinder_DeathRecipient_onBinderDied on_died) {
  auto* r = new AIBinder_DeathRecipient();
  r->on_died = on_died;
  std::lock_guard<std::mutex> lock(g_binder_mutex);
  g_recipients.insert(r);
  return r;
}

void AIBinder_DeathRecipient_setOnUnlinked(AIBinder_DeathRecipient* recipient,
                                           AIBinder_DeathRecipient_onBinderUnlinked on_unlinked) {
  std::lock_guard<std::mutex> lock(g_binder_mutex);
  recipient->on_unlinked = on_unlinked;
}

// Removes the recipient's links from all live binders, then reports each removed cookie to
// on_unlinked. A recipient linked with two cookies gets two calls. It is freed last because the
// callback pointer is read from it.
void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient) {
  std::vector<void*> unlinked;
  {
    std::lock_guard<std::mutex> lock(g_binder_mutex);
    for (auto& [object, binder] : g_live_binders) {
      auto& list = binder->recipients;
      for (auto it = list.begin(); it != list.end();) {
        if (it->first == recipient) {
          unlinked.push_back(it->second);
          it = list.erase(it);
        } else {
          ++it;
        }
      }
    }
    g_recipients.erase(recipient);
  }
  if (recipient->on_unlinked != nullptr) {
    for (void* cookie : unlinked) recipient->on_unlinked(cookie);
  }
  delete recipient;
}

// Adds a link without looking for duplicates. A dead binder is refused, since its notifications
// have already gone out and the cookie would never be used.
binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                     void* cookie) {
  if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
  std::lock_guard<std::mutex> lock(g_binder_mutex);
  if (!binder->alive) return STATUS_DEAD_OBJECT;
  binder->recipients.emplace_back(recipient, cookie);
  return STATUS_OK;
}

// Removes one link matching both recipient and cookie. After KillBinder() the links are gone, so
// this returns STATUS_NAME_NOT_FOUND and on_unlinked is not called.
binder_status_t AIBinder_unlinkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                       void* cookie) {
  AIBinder_DeathRecipient_onBinderUnlinked on_unlinked = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_binder_mutex);
    auto& list = binder->recipients;
    auto it = std::find(list.begin(), list.end(), std::make_pair(recipient, cookie));
    if (it == list.end()) return STATUS_NAME_NOT_FOUND;
    list.erase(it);
    on_unlinked = recipient->on_unlinked;
  }
  if (on_unlinked != nullptr) on_unlinked(cookie);
  return STATUS_OK;
}

// Without a ScopedCallingIdentity on this thread, the process's own ids are reported.
uid_t AIBinder_getCallingUid() { return t_calling ? t_calling->first : getuid(); }
pid_t AIBinder_getCallingPid() { return t_calling ? t_calling->second : getpid(); }

// Only records the values for GetSchedulerPolicy(); no thread's scheduling changes.
void AIBinder_setMinSchedulerPolicy(AIBinder* binder, int policy, int priority) {
  std::lock_guard<std::mutex> lock(g_binder_mutex);
  binder->policy.policy = policy;
  binder->policy.priority = priority;
}

void AIBinder_setInheritRt(AIBinder* binder, bool inherit_rt) {
  std::lock_guard<std::mutex> lock(g_binder_mutex);
  binder->policy.inherit_rt = inherit_rt;
}

binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance) {
  if (binder == nullptr || instance == nullptr) return EX_NULL_POINTER;
  ServiceManager& sm = Sm();
  {
    std::lock_guard<std::mutex> lock(sm.mutex);
    if (sm.failing.count(instance) != 0) return EX_ILLEGAL_STATE;
    // SpAIBinder takes over a reference, so one is added for the registry and the caller keeps its
    // own: a count of 1 becomes 2.
    AIBinder_incStrong(binder);
    // An existing name is replaced and its old reference dropped, while the name is appended to
    // the order again.
    sm.services[instance] = ndk::SpAIBinder(binder);
    sm.order.push_back(instance);
  }
  sm.changed.notify_all();
  return EX_NONE;
}

AIBinder* AServiceManager_checkService(const char* instance) {
  std::lock_guard<std::mutex> lock(Sm().mutex);
  return Find(instance);
}

// Both calls block alike; AServiceManager_checkService() is the one that returns at once.
AIBinder* AServiceManager_getService(const char* instance) { return WaitFor(instance); }
AIBinder* AServiceManager_waitForService(const char* instance) { return WaitFor(instance); }

bool AServiceManager_isDeclared(const char* instance) {
  std::lock_guard<std::mutex> lock(Sm().mutex);
  return Sm().services.count(instance) != 0;
}

// Records the number and starts no threads.
bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t num_threads) {
  std::lock_guard<std::mutex> lock(Sm().mutex);
  Sm().max_threads = num_threads;
  return true;
}

void ABinderProcess_startThreadPool() {
  std::lock_guard<std::mutex> lock(Sm().mutex);
  Sm().pool_started = true;
}

bool ABinderProcess_isThreadPoolStarted() {
  std::lock_guard<std::mutex> lock(Sm().mutex);
  return Sm().pool_started;
}

// Returns at once if the pool was already stopped; ResetServiceManager() clears that state.
void ABinderProcess_joinThreadPool() {
  ServiceManager& sm = Sm();
  std::unique_lock<std::mutex> lock(sm.mutex);
  sm.changed.wait(lock, [&] { return sm.pool_stopped; });
}

namespace ndk::internal {

// Returns a strong reference owned by the caller. The descriptor matters only on creation; a
// cached binder keeps its first one.
AIBinder* BinderForObject(ICInterface* object, const char* descriptor) {
  std::lock_guard<std::mutex> lock(g_binder_mutex);
  auto it = g_live_binders.find(object);
  if (it != g_live_binders.end()) {
    AIBinder_incStrong(it->second);
    return it->second;
  }
  auto* binder = new AIBinder();
  binder->object = object->ref<ICInterface>();
  binder->clazz.descriptor = descriptor;
  binder->strong = 1;
  g_live_binders[object] = binder;
  return binder;
}

// Compares descriptors by content, and a mismatch gives null rather than an object of another
// interface.
std::shared_ptr<ICInterface> ObjectForBinder(AIBinder* binder, const char* descriptor) {
  if (binder == nullptr || binder->clazz.descriptor != descriptor) return nullptr;
  return binder->object;
}

}  // namespace ndk::internal

namespace platform::binder {

std::vector<std::string> RegisteredServices() {
  std::lock_guard<std::mutex> lock(Sm().mutex);
  return Sm().order;
}

void ResetServiceManager() {
  std::map<std::string, ndk::SpAIBinder> old;
  {
    ServiceManager& sm = Sm();
    std::lock_guard<std::mutex> lock(sm.mutex);
    old.swap(sm.services);
    sm.order.clear();
    sm.failing.clear();
    sm.wait_timeout_ms.reset();
    sm.max_threads = 0;
    sm.pool_started = false;
    sm.pool_stopped = false;
  }
  // `old` releases the binders outside the lock.
}

// Affects later registrations only, until ResetServiceManager(); a service already present stays.
void FailAddService(const std::string& instance) {
  std::lock_guard<std::mutex> lock(Sm().mutex);
  Sm().failing.insert(instance);
}

void SetWaitForServiceTimeoutMs(std::optional<int64_t> timeout_ms) {
  std::lock_guard<std::mutex> lock(Sm().mutex);
  Sm().wait_timeout_ms = timeout_ms;
}

void KillBinder(AIBinder* binder) {
  std::vector<std::pair<AIBinder_DeathRecipient_onBinderDied, void*>> calls;
  {
    std::lock_guard<std::mutex> lock(g_binder_mutex);
    if (!binder->alive) return;
    binder->alive = false;
    for (auto& [recipient, cookie] : binder->recipients) {
      // Copies the function pointer, so a callback may delete its recipient while the remaining
      // calls still go out.
      if (g_recipients.count(recipient) != 0) calls.emplace_back(recipient->on_died, cookie);
    }
    binder->recipients.clear();
  }
  for (auto& [on_died, cookie] : calls) {
    if (on_died != nullptr) on_died(cookie);
  }
}

SchedulerPolicy GetSchedulerPolicy(AIBinder* binder) {
  std::lock_guard<std::mutex> lock(g_binder_mutex);
  return binder->policy;
}

uint32_t ThreadPoolMaxThreadCount() {
  std::lock_guard<std::mutex> lock(Sm().mutex);
  return Sm().max_threads;
}

void StopThreadPool() {
  {
    std::lock_guard<std::mutex> lock(Sm().mutex);
    // Set under the lock, so a joining thread cannot test the flag and then miss the wake-up.
    Sm().pool_stopped = true;
  }
  Sm().changed.notify_all();
}

// Keeps the previous identity so scopes nest: uid 2000 inside uid 1000 returns to 1000 at its end.
// Scopes must end in reverse order on the thread that opened them.
ScopedCallingIdentity::ScopedCallingIdentity(uid_t uid, pid_t pid) : previous_(t_calling) {
  t_calling = std::make_pair(uid, pid);
}

ScopedCallingIdentity::~ScopedCallingIdentity() { t_calling = previous_; }

}  // namespace platform::binder
