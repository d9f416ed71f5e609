// Keeps a list of declared parameters and serves queries, configuration and supported-value
// lookups from it. Each request finds its declaration by full index, then reads the value through
// the declaration's get function or replaces it through set. The helper's mutex is held for the
// whole request, setters included, so a setter that calls back into the same helper would
// deadlock. Batch requests carry on after a failing entry and return one summary status, so
// callers need the per-entry results to see what happened.
#define LOG_TAG "C2InterfaceHelper"

#include "platform/codec2/c2_interface_helper.h"

#include <string.h>

#include <android-base/logging.h>

bool C2FieldSupportedValues::supports(C2Value::Primitive value) const {
  switch (type) {
    case EMPTY:
      return false;
    case RANGE: {
      if (value.d < range.min.d || value.d > range.max.d) return false;
      // Float ranges are continuous: the step only matters for integers.
      if (range.step.d == 0 || range.min.type == C2Value::FLOAT) return true;
      // The value must lie a whole number of steps above min. With min 2 and step 4, 6 gives 1 and
      // passes, while 7 gives 1.25, which truncation changes, so it fails.
      long double steps = (value.d - range.min.d) / range.step.d;
      return steps == static_cast<long double>(static_cast<long long>(steps));
    }
    case VALUES:
    case FLAGS:
      for (const auto& v : values) {
        if (v.d == value.d) return true;
      }
      return false;
  }
  return false;
}

// Returns a copy, so the caller can use it after the lock is released.
std::vector<C2FieldDescriptor> C2ReflectorHelper::describe(uint32_t coreIndex) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = structs_.find(coreIndex);
  return it == structs_.end() ? std::vector<C2FieldDescriptor>{} : it->second;
}

void C2ReflectorHelper::addStructDescriptor(uint32_t coreIndex,
                                            std::vector<C2FieldDescriptor> fields) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A later call for the same core index replaces the entry, as happens when the input and output
  // forms of a parameter are both declared.
  structs_[coreIndex] = std::move(fields);
}

namespace c2_helper_internal {

namespace {

// Reads the element of `size` bytes at `p` as a number; the field's type is
// not known here, so integers are read unsigned and floats by size 4 only
// when the declared range is a float range.
C2Value::Primitive ReadElement(const uint8_t* p, uint32_t size, C2Value::type_t type) {
  switch (size) {
    case 1: return uint32_t(*p);
    case 2: {
      uint16_t v;
      memcpy(&v, p, 2);
      return uint32_t(v);
    }
    case 4: {
      if (type == C2Value::FLOAT) {
        float f;
        memcpy(&f, p, 4);
        return f;
      }
      // Signedness matters here: -1 read as unsigned would become 4294967295 and fall outside a
      // range such as -10 to 10.
      if (type == C2Value::INT32) {
        int32_t v;
        memcpy(&v, p, 4);
        return v;
      }
      uint32_t v;
      memcpy(&v, p, 4);
      return v;
    }
    // Reads eight bytes whatever the size, so callers must pass only 1, 2, 4 or 8.
    default: {
      if (type == C2Value::INT64) {
        int64_t v;
        memcpy(&v, p, 8);
        return v;
      }
      uint64_t v;
      memcpy(&v, p, 8);
      return v;
    }
  }
}

}  // namespace

bool FieldsSupported(const C2Param& param, const std::vector<C2ParamFieldValues>& supported) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&param);
  for (const auto& s : supported) {
    // A field declared without values is unrestricted.
    if (!s.values) continue;
    const C2ParamField& f = s.paramOrField;
    // The element type comes from the declared limits, since C2ParamField records only a size.
    C2Value::type_t type = s.values->type == C2FieldSupportedValues::RANGE
                               ? s.values->range.min.type
                               : (s.values->values.empty() ? C2Value::UINT32
                                                           : s.values->values[0].type);
    // An array field runs to the end of the blob. In a 16-byte parameter with 4-byte elements from
    // offset 8, the loop checks offsets 8 and 12; an empty array passes.
    uint32_t end = f.isArray() ? param.size() : f.offset() + f.size();
    for (uint32_t off = f.offset(); off + f.size() <= end && off + f.size() <= param.size();
         off += f.size()) {
      if (!s.values->supports(ReadElement(base + off, f.size(), type))) return false;
    }
  }
  return true;
}

std::vector<C2FieldDescriptor> DescribeFields(const char* name, uint32_t offset, uint32_t size,
                                              bool flexible) {
  return {C2FieldDescriptor{name, offset, size, flexible}};
}

}  // namespace c2_helper_internal

C2InterfaceHelper::C2InterfaceHelper(const std::shared_ptr<C2ReflectorHelper>& reflector)
    : reflector_(reflector) {}

