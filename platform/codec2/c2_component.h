#pragma once

#include <stdint.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/codec2/c2.h"
#include "platform/codec2/c2_param.h"
#include "platform/codec2/c2_work.h"

// The Codec2 component and component-interface contracts.

class C2ComponentInterface {
 public:
  virtual ~C2ComponentInterface() = default;
  virtual std::string getName() const = 0;
  virtual c2_node_id_t getId() const = 0;
  virtual c2_status_t query_vb(const std::vector<C2Param*>& stackParams,
                               const std::vector<C2Param::Index>& heapParamIndices,
                               c2_blocking_t mayBlock,
                               std::vector<std::unique_ptr<C2Param>>* const heapParams) const = 0;
  virtual c2_status_t config_vb(const std::vector<C2Param*>& params, c2_blocking_t mayBlock,
                                std::vector<std::unique_ptr<C2SettingResult>>* const failures) = 0;
  virtual c2_status_t createTunnel_sm(c2_node_id_t targetComponent) = 0;
  virtual c2_status_t releaseTunnel_sm(c2_node_id_t targetComponent) = 0;
  virtual c2_status_t querySupportedParams_nb(
      std::vector<std::shared_ptr<C2ParamDescriptor>>* const params) const = 0;
  virtual c2_status_t querySupportedValues_vb(std::vector<C2FieldSupportedValuesQuery>& fields,
                                              c2_blocking_t mayBlock) const = 0;
};

class C2Component {
 public:
  enum kind_t : uint32_t {
    KIND_OTHER = 0,
    KIND_DECODER = 1,
    KIND_ENCODER = 2,
  };
  enum domain_t : uint32_t {
    DOMAIN_OTHER = 0,
    DOMAIN_VIDEO = 1,
    DOMAIN_AUDIO = 2,
    DOMAIN_IMAGE = 3,
  };
  enum flush_mode_t : uint32_t {
    FLUSH_COMPONENT = 0,
    FLUSH_CHAIN = 1,
  };
  enum drain_mode_t : uint32_t {
    DRAIN_COMPONENT_WITH_EOS = 0,
    DRAIN_COMPONENT_NO_EOS = 1,
    DRAIN_CHAIN = 2,
  };

  // Callbacks from the component; may come from any of its threads.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void onWorkDone_nb(std::weak_ptr<C2Component> component,
                               std::list<std::unique_ptr<C2Work>> workItems) = 0;
    virtual void onTripped_nb(std::weak_ptr<C2Component> component,
                              std::vector<std::shared_ptr<C2SettingResult>> settingResult) = 0;
    virtual void onError_nb(std::weak_ptr<C2Component> component, uint32_t errorCode) = 0;
  };

  virtual ~C2Component() = default;
  virtual c2_status_t setListener_vb(const std::shared_ptr<Listener>& listener,
                                     c2_blocking_t mayBlock) = 0;
  virtual c2_status_t queue_nb(std::list<std::unique_ptr<C2Work>>* const items) = 0;
  virtual c2_status_t announce_nb(const std::vector<C2WorkOutline>& items) = 0;
  virtual c2_status_t flush_sm(flush_mode_t mode,
                               std::list<std::unique_ptr<C2Work>>* const flushedWork) = 0;
  virtual c2_status_t drain_nb(drain_mode_t mode) = 0;
  virtual c2_status_t start() = 0;
  virtual c2_status_t stop() = 0;
  virtual c2_status_t reset() = 0;
  virtual c2_status_t release() = 0;
  virtual std::shared_ptr<C2ComponentInterface> intf() = 0;
};

// Finds the block pool with `id` for `component`: the basic linear and
// graphic pools are always there (memfd-backed dma-bufs on the host); other
// ids are pools registered with RegisterCodec2BlockPool.
c2_status_t GetCodec2BlockPool(C2BlockPool::local_id_t id,
                               std::shared_ptr<const C2Component> component,
                               std::shared_ptr<C2BlockPool>* pool);
// Makes `pool` answer for `id` (null removes it). Ids 0 and 1 replace the
// basic pools, e.g. with a failing pool in tests.
void RegisterCodec2BlockPool(C2BlockPool::local_id_t id, std::shared_ptr<C2BlockPool> pool);
