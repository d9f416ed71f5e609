#pragma once

#include <stdint.h>
#include <string.h>

#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/codec2/c2.h"

// Codec2 parameters: a parameter is a plain blob with an 8-byte header
// (size, index) followed by its fields. The index carries the kind
// (setting/tuning/info), the direction (input/output/global), the stream
// flag and id, the flexible flag and the type number.
struct C2Param {
  enum : uint32_t {
    KIND_MASK = 0xC0000000,
    KIND_STRUCT = 0,
    KIND_TUNING = 0x40000000,
    KIND_SETTING = 0x80000000,
    KIND_INFO = 0xC0000000,
    DIR_MASK = 0x30000000,
    DIR_INPUT = 0,
    DIR_OUTPUT = 0x10000000,
    DIR_GLOBAL = 0x20000000,
    IS_STREAM_FLAG = 0x02000000,
    STREAM_ID_MASK = 0x01F00000,
    STREAM_ID_SHIFT = 20,
    IS_FLEX_FLAG = 0x00010000,
    CORE_MASK = 0x0001FFFF,
  };

  struct Index {
    constexpr Index(uint32_t index) : v(index) {}
    constexpr operator uint32_t() const { return v; }
    constexpr uint32_t coreIndex() const { return v & CORE_MASK; }
    constexpr uint32_t kind() const { return v & KIND_MASK; }
    constexpr bool forStream() const { return v & IS_STREAM_FLAG; }
    constexpr unsigned stream() const { return (v & STREAM_ID_MASK) >> STREAM_ID_SHIFT; }
    constexpr bool isFlexible() const { return v & IS_FLEX_FLAG; }
    uint32_t v;
  };

  uint32_t size() const { return _mSize; }
  Index index() const { return Index(_mIndex); }
  uint32_t coreIndex() const { return _mIndex & CORE_MASK; }
  uint32_t kind() const { return _mIndex & KIND_MASK; }
  bool forStream() const { return _mIndex & IS_STREAM_FLAG; }
  unsigned stream() const { return Index(_mIndex).stream(); }
  explicit operator bool() const { return _mSize != 0; }
  void invalidate() { _mSize = 0; }

  // Copies `other` into this parameter when both have the same index and size.
  bool updateFrom(const C2Param& other) {
    if (other._mSize != _mSize || other._mIndex != _mIndex || _mSize == 0) return false;
    memcpy(static_cast<void*>(this), &other, _mSize);
    return true;
  }

  // Parameters may be larger than their static type (flexible ones, copies),
  // so they are freed without a size.
  static void operator delete(void* p) { ::operator delete(p); }

  // A heap copy of `orig` (its full size).
  static std::unique_ptr<C2Param> Copy(const C2Param& orig) {
    void* mem = ::operator new(orig.size());
    memcpy(mem, &orig, orig.size());
    return std::unique_ptr<C2Param>(static_cast<C2Param*>(mem));
  }

 protected:
  C2Param(uint32_t paramSize, uint32_t paramIndex) : _mSize(paramSize), _mIndex(paramIndex) {}
  C2Param(uint32_t paramSize, uint32_t paramIndex, unsigned stream)
      : _mSize(paramSize),
        _mIndex((paramIndex & ~STREAM_ID_MASK) | ((stream << STREAM_ID_SHIFT) & STREAM_ID_MASK)) {}

 private:
  uint32_t _mSize;
  uint32_t _mIndex;
};

using C2Setting = C2Param;
using C2Tuning = C2Param;
using C2Info = C2Param;

// A parameter with one value field.
template <uint32_t kIndex, typename T>
struct C2SimpleParam : public C2Param {
  static constexpr uint32_t PARAM_TYPE = kIndex;
  using value_type = T;
  explicit C2SimpleParam(T v = T()) : C2Param(sizeof(*this), kIndex), value(v) {}
  T value;
};

// A stream parameter with one value field.
template <uint32_t kIndex, typename T>
struct C2StreamSimpleParam : public C2Param {
  static constexpr uint32_t PARAM_TYPE = kIndex;
  using value_type = T;
  explicit C2StreamSimpleParam(unsigned stream = 0, T v = T())
      : C2Param(sizeof(*this), kIndex, stream), value(v) {}
  T value;
};

// Flexible parameters are sized by their content: 8 header bytes plus the
// elements. They are created with AllocShared/AllocUnique only.
template <typename Self>
struct C2FlexAlloc {
  template <typename E>
  static Self* Raw(size_t count) {
    size_t size = sizeof(Self) + count * sizeof(E);
    void* mem = ::operator new(size);
    memset(mem, 0, size);
    return new (mem) Self(static_cast<uint32_t>(size));
  }
  static std::shared_ptr<Self> Shared(Self* p) {
    return std::shared_ptr<Self>(p, [](Self* q) { ::operator delete(q); });
  }
};

