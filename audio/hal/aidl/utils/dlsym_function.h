#pragma once

#include <android-base/logging.h>
#include <dlfcn.h>

#include <string>

namespace vendor::zorbel::quenlith::audio::hal::utils {

// One entry point of a library loaded at run time: its symbol name and the
// typed pointer, null until `Load` resolved it.
template <typename Result, typename... Args>
class DlsymFunction {
 public:
  using Function = Result (*)(Args...);

  explicit DlsymFunction(std::string symbol) : symbol_(std::move(symbol)) {}

  // Resolves the symbol in `library`; logs a warning when it is missing.
  bool Load(void* library) {
    function_ = reinterpret_cast<Function>(dlsym(library, symbol_.c_str()));
    if (function_ == nullptr) LOG(WARNING) << __func__ << ": Failed to load " << symbol_;
    return function_ != nullptr;
  }

  const std::string& symbol() const { return symbol_; }
  explicit operator bool() const { return function_ != nullptr; }
  Result operator()(Args... args) const { return function_(args...); }

 private:
  std::string symbol_;
  Function function_ = nullptr;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
