/*
 * Declares the adapter that puts a Codec2 component interface in front of a parameter helper.
 * Identity is fixed when the object is built, while parameter state stays in the helper, so
 * whoever else holds the same helper works on the same parameters.
 */
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/codec2/c2_component.h"
#include "platform/codec2/c2_interface_helper.h"

// The component interface of every codec built on this library: answers
// parameter queries and configurations by forwarding them to a parameter
// helper. Adds no lock; the helper serialises.
class ZC2ComponentInterface : public C2ComponentInterface {
 public:
  ZC2ComponentInterface(const char* name, uint32_t id,
                        const std::shared_ptr<C2InterfaceHelper>& helper);

  std::string getName() const override;
  c2_node_id_t getId() const override;
  c2_status_t query_vb(const std::vector<C2Param*>& stackParams,
                       const std::vector<C2Param::Index>& heapParamIndices, c2_blocking_t mayBlock,
                       std::vector<std::unique_ptr<C2Param>>* const heapParams) const override;
  c2_status_t config_vb(const std::vector<C2Param*>& params, c2_blocking_t mayBlock,
                        std::vector<std::unique_ptr<C2SettingResult>>* const failures) override;
  c2_status_t createTunnel_sm(c2_node_id_t targetComponent) override;
  c2_status_t releaseTunnel_sm(c2_node_id_t targetComponent) override;
  c2_status_t querySupportedParams_nb(
      std::vector<std::shared_ptr<C2ParamDescriptor>>* const params) const override;
  c2_status_t querySupportedValues_vb(std::vector<C2FieldSupportedValuesQuery>& fields,
                                      c2_blocking_t mayBlock) const override;
  ~ZC2ComponentInterface() override = default;

 private:
  // Owned copy, so the string given to the constructor need not outlive it.
  std::string mName;
  uint32_t mId;
  std::shared_ptr<void> mReserved;
  // Shared ownership keeps the helper alive at least as long as this object. It must not be null,
  // since the forwarding methods dereference it without a check.
  std::shared_ptr<C2InterfaceHelper> mHelper;
};
