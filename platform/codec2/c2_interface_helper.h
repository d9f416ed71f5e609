#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <android-base/thread_annotations.h>

#include "platform/codec2/c2.h"
#include "platform/codec2/c2_param.h"

// Describes the fields of parameter structures, by core index.
struct C2FieldDescriptor {
  std::string name;
  uint32_t offset;
  uint32_t size;     // of one element
  bool flexible;     // a flexible array field
};

class C2ReflectorHelper {
 public:
  // Fields of the structure with this core index; empty when unknown.
  std::vector<C2FieldDescriptor> describe(uint32_t coreIndex) const;
  void addStructDescriptor(uint32_t coreIndex, std::vector<C2FieldDescriptor> fields);

 private:
  mutable std::mutex mutex_;
  std::map<uint32_t, std::vector<C2FieldDescriptor>> structs_ GUARDED_BY(mutex_);
};

// Result of a setter.
class C2R {
 public:
  static C2R Ok() { return C2R(C2_OK); }
  static C2R BadValue() { return C2R(C2_BAD_VALUE); }
  c2_status_t status() const { return status_; }
  explicit operator bool() const { return status_ == C2_OK; }

 private:
  explicit C2R(c2_status_t s) : status_(s) {}
  c2_status_t status_;
};

// A parameter value handed to a setter: `v` is the value, `set()` changes it,
// F(field) tells what the declared supported values allow for one field.
template <typename T>
class C2P {
 public:
  class FieldHelper {
   public:
    FieldHelper(const std::vector<C2ParamFieldValues>* supported, C2ParamField field)
        : supported_(supported), field_(field) {}
    bool supportsAtAll(C2Value::Primitive value) const {
      for (const auto& s : *supported_) {
        if (s.paramOrField.offset() == field_.offset() && s.values) return s.values->supports(value);
      }
      return true;
    }
    bool supportsNow(C2Value::Primitive value) const { return supportsAtAll(value); }

   private:
    const std::vector<C2ParamFieldValues>* supported_;
    C2ParamField field_;
  };

  C2P(std::shared_ptr<T> param, const std::vector<C2ParamFieldValues>* supported)
      : param_(std::move(param)), supported_(supported), v(*param_) {}

  T& set() { return *param_; }
  template <typename Field>
  FieldHelper F(const Field& field) const {
    return FieldHelper(supported_, C2ParamField(param_.get(), &field));
  }
  // Whether every declared field of the value is supported.
  bool validateFields() const;
  std::shared_ptr<T> param() const { return param_; }

 private:
  std::shared_ptr<T> param_;
  const std::vector<C2ParamFieldValues>* supported_;

 public:
  const T& v;
};

// Standard setters.
template <typename T>
struct Setter {
  // Any value is accepted.
  static C2R NonStrictValueWithNoDeps(bool /*mayBlock*/, C2P<T>& /*me*/) { return C2R::Ok(); }
  static C2R NonStrictValuesWithNoDeps(bool /*mayBlock*/, C2P<T>& /*me*/) { return C2R::Ok(); }
  // A value outside the supported values is replaced by the previous value.
  static C2R StrictValueWithNoDeps(bool /*mayBlock*/, const C2P<T>& old, C2P<T>& me) {
    if (!me.validateFields()) me.set().value = old.v.value;
    return C2R::Ok();
  }
};

// Declares parameters and answers queries and configurations for them.
// Thread-safe: every operation runs under the helper's mutex. The helper
// keeps a reference to each declared parameter's shared pointer, which must
// outlive the helper (members of a derived class do).
class C2InterfaceHelper {
 public:
  // One declared parameter, type-erased.
  struct ParamDef {
    std::string name;
    uint32_t index = 0;
    uint32_t attrib = C2ParamDescriptor::IS_PERSISTENT;
    bool isConst = false;
    std::vector<C2FieldDescriptor> fields;
    std::vector<C2ParamFieldValues> supported;
    std::function<std::shared_ptr<C2Param>()> get;
    // Runs the setter on a copy of `proposed`; on success stores it.
    std::function<C2R(bool mayBlock, const C2Param& proposed)> set;
  };

  template <typename T>
  class ParamBuilder {
   public:
    ParamBuilder(std::shared_ptr<T>& param, const char* name) : param_(param) {
      def_ = std::make_shared<ParamDef>();
      def_->name = name;
      def_->index = T::PARAM_TYPE;
    }
    ParamBuilder& withConstValue(std::shared_ptr<T> value) {
      param_ = std::move(value);
      def_->isConst = true;
      return *this;
    }
    ParamBuilder& withConstValue(T* value) { return withConstValue(std::shared_ptr<T>(value)); }
    ParamBuilder& withDefault(std::shared_ptr<T> value) {
      param_ = std::move(value);
      return *this;
    }
    ParamBuilder& withDefault(T* value) { return withDefault(std::shared_ptr<T>(value)); }
    ParamBuilder& withAttrib(uint32_t attrib) {
      def_->attrib = attrib;
      return *this;
    }
    ParamBuilder& withFields(std::vector<C2ParamFieldValues> fields) {
      def_->supported = std::move(fields);
      return *this;
    }
    ParamBuilder& withSetter(C2R (*setter)(bool, C2P<T>&)) {
      setter_ = [setter](bool mayBlock, const C2P<T>&, C2P<T>& me) { return setter(mayBlock, me); };
      return *this;
    }
    ParamBuilder& withSetter(C2R (*setter)(bool, const C2P<T>&, C2P<T>&)) {
      setter_ = setter;
      return *this;
    }
    std::shared_ptr<ParamDef> build();

