// Serves a codec's parameter interface by passing queries, configuration and supported-value
// lookups straight to the shared parameter helper, whose status goes back to the caller unchanged.
// The name and id are answered from copies stored at construction, without the helper. Tunnelling
// is turned down here and never reaches the helper.
#define LOG_TAG "ZC2_CompIntf"

#include "media/ondrila/core/src/zc2_component_interface.h"

#include <android-base/logging.h>

#include "platform/zc2_utils/zc2_log.h"

// A null name becomes an empty string, because building a std::string from a null pointer is
// undefined.
ZC2ComponentInterface::ZC2ComponentInterface(const char* name, uint32_t id,
                                             const std::shared_ptr<C2InterfaceHelper>& helper)
    : mName(name != nullptr ? name : ""), mId(id), mHelper(helper) {}

std::string ZC2ComponentInterface::getName() const {
  ZC2_LOGD("Inside ZC2ComponentInterface::%s", __func__);
  return mName;
}

c2_node_id_t ZC2ComponentInterface::getId() const {
  ZC2_LOGD("Inside ZC2ComponentInterface::%s", __func__);
  return mId;
}

c2_status_t ZC2ComponentInterface::query_vb(
    const std::vector<C2Param*>& stackParams, const std::vector<C2Param::Index>& heapParamIndices,
    c2_blocking_t mayBlock, std::vector<std::unique_ptr<C2Param>>* const heapParams) const {
  ZC2_LOGD("Inside ZC2ComponentInterface::%s", __func__);
  // This loop only logs. Null entries are skipped here because index() would dereference them, but
  // the vector still goes to the helper as it came, nulls included.
  for (const C2Param* p : stackParams) {
    if (p != nullptr) {
      // The mask keeps the low 17 bits of the index, so 0x80020003 would be logged as 3; heap
      // indices below are logged whole.
      LOG(VERBOSE) << __func__ << ": Querying stack param = " << (uint32_t(p->index()) & 0x1FFFF);
    }
  }
  for (C2Param::Index index : heapParamIndices) {
    LOG(VERBOSE) << __func__ << ": Querying heap param = " << uint32_t(index);
  }
  return mHelper->query(stackParams, heapParamIndices, mayBlock, heapParams);
}

c2_status_t ZC2ComponentInterface::config_vb(
    const std::vector<C2Param*>& params, c2_blocking_t mayBlock,
    std::vector<std::unique_ptr<C2SettingResult>>* const failures) {
  ZC2_LOGD("Inside ZC2ComponentInterface::%s", __func__);
  return mHelper->config(params, mayBlock, failures, true, nullptr);
}

c2_status_t ZC2ComponentInterface::createTunnel_sm(c2_node_id_t) {
  ZC2_LOGD("Inside ZC2ComponentInterface::%s", __func__);
  // The node id is ignored: the answer is the same for every target.
  return C2_OMITTED;
}

c2_status_t ZC2ComponentInterface::releaseTunnel_sm(c2_node_id_t) {
  ZC2_LOGD("Inside ZC2ComponentInterface::%s", __func__);
  return C2_OMITTED;
}

c2_status_t ZC2ComponentInterface::querySupportedParams_nb(
    std::vector<std::shared_ptr<C2ParamDescriptor>>* const params) const {
  ZC2_LOGD("Inside ZC2ComponentInterface::%s", __func__);
  return mHelper->querySupportedParams(params);
}

c2_status_t ZC2ComponentInterface::querySupportedValues_vb(
    std::vector<C2FieldSupportedValuesQuery>& fields, c2_blocking_t mayBlock) const {
  ZC2_LOGD("Inside ZC2ComponentInterface::%s", __func__);
  return mHelper->querySupportedValues(fields, mayBlock);
}