c2_status_t C2InterfaceHelper::addParameter(std::shared_ptr<ParamDef> def) {
  // The value must already be set, because query() and config() dereference what get() returns
  // without checking.
  if (!def || !def->get || !def->get()) {
    LOG(ERROR) << __func__ << ": parameter without value";
    return C2_BAD_VALUE;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (find(def->index) != nullptr) {
    LOG(ERROR) << __func__ << ": duplicate parameter " << def->name;
    return C2_DUPLICATE;
  }
  // The reflector takes its own mutex while this one is held, so the lock order is helper first,
  // then reflector.
  if (reflector_) reflector_->addStructDescriptor(def->index & C2Param::CORE_MASK, def->fields);
  params_.push_back(std::move(def));
  return C2_OK;
}

// The returned pointer outlasts later additions, because params_ holds shared pointers and entries
// are never removed.
const C2InterfaceHelper::ParamDef* C2InterfaceHelper::find(uint32_t index) const {
  for (const auto& p : params_) {
    if (p->index == index) return p.get();
  }
  return nullptr;
}

c2_status_t C2InterfaceHelper::query(const std::vector<C2Param*>& stackParams,
                                     const std::vector<C2Param::Index>& heapParamIndices,
                                     c2_blocking_t /*mayBlock*/,
                                     std::vector<std::unique_ptr<C2Param>>* const heapParams) const {
  std::lock_guard<std::mutex> lock(mutex_);
  c2_status_t result = C2_OK;
  for (C2Param* p : stackParams) {
    if (p == nullptr) continue;
    const ParamDef* def = find(p->index());
    if (def == nullptr) {
      // A zero size marks the entry as unanswered, which the caller can test with operator bool.
      p->invalidate();
      result = C2_BAD_INDEX;
      continue;
    }
    std::shared_ptr<C2Param> value = def->get();
    // Fails when the sizes differ, for example when a flexible parameter's stored content is
    // longer than the caller's.
    if (!p->updateFrom(*value)) {
      p->invalidate();
      if (result == C2_OK) result = C2_NO_MEMORY;
    }
  }
  for (C2Param::Index index : heapParamIndices) {
    const ParamDef* def = find(index);
    if (def == nullptr) {
      // The null entry keeps the appended results in step with heapParamIndices.
      if (heapParams != nullptr) heapParams->push_back(nullptr);
      result = C2_BAD_INDEX;
      continue;
    }
    if (heapParams != nullptr) heapParams->push_back(C2Param::Copy(*def->get()));
  }
  return result;
}

c2_status_t C2InterfaceHelper::config(const std::vector<C2Param*>& params, c2_blocking_t mayBlock,
                                      std::vector<std::unique_ptr<C2SettingResult>>* const failures,
                                      bool updateParams,
                                      std::vector<std::shared_ptr<C2Param>>* const changes) {
  std::lock_guard<std::mutex> lock(mutex_);
  c2_status_t result = C2_OK;
  auto fail = [&](C2Param* p, C2SettingResult::Failure failure) {
    if (failures != nullptr) {
      auto r = std::make_unique<C2SettingResult>();
      r->failure = failure;
      // The reported field spans the whole parameter, not the single field that was refused.
      r->field.paramOrField = C2ParamField(p->index(), 0, p->size(), false);
      failures->push_back(std::move(r));
    }
  };
  for (C2Param* p : params) {
    if (p == nullptr || !*p) continue;
    const ParamDef* def = find(p->index());
    if (def == nullptr) {
      fail(p, C2SettingResult::BAD_INDEX);
      result = C2_BAD_INDEX;
      continue;
    }
    // build() leaves set empty for constant parameters.
    if (def->isConst || !def->set) {
      fail(p, C2SettingResult::READ_ONLY);
      if (result == C2_OK) result = C2_BAD_VALUE;
      continue;
    }
    // The setter works on a copy that is stored only on success, so a refusal keeps the old value.
    // Parameters configured earlier in the list stay changed.
    C2R r = def->set(mayBlock == C2_MAY_BLOCK, *p);
    if (!r) {
      fail(p, C2SettingResult::BAD_VALUE);
      if (result == C2_OK) result = C2_BAD_VALUE;
      continue;
    }
    // Fetched after set, because the setter may have adjusted the proposal, as
    // StrictValueWithNoDeps does when it restores the previous value.
    std::shared_ptr<C2Param> stored = def->get();
    if (updateParams) p->updateFrom(*stored);
    // Shares the stored object; a later set installs a new object, so this entry keeps its value.
    if (changes != nullptr) changes->push_back(stored);
  }
  return result;
}

c2_status_t C2InterfaceHelper::querySupportedParams(
    std::vector<std::shared_ptr<C2ParamDescriptor>>* const params) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& p : params_) {
    params->push_back(std::make_shared<C2ParamDescriptor>(p->index, p->attrib, p->name));
  }
  return C2_OK;
}

c2_status_t C2InterfaceHelper::querySupportedValues(std::vector<C2FieldSupportedValuesQuery>& fields,
                                                    c2_blocking_t /*mayBlock*/) const {
  std::lock_guard<std::mutex> lock(mutex_);
  c2_status_t result = C2_OK;
  for (auto& q : fields) {
    const ParamDef* def = find(q.field().index());
    if (def == nullptr) {
      q.status = C2_BAD_INDEX;
      result = C2_BAD_INDEX;
      continue;
    }
    // Stays in place when the parameter exists but has no declared values for this exact field;
    // index, offset, size and array flag must all match.
    q.status = C2_NOT_FOUND;
    for (const auto& s : def->supported) {
      if (s.paramOrField == q.field() && s.values) {
        q.values = *s.values;
        q.status = C2_OK;
        break;
      }
    }
    // The summary is C2_BAD_INDEX here too, so only q.status tells a missing field from an unknown
    // parameter.
    if (q.status != C2_OK) result = C2_BAD_INDEX;
  }
  return result;
}