   private:
    std::shared_ptr<T>& param_;
    std::shared_ptr<ParamDef> def_;
    std::function<C2R(bool, const C2P<T>&, C2P<T>&)> setter_;
  };

  explicit C2InterfaceHelper(const std::shared_ptr<C2ReflectorHelper>& reflector);
  virtual ~C2InterfaceHelper() = default;

  template <typename T>
  ParamBuilder<T> DefineParam(std::shared_ptr<T>& param, const char* name) {
    return ParamBuilder<T>(param, name);
  }
  c2_status_t addParameter(std::shared_ptr<ParamDef> def);

  c2_status_t query(const std::vector<C2Param*>& stackParams,
                    const std::vector<C2Param::Index>& heapParamIndices, c2_blocking_t mayBlock,
                    std::vector<std::unique_ptr<C2Param>>* const heapParams) const;
  // Configures each parameter through its setter. With `updateParams` the
  // caller's parameters receive the stored values. Failures are listed.
  c2_status_t config(const std::vector<C2Param*>& params, c2_blocking_t mayBlock,
                     std::vector<std::unique_ptr<C2SettingResult>>* const failures,
                     bool updateParams = true,
                     std::vector<std::shared_ptr<C2Param>>* const changes = nullptr);
  c2_status_t querySupportedParams(
      std::vector<std::shared_ptr<C2ParamDescriptor>>* const params) const;
  c2_status_t querySupportedValues(std::vector<C2FieldSupportedValuesQuery>& fields,
                                   c2_blocking_t mayBlock) const;
  std::shared_ptr<C2ReflectorHelper> getReflector() const { return reflector_; }

 private:
  std::shared_ptr<C2ReflectorHelper> reflector_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<ParamDef>> params_ GUARDED_BY(mutex_);
  const ParamDef* find(uint32_t index) const REQUIRES(mutex_);
};

// Implementation details of the templates above.
namespace c2_helper_internal {

bool FieldsSupported(const C2Param& param, const std::vector<C2ParamFieldValues>& supported);
std::vector<C2FieldDescriptor> DescribeFields(const char* name, uint32_t offset, uint32_t size,
                                              bool flexible);

template <typename T>
std::vector<C2FieldDescriptor> Describe() {
  if constexpr (requires(T t) { t.m.values; }) {
    return DescribeFields("values", sizeof(C2Param), sizeof(typename T::element_type), true);
  } else if constexpr (requires(T t) { t.m.value; }) {
    return DescribeFields("value", sizeof(C2Param), 1, true);
  } else {
    // Value fields follow the 8-byte header.
    return DescribeFields("value", sizeof(C2Param), sizeof(T::value), false);
  }
}

template <typename T>
std::shared_ptr<T> CopyAs(const C2Param& p) {
  void* mem = ::operator new(p.size());
  memcpy(mem, &p, p.size());
  return std::shared_ptr<T>(static_cast<T*>(mem), [](T* q) { ::operator delete(q); });
}

}  // namespace c2_helper_internal

template <typename T>
bool C2P<T>::validateFields() const {
  return c2_helper_internal::FieldsSupported(*param_, *supported_);
}

template <typename T>
std::shared_ptr<C2InterfaceHelper::ParamDef> C2InterfaceHelper::ParamBuilder<T>::build() {
  def_->fields = c2_helper_internal::Describe<T>();
  std::shared_ptr<T>& param = param_;
  def_->get = [&param]() -> std::shared_ptr<C2Param> { return param; };
  if (!def_->isConst) {
    auto setter = setter_;
    ParamDef* def = def_.get();
    def_->set = [&param, setter, def](bool mayBlock, const C2Param& proposed) -> C2R {
      if (proposed.size() < sizeof(T) ||
          (!proposed.index().isFlexible() && proposed.size() != sizeof(T))) {
        return C2R::BadValue();
      }
      C2P<T> old(param, &def->supported);
      C2P<T> me(c2_helper_internal::CopyAs<T>(proposed), &def->supported);
      C2R result = setter ? setter(mayBlock, old, me) : C2R::Ok();
      if (result) param = me.param();
      return result;
    };
  }
  return def_;
}
