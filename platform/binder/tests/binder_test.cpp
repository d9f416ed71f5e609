/*
 * Tests the in-process binder layer with a small echo interface. An Echo object is made through
 * SharedRefBase, exposed as a binder, registered under a name, found again and called through the
 * interface pointer. Other tests cover scheduler policy, the thread pool, waiting for a service,
 * death notices and object lifetime. Registered names outlive a test body, so the fixture resets
 * the service manager after each test.
 */
#include <android/binder_ibinder_platform.h>
#include <android/binder_interface_utils.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "platform/binder/binder_testing.h"

namespace {

enum class Color : int32_t { RED = 0, GREEN = 1 };

class IEcho : public ndk::ICInterface {
 public:
  static inline const char* descriptor = "test.IEcho";
  virtual ndk::ScopedAStatus echo(int32_t in, int32_t* out) = 0;
};

// The sign check comes before the uid check, so echo(-1) yields EX_ILLEGAL_ARGUMENT whoever calls,
// while echo(5) from a uid other than 1041 yields service-specific error 7. *out is written on
// success alone.
class Echo : public ndk::BnCInterface<IEcho> {
 public:
  ~Echo() override { ++destroyed; }
  ndk::ScopedAStatus echo(int32_t in, int32_t* out) override {
    if (in < 0) {
      return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, "negative");
    }
    if (AIBinder_getCallingUid() != 1041) {
      return ndk::ScopedAStatus::fromServiceSpecificError(7);
    }
    *out = in;
    return ndk::ScopedAStatus::ok();
  }
  static inline int destroyed = 0;
};

// Never implemented here. Its descriptor differs from that of IEcho, which is enough for
// interfaceFromBinder to return null.
struct IOther : ndk::ICInterface {
  static inline const char* descriptor = "test.IOther";
};

class BinderTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::binder::ResetServiceManager(); }
};

}  // namespace

namespace ndk::internal {
// The specialization has to be visible before enum_range<Color> is first used, because begin() and
// end() read this array. Its element order is the iteration order.
template <>
constexpr inline std::array<Color, 2> enum_values<Color> = {Color::RED, Color::GREEN};
}  // namespace ndk::internal

