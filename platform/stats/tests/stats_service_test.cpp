/*
 * Exercises the stats service once through the service manager, as a client would, and otherwise
 * by direct calls on the object. The cases cover recording, planned failures and a stalled report
 * that has to finish on a second thread.
 */
#include "platform/stats/stats_service.h"

#include <android/binder_manager.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/binder/binder_testing.h"

namespace platform::stats {
namespace {

using ::aidl::android::frameworks::stats::IStats;
using ::aidl::android::frameworks::stats::VendorAtom;
using ::aidl::android::frameworks::stats::VendorAtomValue;

VendorAtom Atom(int32_t id, int32_t value) {
  VendorAtom atom;
  atom.atomId = id;
  atom.values = {VendorAtomValue::make<VendorAtomValue::intValue>(value)};
  return atom;
}

class StatsServiceTest : public ::testing::Test {
 protected:
  // Reset on both sides of a test, so that a service registered in one is not found by the next.
  void SetUp() override { platform::binder::ResetServiceManager(); }
  void TearDown() override { platform::binder::ResetServiceManager(); }
};

TEST_F(StatsServiceTest, ClientsFindItUnderTheDefaultInstanceAndItRecordsAtoms) {
  auto service = StatsService::Register();
  ASSERT_TRUE(AServiceManager_isDeclared("android.frameworks.stats.IStats/default"));
  // AServiceManager_checkService hands over a strong reference, which SpAIBinder takes on and
  // later drops.
  auto client = IStats::fromBinder(
      ::ndk::SpAIBinder(AServiceManager_checkService(StatsService::InstanceName().c_str())));
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->reportVendorAtom(Atom(105019, 2)).isOk());
  EXPECT_EQ(service->Atoms(), std::vector<VendorAtom>{Atom(105019, 2)});
}

TEST_F(StatsServiceTest, FailedReportsAreCountedButNotRecorded) {
  auto service = ::ndk::SharedRefBase::make<StatsService>();
  service->FailReports(2);
  EXPECT_FALSE(service->reportVendorAtom(Atom(1, 1)).isOk());
  EXPECT_FALSE(service->reportVendorAtom(Atom(1, 2)).isOk());
  // The two failures are used up by now, so this is the one atom stored.
  EXPECT_TRUE(service->reportVendorAtom(Atom(1, 3)).isOk());
  EXPECT_EQ(service->Calls(), 3);
  EXPECT_EQ(service->Atoms(), std::vector<VendorAtom>{Atom(1, 3)});
}

TEST_F(StatsServiceTest, AStalledReportReturnsOnRelease) {
  auto service = ::ndk::SharedRefBase::make<StatsService>();
  service->Stall();
  std::thread reporter([&] { EXPECT_TRUE(service->reportVendorAtom(Atom(7, 7)).isOk()); });
  // The call count rises before the report blocks, so reaching 1 shows that the thread is inside
  // the call. Without this wait the list could be empty merely because the thread had not started.
  ASSERT_TRUE(service->WaitForCalls(1, std::chrono::seconds(5)));
  EXPECT_TRUE(service->Atoms().empty());
  service->Release();
  reporter.join();
  EXPECT_EQ(service->Atoms().size(), 1u);
}

}  // namespace
}  // namespace platform::stats
