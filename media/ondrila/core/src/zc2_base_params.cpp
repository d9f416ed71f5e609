// Declares the parameters that describe a video component to the Codec2 framework. The constructor
// registers them one after another with the interface helper, which ties each to a member of this
// class. Those that define the component's identity and its port formats are constant, while
// allocators, pool, priority, rate and usage have a default and a setter. The direction of the
// codec decides the rest: an encoder takes pictures and gives a bitstream, and any other kind is
// set up the opposite way.
#define LOG_TAG "ZC2_CompIntf"

#include "media/ondrila/core/src/zc2_base_params.h"

// The aliases are accepted for the signature's sake but do not become a parameter.
ZC2BaseParams::ZC2BaseParams(const std::shared_ptr<C2ReflectorHelper>& reflector,
                             std::string name, C2Component::kind_t kind,
                             C2Component::domain_t domain, std::string mediaType,
                             std::vector<std::string> /*aliases*/)
    : C2InterfaceHelper(reflector) {
  // This one flag drives each choice below. A kind other than KIND_ENCODER gets the decoder
  // layout.
  const bool encoder = kind == C2Component::KIND_ENCODER;
  const char* rawType = MEDIA_MIMETYPE_VIDEO_RAW;

  addParameter(DefineParam(mName, C2_PARAMKEY_COMPONENT_NAME)
                   .withConstValue(C2ComponentNameSetting::AllocShared(name.c_str()))
                   .build());
  addParameter(DefineParam(mKind, C2_PARAMKEY_COMPONENT_KIND)
                   .withConstValue(new C2ComponentKindSetting(kind))
                   .build());
  addParameter(DefineParam(mDomain, C2_PARAMKEY_COMPONENT_DOMAIN)
                   .withConstValue(new C2ComponentDomainSetting(domain))
                   .build());
  // Both ports have exactly one stream, which is why the stream parameters below use stream index
  // 0.
  addParameter(DefineParam(mInputStreamCount, C2_PARAMKEY_INPUT_STREAM_COUNT)
                   .withConstValue(new C2PortStreamCountTuning::input(1))
                   .build());
  addParameter(DefineParam(mOutputStreamCount, C2_PARAMKEY_OUTPUT_STREAM_COUNT)
                   .withConstValue(new C2PortStreamCountTuning::output(1))
                   .build());
  // Input and output types mirror each other: an encoder has GRAPHIC in and LINEAR out, a decoder
  // LINEAR in and GRAPHIC out.
  addParameter(DefineParam(mInputFormat, C2_PARAMKEY_INPUT_STREAM_BUFFER_TYPE)
                   .withConstValue(new C2StreamBufferTypeSetting::input(
                       0, encoder ? C2BufferData::GRAPHIC : C2BufferData::LINEAR))
                   .build());
  // The raw video type belongs to the graphic side and the caller's mediaType to the linear side,
  // so these must stay in step with the buffer types.
  addParameter(DefineParam(mInputMediaType, C2_PARAMKEY_INPUT_MEDIA_TYPE)
                   .withConstValue(C2PortMediaTypeSetting::input::AllocShared(
                       encoder ? rawType : mediaType.c_str()))
                   .build());
  addParameter(DefineParam(mOutputFormat, C2_PARAMKEY_OUTPUT_STREAM_BUFFER_TYPE)
                   .withConstValue(new C2StreamBufferTypeSetting::output(
                       0, encoder ? C2BufferData::LINEAR : C2BufferData::GRAPHIC))
                   .build());
  addParameter(DefineParam(mOutputMediaType, C2_PARAMKEY_OUTPUT_MEDIA_TYPE)
                   .withConstValue(C2PortMediaTypeSetting::output::AllocShared(
                       encoder ? mediaType.c_str() : rawType))
                   .build());

  // Id 1 goes with the graphic side and id 0 with the linear side. An encoder thus starts with
  // input 1 and output 0, a decoder with input 0 and output 1.
  const C2Allocator::id_t inputAllocator = encoder ? 1 : 0;
  const C2Allocator::id_t outputAllocator = encoder ? 0 : 1;
  // The output pool has to match the output buffer type, so it follows the same choice as
  // outputAllocator.
  const C2BlockPool::local_id_t outputPool = encoder ? C2BlockPool::BASIC_LINEAR
                                                     : C2BlockPool::BASIC_GRAPHIC;
  addParameter(
      DefineParam(mInputAllocators, C2_PARAMKEY_INPUT_ALLOCATORS)
          .withDefault(C2PortAllocatorsTuning::input::AllocShared({inputAllocator}))
          .withFields({C2F(mInputAllocators, m.values[0]).any(),
                       C2F(mInputAllocators, m.values).inRange(0, 1)})
          .withSetter(Setter<C2PortAllocatorsTuning::input>::NonStrictValuesWithNoDeps)
          .build());
  addParameter(
      DefineParam(mOutputAllocators, C2_PARAMKEY_OUTPUT_ALLOCATORS)
          .withDefault(C2PortAllocatorsTuning::output::AllocShared({outputAllocator}))
          .withFields({C2F(mOutputAllocators, m.values[0]).any(),
                       C2F(mOutputAllocators, m.values).inRange(0, 1)})
          .withSetter(Setter<C2PortAllocatorsTuning::output>::NonStrictValuesWithNoDeps)
          .build());
  addParameter(
      DefineParam(mOutputPoolIds, C2_PARAMKEY_OUTPUT_BLOCK_POOLS)
          .withDefault(C2PortBlockPoolsTuning::output::AllocShared({outputPool}))
          .withFields({C2F(mOutputPoolIds, m.values[0]).any(),
                       C2F(mOutputPoolIds, m.values).inRange(0, 1)})
          .withSetter(Setter<C2PortBlockPoolsTuning::output>::NonStrictValuesWithNoDeps)
          .build());
  addParameter(DefineParam(mPriority, C2_PARAMKEY_PRIORITY)
                   .withDefault(new C2RealTimePriorityTuning(0))
                   .withFields({C2F(mPriority, value).any()})
                   .withSetter(Setter<C2RealTimePriorityTuning>::NonStrictValueWithNoDeps)
                   .build());
  // Unlike its neighbours this parameter uses the strict setter, so a rate outside -810 to 810,
  // such as 900, is refused rather than accepted. The default of 0 lies inside the range.
  addParameter(DefineParam(mOperatingRate, C2_PARAMKEY_OPERATING_RATE)
                   .withDefault(new C2OperatingRateTuning(0.f))
                   .withFields({C2F(mOperatingRate, value).inRange(-810.f, 810.f, 1.f)})
                   .withSetter(Setter<C2OperatingRateTuning>::StrictValueWithNoDeps)
                   .build());
  // Output buffers are readable and writable by the CPU unless a client configures another usage;
  // getUsageTuning() hands this setting to the component.
  addParameter(DefineParam(mUsage, C2_PARAMKEY_OUTPUT_STREAM_USAGE)
                   .withDefault(new C2StreamUsageTuning::output(
                       0, C2MemoryUsage::CPU_READ | C2MemoryUsage::CPU_WRITE))
                   .withFields({C2F(mUsage, value).any()})
                   .withSetter(Setter<C2StreamUsageTuning::output>::NonStrictValueWithNoDeps)
                   .build());
}
