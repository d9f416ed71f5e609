/*
 * Ties index numbers to typed parameter blobs and supplies string keys and the raw-video media
 * type. The index bits must agree with the template used: C2Param's flexible flag goes with the
 * string and array templates, its stream flag with the stream ones.
 */
#pragma once

#include <stdint.h>

#include "platform/codec2/c2_buffer.h"
#include "platform/codec2/c2_component.h"
#include "platform/codec2/c2_param.h"

// The standard Codec2 parameters the codec components use.

using C2ComponentNameSetting = C2FlexStringParam<0xA0010802>;
using C2ComponentKindSetting = C2SimpleParam<0xA0000804, C2Component::kind_t>;
using C2ComponentDomainSetting = C2SimpleParam<0xA0000805, C2Component::domain_t>;

// The two indices differ only in the direction bits (0x40000813 | 0x10000000 = 0x50000813), so
// both share core index 0x0813.
struct C2PortStreamCountTuning {
  using input = C2SimpleParam<0x40000813, uint32_t>;
  using output = C2SimpleParam<0x50000813, uint32_t>;
};

// The constants leave the stream id bits zero and the constructor fills them in, so stream 1 of
// the input gets index 0x8210081B.
struct C2StreamBufferTypeSetting {
  using input = C2StreamSimpleParam<0x8200081B, C2BufferData::type_t>;
  using output = C2StreamSimpleParam<0x9200081B, C2BufferData::type_t>;
};

// The blob size includes the terminating NUL: "video/raw" takes 8 + 10 = 18 bytes.
struct C2PortMediaTypeSetting {
  using input = C2FlexStringParam<0x8001080C>;
  using output = C2FlexStringParam<0x9001080C>;
};

struct C2PortAllocatorsTuning {
  using input = C2FlexArrayParam<0x40010819, C2Allocator::id_t>;
  using output = C2FlexArrayParam<0x50010819, C2Allocator::id_t>;
};

struct C2PortBlockPoolsTuning {
  using output = C2FlexArrayParam<0x5001081A, C2BlockPool::local_id_t>;
};

using C2RealTimePriorityTuning = C2SimpleParam<0x60000824, int32_t>;
using C2OperatingRateTuning = C2SimpleParam<0x60000823, float>;

struct C2StreamUsageTuning {
  using output = C2StreamSimpleParam<0x5200081C, uint64_t>;
};

// C2InterfaceHelper looks parameters up by index, never by name.
#define C2_PARAMKEY_COMPONENT_NAME "component.name"
#define C2_PARAMKEY_COMPONENT_KIND "component.kind"
#define C2_PARAMKEY_COMPONENT_DOMAIN "component.domain"
#define C2_PARAMKEY_INPUT_STREAM_COUNT "input.stream-count"
#define C2_PARAMKEY_OUTPUT_STREAM_COUNT "output.stream-count"
#define C2_PARAMKEY_INPUT_STREAM_BUFFER_TYPE "input.buffers.type"
#define C2_PARAMKEY_INPUT_MEDIA_TYPE "input.media-type"
#define C2_PARAMKEY_OUTPUT_STREAM_BUFFER_TYPE "output.buffers.type"
#define C2_PARAMKEY_OUTPUT_MEDIA_TYPE "output.media-type"
#define C2_PARAMKEY_INPUT_ALLOCATORS "input.buffers.allocator-ids"
#define C2_PARAMKEY_OUTPUT_ALLOCATORS "output.buffers.allocator-ids"
#define C2_PARAMKEY_OUTPUT_BLOCK_POOLS "output.buffers.pool-ids"
#define C2_PARAMKEY_PRIORITY "algo.priority"
#define C2_PARAMKEY_OPERATING_RATE "algo.rate"
#define C2_PARAMKEY_OUTPUT_STREAM_USAGE "output.buffers.usage"

// The media framework's raw-video media type.
#define MEDIA_MIMETYPE_VIDEO_RAW "video/raw"
