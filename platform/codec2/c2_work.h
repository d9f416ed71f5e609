/*
 * Plain data for passing one input frame and its results around. A C2Work owns a list of worklets,
 * and a worklet has its own output frame, so one input can lead to several outputs. Input and
 * output share the same frame layout.
 */
#pragma once

#include <stdint.h>

#include <list>
#include <memory>
#include <vector>

#include "platform/codec2/c2_buffer.h"
#include "platform/codec2/c2_param.h"

// Codec2 work items: one input frame and the worklets that produce output.

struct C2WorkOrdinalStruct {
  uint64_t timestamp = 0;
  uint64_t frameIndex = 0;
  uint64_t customOrdinal = 0;
};

struct C2FrameData {
  enum flags_t : uint32_t {
    FLAG_DROP_FRAME = 1u << 0,
    FLAG_END_OF_STREAM = 1u << 1,
    FLAG_DISCARD_FRAME = 1u << 2,
    FLAG_INCOMPLETE = 1u << 3,
    // Bit 31 needs the unsigned underlying type.
    FLAG_CODEC_CONFIG = 1u << 31,
  };
  // No enumerator is zero, hence the cast.
  flags_t flags = flags_t(0);
  C2WorkOrdinalStruct ordinal;
  std::vector<std::shared_ptr<C2Buffer>> buffers;
  std::vector<std::unique_ptr<C2Param>> configUpdate;
  std::vector<C2InfoBuffer> infoBuffers;
};

struct C2Worklet {
  c2_node_id_t component = 0;
  std::vector<std::unique_ptr<C2Tuning>> tunings;
  std::vector<std::unique_ptr<C2SettingResult>> failures;
  C2FrameData output;
};

struct C2Work {
  C2FrameData input;
  std::list<std::unique_ptr<C2Worklet>> worklets;
  uint32_t workletsProcessed = 0;
  c2_status_t result = C2_OK;
};

struct C2WorkOutline {
  C2WorkOrdinalStruct ordinal;
  std::vector<c2_node_id_t> chain;
};
