#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "aidl/audio_internal/to_string.h"

namespace aidl::audio_internal {

// Shared body of the AIDL union types: a tagged std::variant whose
// alternatives follow the enumerators of `TagT` in order. `Derived` names
// itself (kUnionName) and its fields (kTagNames) for toString().
template <typename Derived, typename TagT, typename... Types>
class Union {
 public:
  using Tag = TagT;
  template <Tag _tag>
  using _at = std::variant_alternative_t<static_cast<size_t>(_tag), std::variant<Types...>>;

  template <Tag _tag, typename... _Tp>
  static Derived make(_Tp&&... _args) {
    Derived result;
    result.template set<_tag>(std::forward<_Tp>(_args)...);
    return result;
  }

  Tag getTag() const { return static_cast<Tag>(value_.index()); }
  template <Tag _tag>
  const _at<_tag>& get() const {
    return std::get<static_cast<size_t>(_tag)>(value_);
  }
  template <Tag _tag>
  _at<_tag>& get() {
    return std::get<static_cast<size_t>(_tag)>(value_);
  }
  template <Tag _tag, typename... _Tp>
  void set(_Tp&&... _args) {
    value_.template emplace<static_cast<size_t>(_tag)>(std::forward<_Tp>(_args)...);
  }

  bool operator==(const Union&) const = default;
  auto operator<=>(const Union&) const = default;

  std::string toString() const {
    return std::visit(
        [this](const auto& value) {
          return std::string(Derived::kUnionName) + "{" + Derived::kTagNames[value_.index()] +
                 ": " + ToString(value) + "}";
        },
        value_);
  }

 private:
  std::variant<Types...> value_;
};

}  // namespace aidl::audio_internal
