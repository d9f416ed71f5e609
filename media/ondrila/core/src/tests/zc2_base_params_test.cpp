/*
 * Checks the parameter set a component publishes through its interface: the defaults for each
 * kind, the declared list and its indices, how setters treat values they do not take, and what a
 * query logs. MakeInterface builds a ZC2ComponentInterface over a ZC2BaseParams, and the tests go
 * through the interface as a client would. Both share one object, so a value configured through
 * the interface can be read back from the ZC2BaseParams.
 */
#include "media/ondrila/core/src/zc2_base_params.h"

#include <gtest/gtest.h>

#include "media/ondrila/core/src/zc2_component_interface.h"
#include "platform/logcapture/log_capture.h"
#include "platform/zc2_utils/zc2_log.h"

namespace {

// Overwrites *params, so the caller must pass a valid address. Each call makes its own set and
// reflector, and what one test configures does not reach the next.
std::shared_ptr<ZC2ComponentInterface> MakeInterface(C2Component::kind_t kind,
                                                     std::shared_ptr<ZC2BaseParams>* params) {
  *params = std::make_shared<ZC2BaseParams>(std::make_shared<C2ReflectorHelper>(), "c2.od.test",
                                            kind, C2Component::DOMAIN_VIDEO, "video/hevc",
                                            std::vector<std::string>{"alias"});
  return std::make_shared<ZC2ComponentInterface>("c2.od.test", 7, *params);
}

// The cast is unchecked: the caller has to name the type whose index it requested at position i.
// The heap vector keeps ownership of the result.
template <typename T>
T* Get(std::vector<std::unique_ptr<C2Param>>& heap, size_t i) {
  return static_cast<T*>(heap.at(i).get());
}

TEST(ZC2BaseParamsTest, DecoderAndEncoderDefaults) {
  // KIND_OTHER expects the same values as KIND_DECODER; the encoder row swaps the input and output
  // sides and has output pool 0.
  struct Case {
    C2Component::kind_t kind;
    uint32_t inType, outType;
    const char* inMedia;
    const char* outMedia;
    uint32_t inAlloc, outAlloc;
    uint64_t pool;
  } cases[] = {
      {C2Component::KIND_DECODER, 1, 3, "video/hevc", MEDIA_MIMETYPE_VIDEO_RAW, 0, 1, 1},
      {C2Component::KIND_OTHER, 1, 3, "video/hevc", MEDIA_MIMETYPE_VIDEO_RAW, 0, 1, 1},
      {C2Component::KIND_ENCODER, 3, 1, MEDIA_MIMETYPE_VIDEO_RAW, "video/hevc", 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::shared_ptr<ZC2BaseParams> params;
    auto intf = MakeInterface(c.kind, &params);
    EXPECT_EQ(intf->getName(), "c2.od.test");
    EXPECT_EQ(intf->getId(), 7u);

    std::vector<std::unique_ptr<C2Param>> heap;
    // Results are appended in the order of the requested indices, so the heap positions used below
    // follow this list.
    ASSERT_EQ(intf->query_vb({},
                             {C2StreamBufferTypeSetting::input::PARAM_TYPE,
                              C2StreamBufferTypeSetting::output::PARAM_TYPE,
                              C2PortMediaTypeSetting::input::PARAM_TYPE,
                              C2PortMediaTypeSetting::output::PARAM_TYPE,
                              C2PortAllocatorsTuning::input::PARAM_TYPE,
                              C2PortAllocatorsTuning::output::PARAM_TYPE,
                              C2PortBlockPoolsTuning::output::PARAM_TYPE,
                              C2ComponentKindSetting::PARAM_TYPE},
                             C2_DONT_BLOCK, &heap),
              C2_OK);
    EXPECT_EQ(Get<C2StreamBufferTypeSetting::input>(heap, 0)->value, c.inType);
    EXPECT_EQ(Get<C2StreamBufferTypeSetting::output>(heap, 1)->value, c.outType);
    EXPECT_STREQ(Get<C2PortMediaTypeSetting::input>(heap, 2)->m.value, c.inMedia);
    EXPECT_STREQ(Get<C2PortMediaTypeSetting::output>(heap, 3)->m.value, c.outMedia);
    // Flexible parameters are sized exactly: 8 header bytes and the value.
    EXPECT_EQ(heap[2]->size(), 8 + strlen(c.inMedia) + 1);
    // One 32-bit allocator id makes 12 bytes and one 64-bit pool id makes 16; a media type such as
    // "video/hevc" takes 8 + 10 + 1 = 19.
    EXPECT_EQ(heap[4]->size(), 8u + 4u);
    EXPECT_EQ(heap[6]->size(), 8u + 8u);
    EXPECT_EQ(Get<C2PortAllocatorsTuning::input>(heap, 4)->m.values[0], c.inAlloc);
    EXPECT_EQ(Get<C2PortAllocatorsTuning::output>(heap, 5)->m.values[0], c.outAlloc);
    EXPECT_EQ(Get<C2PortBlockPoolsTuning::output>(heap, 6)->m.values[0], c.pool);
    EXPECT_EQ(Get<C2ComponentKindSetting>(heap, 7)->value, c.kind);
  }
}

TEST(ZC2BaseParamsTest, DeclaresTheStandardParametersInOrder) {
  std::shared_ptr<ZC2BaseParams> params;
  auto intf = MakeInterface(C2Component::KIND_DECODER, &params);
  std::vector<std::shared_ptr<C2ParamDescriptor>> descs;
  ASSERT_EQ(intf->querySupportedParams_nb(&descs), C2_OK);
  // Order counts, as the loop compares by position. Input and output forms of a parameter differ
  // by 0x10000000, as in 0x40000813 and 0x50000813, and the entries with a variable-length value
  // carry 0x00010000.
  const std::pair<const char*, uint32_t> expected[] = {
      {"component.name", 0xA0010802},           {"component.kind", 0xA0000804},
      {"component.domain", 0xA0000805},         {"input.stream-count", 0x40000813},
      {"output.stream-count", 0x50000813},      {"input.buffers.type", 0x8200081B},
      {"input.media-type", 0x8001080C},         {"output.buffers.type", 0x9200081B},
      {"output.media-type", 0x9001080C},        {"input.buffers.allocator-ids", 0x40010819},
      {"output.buffers.allocator-ids", 0x50010819}, {"output.buffers.pool-ids", 0x5001081A},
      {"algo.priority", 0x60000824},            {"algo.rate", 0x60000823},
      {"output.buffers.usage", 0x5200081C},
  };
  ASSERT_EQ(descs.size(), std::size(expected));
  for (size_t i = 0; i < descs.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(descs[i]->name(), expected[i].first);
    EXPECT_EQ(uint32_t(descs[i]->index()), expected[i].second);
    EXPECT_EQ(descs[i]->attrib(), 2u);
  }
  EXPECT_EQ(params->getUsageTuning()->value, 5u);
}

TEST(ZC2BaseParamsTest, ConfigurationRules) {
  std::shared_ptr<ZC2BaseParams> params;
  auto intf = MakeInterface(C2Component::KIND_DECODER, &params);
  std::vector<std::unique_ptr<C2SettingResult>> failures;

  C2OperatingRateTuning rate(30.f);
  EXPECT_EQ(intf->config_vb({&rate}, C2_MAY_BLOCK, &failures), C2_OK);
  // A rate above the upper bound of 810 is dropped without an error: the call returns C2_OK and
  // adds no failure, yet the query still reads 30. The status alone does not show that a value was
  // taken.
  C2OperatingRateTuning tooFast(1000.f);
  EXPECT_EQ(intf->config_vb({&tooFast}, C2_MAY_BLOCK, &failures), C2_OK);
  EXPECT_TRUE(failures.empty());
  C2OperatingRateTuning now;
  ASSERT_EQ(intf->query_vb({&now}, {}, C2_DONT_BLOCK, nullptr), C2_OK);
  EXPECT_EQ(now.value, 30.f);

  // Non-strict setters accept values outside the declared ranges.
  auto pools = C2PortBlockPoolsTuning::output::AllocUnique({0x10});
  C2StreamUsageTuning::output usage(0, 0x900);
  C2RealTimePriorityTuning priority(-5);
  EXPECT_EQ(intf->config_vb({pools.get(), &usage, &priority}, C2_MAY_BLOCK, &failures), C2_OK);
  EXPECT_EQ(params->getUsageTuning()->value, 0x900u);

  // The failures vector is shared by the config calls of this test, so a size of 1 also shows that
  // the calls above reported nothing. Writing a read-only parameter, unlike a value out of range,
  // fails the call.
  C2PortStreamCountTuning::input count(4);
  EXPECT_EQ(intf->config_vb({&count}, C2_MAY_BLOCK, &failures), C2_BAD_VALUE);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0]->failure, C2SettingResult::READ_ONLY);