// A flexible string parameter ("m.value").
template <uint32_t kIndex>
struct C2FlexStringParam : public C2Param {
  static constexpr uint32_t PARAM_TYPE = kIndex;
  using element_type = char;
  struct {
    char value[0];
  } m;

  size_t flexCount() const { return size() - sizeof(*this); }
  static std::shared_ptr<C2FlexStringParam> AllocShared(const char* str) {
    size_t len = strlen(str) + 1;
    auto* p = C2FlexAlloc<C2FlexStringParam>::template Raw<char>(len);
    memcpy(p->m.value, str, len);
    return C2FlexAlloc<C2FlexStringParam>::Shared(p);
  }
  static std::unique_ptr<C2FlexStringParam> AllocUnique(const char* str) {
    size_t len = strlen(str) + 1;
    auto* p = C2FlexAlloc<C2FlexStringParam>::template Raw<char>(len);
    memcpy(p->m.value, str, len);
    return std::unique_ptr<C2FlexStringParam>(p);
  }

 private:
  friend struct C2FlexAlloc<C2FlexStringParam>;
  explicit C2FlexStringParam(uint32_t size) : C2Param(size, kIndex) {}
};

// A flexible array parameter ("m.values").
template <uint32_t kIndex, typename E>
struct C2FlexArrayParam : public C2Param {
  static constexpr uint32_t PARAM_TYPE = kIndex;
  using element_type = E;
  struct {
    E values[0];
  } m;

  size_t flexCount() const { return (size() - sizeof(*this)) / sizeof(E); }
  static std::shared_ptr<C2FlexArrayParam> AllocShared(std::initializer_list<E> init) {
    auto* p = C2FlexAlloc<C2FlexArrayParam>::template Raw<E>(init.size());
    size_t i = 0;
    for (const E& e : init) p->m.values[i++] = e;
    return C2FlexAlloc<C2FlexArrayParam>::Shared(p);
  }
  static std::unique_ptr<C2FlexArrayParam> AllocUnique(std::initializer_list<E> init) {
    auto* p = C2FlexAlloc<C2FlexArrayParam>::template Raw<E>(init.size());
    size_t i = 0;
    for (const E& e : init) p->m.values[i++] = e;
    return std::unique_ptr<C2FlexArrayParam>(p);
  }

 private:
  friend struct C2FlexAlloc<C2FlexArrayParam>;
  explicit C2FlexArrayParam(uint32_t size) : C2Param(size, kIndex) {}
};

// Flexible array fields are zero-length arrays, which the standard array
// traits do not recognise; these helpers tell arrays by subscripting.
template <typename F>
constexpr bool kC2IsArrayField = requires(F& f) { f[0]; };
template <typename F>
auto C2ElemTypeHelper() {
  if constexpr (kC2IsArrayField<F>) {
    return std::type_identity<std::remove_cvref_t<decltype(std::declval<F&>()[0])>>{};
  } else {
    return std::type_identity<std::remove_cv_t<F>>{};
  }
}
template <typename F>
using C2ElemType = typename decltype(C2ElemTypeHelper<F>())::type;

// One field of a parameter: the parameter's index, the field's byte offset
// and size, and whether it names a whole flexible array.
class C2ParamField {
 public:
  C2ParamField() = default;
  template <typename P, typename F>
  C2ParamField(const P* param, const F* field)
      : index_(P::PARAM_TYPE),
        offset_(static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(field) -
                                      reinterpret_cast<const uint8_t*>(param))),
        size_(sizeof(C2ElemType<F>)),
        isArray_(kC2IsArrayField<F>) {}
  C2ParamField(uint32_t index, uint32_t offset, uint32_t size, bool isArray)
      : index_(index), offset_(offset), size_(size), isArray_(isArray) {}

  uint32_t index() const { return index_; }
  uint32_t offset() const { return offset_; }
  uint32_t size() const { return size_; }
  bool isArray() const { return isArray_; }
  bool operator==(const C2ParamField& o) const {
    return index_ == o.index_ && offset_ == o.offset_ && size_ == o.size_ && isArray_ == o.isArray_;
  }

 private:
  uint32_t index_ = 0;
  uint32_t offset_ = 0;
  uint32_t size_ = 0;
  bool isArray_ = false;
};

// A field value of any numeric type.
struct C2Value {
  enum type_t { NO_INIT, INT32, UINT32, INT64, UINT64, FLOAT };
  struct Primitive {
    Primitive() : type(NO_INIT), d(0) {}
    template <typename T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>, int> = 0>
    Primitive(T v) {  // NOLINT(google-explicit-constructor)
      using U = std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>;
      using B = typename U::type;
      if constexpr (std::is_floating_point_v<B>) {
        type = FLOAT;
      } else if constexpr (std::is_signed_v<B>) {
        type = sizeof(B) > 4 ? INT64 : INT32;
      } else {
        type = sizeof(B) > 4 ? UINT64 : UINT32;
      }
      d = static_cast<long double>(static_cast<B>(v));
    }
    type_t type;
    long double d;  // exact for every 64-bit integer and float
  };
};

