/*
 * Tests how C2InterfaceHelper configures, queries and describes parameters, using a small helper
 * with three of them: a constant, a ranged value and a flexible array. The tests call the public
 * methods and then compare the return code, the failure list and the stored members, since these
 * can differ for one call. Every test builds its own helper, so no setting carries over.
 */
#include <gtest/gtest.h>

#include "platform/codec2/c2_config.h"
#include "platform/codec2/c2_interface_helper.h"

namespace {

// The constructor registers each member with addParameter, and a later config() shows up in the
// member itself. The order of registration matters to the tests, because the descriptors are
// checked by position.
class TestParams : public C2InterfaceHelper {
 public:
  TestParams() : C2InterfaceHelper(std::make_shared<C2ReflectorHelper>()) {
    addParameter(DefineParam(name, C2_PARAMKEY_COMPONENT_NAME)
                     .withConstValue(C2ComponentNameSetting::AllocShared("c2.test"))
                     .build());
    addParameter(DefineParam(rate, C2_PARAMKEY_OPERATING_RATE)
                     .withDefault(new C2OperatingRateTuning(0.f))
                     .withFields({C2F(rate, value).inRange(-810.f, 810.f)})
                     .withSetter(Setter<C2OperatingRateTuning>::StrictValueWithNoDeps)
                     .build());
    // Two separate limits: an element may hold any value, while the range 0 to 1 is attached to
    // the array field as a whole.
    addParameter(DefineParam(pools, C2_PARAMKEY_OUTPUT_BLOCK_POOLS)
                     .withDefault(C2PortBlockPoolsTuning::output::AllocShared({1}))
                     .withFields({C2F(pools, m.values[0]).any(),
                                  C2F(pools, m.values).inRange(0, 1)})
                     .withSetter(Setter<C2PortBlockPoolsTuning::output>::NonStrictValuesWithNoDeps)
                     .build());
  }
  std::shared_ptr<C2ComponentNameSetting> name;
  std::shared_ptr<C2OperatingRateTuning> rate;
  std::shared_ptr<C2PortBlockPoolsTuning::output> pools;
};

TEST(C2InterfaceHelperTest, StrictSetterKeepsOldValueOutsideRange) {
  TestParams params;
  std::vector<std::unique_ptr<C2SettingResult>> failures;
  C2OperatingRateTuning rate(30.f);
  EXPECT_EQ(params.config({&rate}, C2_MAY_BLOCK, &failures), C2_OK);
  EXPECT_EQ(params.rate->value, 30.f);
  C2OperatingRateTuning tooFast(1000.f);
  // 1000 lies outside -810 to 810, yet the call returns C2_OK and lists no failure. The caller
  // notices the rejection only by looking at its own parameter, which now holds the old 30.
  EXPECT_EQ(params.config({&tooFast}, C2_MAY_BLOCK, &failures), C2_OK);
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(params.rate->value, 30.f);
  EXPECT_EQ(tooFast.value, 30.f);  // the caller's copy is updated
}

TEST(C2InterfaceHelperTest, ConstantParamsAreReadOnlyAndFlexQueriesKeepTheirSize) {
  TestParams params;
  auto rename = C2ComponentNameSetting::AllocUnique("other");
  std::vector<std::unique_ptr<C2SettingResult>> failures;
  // Unlike an out-of-range value, a write to a constant parameter fails the call and adds an entry
  // to the failures.
  EXPECT_EQ(params.config({rename.get()}, C2_MAY_BLOCK, &failures), C2_BAD_VALUE);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0]->failure, C2SettingResult::READ_ONLY);

  std::vector<std::unique_ptr<C2Param>> heap;
  // One unknown index makes the whole call return C2_BAD_INDEX, but the known one is still
  // answered. The result keeps one slot per requested index, with null for the unknown one.
  EXPECT_EQ(params.query({}, {C2ComponentNameSetting::PARAM_TYPE, 0x12345u}, C2_DONT_BLOCK, &heap),
            C2_BAD_INDEX);
  ASSERT_EQ(heap.size(), 2u);
  ASSERT_NE(heap[0], nullptr);
  EXPECT_EQ(heap[0]->size(), 8u + 8u);  // "c2.test" and its terminator
  EXPECT_STREQ(static_cast<C2ComponentNameSetting*>(heap[0].get())->m.value, "c2.test");
  EXPECT_EQ(heap[1], nullptr);

  C2OperatingRateTuning rate;
  C2PortStreamCountTuning::input unknown;
  // Parameters passed in by the caller have no null slot to mark a miss, so the unknown one is
  // turned invalid and tests false.
  EXPECT_EQ(params.query({&rate, &unknown}, {}, C2_DONT_BLOCK, nullptr), C2_BAD_INDEX);
  EXPECT_TRUE(rate);
  EXPECT_FALSE(unknown);
}

TEST(C2InterfaceHelperTest, SupportedParamsAndValues) {
  TestParams params;
  std::vector<std::shared_ptr<C2ParamDescriptor>> descs;
  ASSERT_EQ(params.querySupportedParams(&descs), C2_OK);
  // Three parameters were registered; the operating rate was the second, hence position 1 below.
  ASSERT_EQ(descs.size(), 3u);
  EXPECT_EQ(descs[1]->name(), C2_PARAMKEY_OPERATING_RATE);
  EXPECT_EQ(uint32_t(descs[1]->index()), 0x60000823u);
  EXPECT_EQ(descs[1]->attrib(), 2u);

  std::vector<C2FieldSupportedValuesQuery> queries = {
      C2FieldSupportedValuesQuery::Possible(C2ParamField(params.rate.get(), &params.rate->value)),
      C2FieldSupportedValuesQuery::Possible(
          C2ParamField(params.pools.get(), &params.pools->m.values)),
  };
  EXPECT_EQ(params.querySupportedValues(queries, C2_DONT_BLOCK), C2_OK);
  EXPECT_EQ(queries[0].values.type, C2FieldSupportedValues::RANGE);
  EXPECT_EQ(queries[0].values.range.max.d, 810.0L);
  // This is the range declared for the whole array, not the unrestricted one of its elements.
  EXPECT_EQ(queries[1].values.range.max.d, 1.0L);
  EXPECT_EQ(params.getReflector()->describe(0x1081A)[0].name, "values");
}

}  // namespace