TEST_F(BinderTest, ServesCallsWithStatusesAndCallerIdentity) {
  auto echo = ndk::SharedRefBase::make<Echo>();
  ndk::SpAIBinder binder = echo->asBinder();
  EXPECT_EQ(binder, echo->asBinder());  // one live binder per object
  EXPECT_STREQ(AIBinder_Class_getDescriptor(AIBinder_getClass(binder.get())), "test.IEcho");

  ASSERT_EQ(AServiceManager_addService(binder.get(), "test.IEcho/default"), EX_NONE);
  // The lookup returns a strong reference, which SpAIBinder takes over and releases when it goes
  // out of scope.
  ndk::SpAIBinder found(AServiceManager_checkService("test.IEcho/default"));
  auto client = ndk::interfaceFromBinder<IEcho>(found);
  ASSERT_NE(client, nullptr);

  int32_t out = 0;
  auto status = client->echo(-1, &out);
  EXPECT_EQ(status.getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_STREQ(status.getMessage(), "negative");
  // No calling identity is set yet, so 5 passes the sign check and stops at the uid check.
  status = client->echo(5, &out);
  EXPECT_EQ(status.getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(status.getServiceSpecificError(), 7);
  {
    // The enclosing block limits how long uid 1041 and pid 99 apply. After it ends, the calling
    // pid must be the test's own again.
    platform::binder::ScopedCallingIdentity caller(1041, 99);
    EXPECT_EQ(AIBinder_getCallingPid(), 99);
    EXPECT_TRUE(client->echo(5, &out).isOk());
    EXPECT_EQ(out, 5);
  }
  EXPECT_EQ(AIBinder_getCallingPid(), getpid());
  EXPECT_EQ(ndk::ScopedAStatus::fromStatus(STATUS_DEAD_OBJECT).getStatus(), STATUS_DEAD_OBJECT);

  EXPECT_EQ(ndk::interfaceFromBinder<IOther>(found), nullptr);
  EXPECT_EQ(AServiceManager_checkService("missing"), nullptr);

  std::vector<Color> colors;
  for (Color c : ndk::enum_range<Color>()) colors.push_back(c);
  EXPECT_EQ(colors, (std::vector<Color>{Color::RED, Color::GREEN}));
}

TEST_F(BinderTest, RecordsOrderPolicyAndThreadPool) {
  auto a = ndk::SharedRefBase::make<Echo>();
  auto b = ndk::SharedRefBase::make<Echo>();
  ndk::SpAIBinder binder_a = a->asBinder();
  AIBinder_setMinSchedulerPolicy(binder_a.get(), SCHED_OTHER, -16);
  AIBinder_setInheritRt(binder_a.get(), true);
  // "second" is registered before "first" so that the expected list shows registration order; a
  // list sorted by name would be reversed.
  ASSERT_EQ(AServiceManager_addService(binder_a.get(), "second"), EX_NONE);
  ASSERT_EQ(AServiceManager_addService(b->asBinder().get(), "first"), EX_NONE);
  EXPECT_EQ(platform::binder::RegisteredServices(), (std::vector<std::string>{"second", "first"}));
  auto policy = platform::binder::GetSchedulerPolicy(binder_a.get());
  EXPECT_EQ(policy.policy, SCHED_OTHER);
  EXPECT_EQ(policy.priority, -16);
  EXPECT_TRUE(policy.inherit_rt);

  platform::binder::FailAddService("broken");
  EXPECT_NE(AServiceManager_addService(binder_a.get(), "broken"), EX_NONE);

  ABinderProcess_setThreadPoolMaxThreadCount(16);
  ABinderProcess_startThreadPool();
  EXPECT_EQ(platform::binder::ThreadPoolMaxThreadCount(), 16u);
  EXPECT_TRUE(ABinderProcess_isThreadPoolStarted());
  // Joining blocks until the pool stops, so it needs a thread of its own. StopThreadPool may run
  // before or after that thread starts to wait, and the test finishes only if the join returns in
  // either case.
  std::thread joiner([] { ABinderProcess_joinThreadPool(); });
  platform::binder::StopThreadPool();
  joiner.join();
}

TEST_F(BinderTest, WaitForServiceWakesOnRegistrationOrTimesOut) {
  platform::binder::SetWaitForServiceTimeoutMs(20);
  EXPECT_EQ(AServiceManager_waitForService("late"), nullptr);
  // Replaces the 20 ms limit, which could otherwise expire before the registrar thread gets to
  // run.
  platform::binder::SetWaitForServiceTimeoutMs(std::nullopt);
  auto echo = ndk::SharedRefBase::make<Echo>();
  std::thread registrar([&] { AServiceManager_addService(echo->asBinder().get(), "late"); });
  ndk::SpAIBinder found(AServiceManager_waitForService("late"));
  registrar.join();
  EXPECT_EQ(found, echo->asBinder());
}

TEST_F(BinderTest, DeathRecipientsHearAKilledBinderOnce) {
  auto echo = ndk::SharedRefBase::make<Echo>();
  ndk::SpAIBinder binder = echo->asBinder();
  int deaths = 0;
  ndk::ScopedAIBinder_DeathRecipient recipient(
      AIBinder_DeathRecipient_new([](void* cookie) { ++*static_cast<int*>(cookie); }));
  ASSERT_EQ(AIBinder_linkToDeath(binder.get(), recipient.get(), &deaths), STATUS_OK);
  platform::binder::KillBinder(binder.get());
  // The second kill checks that the recipient is not called again: deaths stays at 1.
  platform::binder::KillBinder(binder.get());
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(AIBinder_isAlive(binder.get()));
  EXPECT_EQ(AIBinder_ping(binder.get()), STATUS_DEAD_OBJECT);
  EXPECT_EQ(AIBinder_linkToDeath(binder.get(), recipient.get(), &deaths), STATUS_DEAD_OBJECT);
}

TEST_F(BinderTest, TheBinderKeepsItsObjectAlive) {
  // The counter is static and also counts Echo objects destroyed by earlier tests, so it must
  // start from zero here.
  Echo::destroyed = 0;
  ndk::SpAIBinder binder;
  {
    auto echo = ndk::SharedRefBase::make<Echo>();
    binder = echo->asBinder();
  }
  EXPECT_EQ(Echo::destroyed, 0);
  // The local shared_ptr is already gone, so this drops the last reference and the Echo destructor
  // has to run at once.
  binder.set(nullptr);
  EXPECT_EQ(Echo::destroyed, 1);
}