// The values a field supports.
struct C2FieldSupportedValues {
  enum type_t { EMPTY, RANGE, VALUES, FLAGS };
  type_t type = EMPTY;
  struct {
    C2Value::Primitive min, max, step, num, denom;
  } range;
  std::vector<C2Value::Primitive> values;

  C2FieldSupportedValues() = default;
  static C2FieldSupportedValues Range(C2Value::Primitive min, C2Value::Primitive max,
                                      C2Value::Primitive step, C2Value::Primitive num = 1,
                                      C2Value::Primitive denom = 1) {
    C2FieldSupportedValues v;
    v.type = RANGE;
    v.range = {min, max, step, num, denom};
    return v;
  }
  // Whether `value` is among the supported values.
  bool supports(C2Value::Primitive value) const;
};

// Supported values of one field, as declared to the parameter helper.
struct C2ParamFieldValues {
  C2ParamField paramOrField;
  std::shared_ptr<C2FieldSupportedValues> values;
};

// Builds C2ParamFieldValues for a field of type T: C2F(param, field).any()
template <typename T>
class C2ParamFieldValuesBuilder {
 public:
  explicit C2ParamFieldValuesBuilder(const C2ParamField& field) : field_(field) {}
  C2ParamFieldValues any() const {
    using B = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                          std::type_identity<T>>::type;
    return make(C2FieldSupportedValues::Range(std::numeric_limits<B>::lowest(),
                                              std::numeric_limits<B>::max(), B(0)));
  }
  C2ParamFieldValues inRange(T min, T max, T step = T(1)) const {
    return make(C2FieldSupportedValues::Range(min, max, step, T(1), T(1)));
  }
  C2ParamFieldValues oneOf(const std::vector<T>& values) const {
    C2FieldSupportedValues v;
    v.type = C2FieldSupportedValues::VALUES;
    for (const T& t : values) v.values.push_back(t);
    return make(v);
  }
  operator C2ParamFieldValues() const { return any(); }  // NOLINT

 private:
  C2ParamFieldValues make(const C2FieldSupportedValues& v) const {
    return {field_, std::make_shared<C2FieldSupportedValues>(v)};
  }
  C2ParamField field_;
};

#define C2F(spParam, field)                                                       \
  C2ParamFieldValuesBuilder<C2ElemType<std::remove_reference_t<decltype(spParam->field)>>>( \
      C2ParamField(spParam.get(), &spParam->field))

// A query for the supported values of one field.
struct C2FieldSupportedValuesQuery {
  enum type_t { POSSIBLE, CURRENT };
  C2FieldSupportedValuesQuery(const C2ParamField& field, type_t type)
      : _field(field), _type(type), status(C2_NO_INIT) {}
  static C2FieldSupportedValuesQuery Possible(const C2ParamField& field) {
    return {field, POSSIBLE};
  }
  static C2FieldSupportedValuesQuery Current(const C2ParamField& field) { return {field, CURRENT}; }
  const C2ParamField& field() const { return _field; }
  type_t type() const { return _type; }

  C2ParamField _field;
  type_t _type;
  c2_status_t status;
  C2FieldSupportedValues values;
};

// Description of a supported parameter.
class C2ParamDescriptor {
 public:
  enum attrib_t : uint32_t {
    IS_REQUIRED = 1u << 0,
    IS_PERSISTENT = 1u << 1,
    IS_STRICT = 1u << 2,
    IS_READ_ONLY = 1u << 3,
  };
  C2ParamDescriptor(uint32_t index, uint32_t attrib, std::string name,
                    std::vector<C2Param::Index> dependencies = {})
      : index_(index), attrib_(attrib), name_(std::move(name)), dependencies_(std::move(dependencies)) {}
  C2Param::Index index() const { return index_; }
  uint32_t attrib() const { return attrib_; }
  const std::string& name() const { return name_; }
  const std::vector<C2Param::Index>& dependencies() const { return dependencies_; }

 private:
  C2Param::Index index_;
  uint32_t attrib_;
  std::string name_;
  std::vector<C2Param::Index> dependencies_;
};

// Why a configuration of one parameter failed.
struct C2SettingResult {
  enum Failure : uint32_t {
    READ_ONLY,
    MISMATCH,
    BAD_VALUE,
    BAD_TYPE,
    BAD_PORT,
    BAD_INDEX,
    INFO_CONFLICT,
    CONFLICT,
    UNSUPPORTED,
    INFO_BAD_VALUE,
  };
  Failure failure;
  C2ParamFieldValues field;
  std::vector<C2ParamFieldValues> conflicts;
};