  std::vector<C2FieldSupportedValuesQuery> queries = {C2FieldSupportedValuesQuery::Possible(
      C2ParamField(C2OperatingRateTuning::PARAM_TYPE, 8, 4, false))};
  EXPECT_EQ(intf->querySupportedValues_vb(queries, C2_DONT_BLOCK), C2_OK);
  EXPECT_EQ(queries[0].values.range.min.d, -810.0L);
  EXPECT_EQ(queries[0].values.range.max.d, 810.0L);
  // Step, numerator and denominator are float 1.0, like the bounds.
  const auto& range = queries[0].values.range;
  for (const C2Value::Primitive& p : {range.step, range.num, range.denom}) {
    EXPECT_EQ(p.type, C2Value::FLOAT);
    EXPECT_EQ(p.d, 1.0L);
  }

  EXPECT_EQ(intf->createTunnel_sm(1), C2_OMITTED);
  EXPECT_EQ(intf->releaseTunnel_sm(1), C2_OMITTED);
}

TEST(ZC2BaseParamsTest, QueriesAreLogged) {
  // This is a global, so the value outlives the test unless the last line sets it back to 1. The
  // checks here are EXPECTs, which do not return early, so that line is reached.
  gMinLogSev = 4;
  platform::testing::LogCapture logs;
  std::shared_ptr<ZC2BaseParams> params;
  auto intf = MakeInterface(C2Component::KIND_DECODER, &params);
  C2OperatingRateTuning rate;
  std::vector<std::unique_ptr<C2Param>> heap;
  intf->query_vb({&rate}, {C2PortBlockPoolsTuning::output::PARAM_TYPE}, C2_DONT_BLOCK, &heap);
  EXPECT_TRUE(logs.Contains("Inside ZC2ComponentInterface::query_vb", android::base::DEBUG,
                            "ZC2_CompIntf"));
  // The stack line prints 0x823, the low part of the rate's index 0x60000823, while the heap line
  // prints the whole index in decimal.
  EXPECT_TRUE(logs.Contains("Querying stack param = 2083", android::base::VERBOSE));  // 0x823
  EXPECT_TRUE(logs.Contains("Querying heap param = 1342244890"));                  // 0x5001081A
  gMinLogSev = 1;
}

}  // namespace
