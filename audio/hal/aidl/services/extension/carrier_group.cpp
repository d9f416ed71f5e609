/*
 * Maps a SIM operator code to a small group number by searching three fixed tables in turn. Text
 * is parsed to a number first and then takes the same path.
 */
#include "audio/hal/aidl/services/extension/carrier_group.h"

#include <android-base/parseint.h>

#include <algorithm>
#include <array>
#include <string>

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

namespace {

constexpr std::array kGroup1{310026, 310160, 310200, 310220, 310230, 310240, 310250,
                             310260, 310270, 310490, 310580, 310660, 310800};
constexpr std::array kGroup2{310002, 310120};
constexpr std::array kGroup3{310003, 310004, 310005, 310010, 310012, 310110,
                             310280, 310390, 310480, 310890, 310910};

// The size is a template parameter because the tables differ in length.
template <size_t N>
bool Contains(const std::array<int, N>& codes, int32_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

int32_t CarrierGroup(int32_t operator_code) {
  // No code appears in two tables, so the order of these tests does not affect the result; 310120
  // gives 2.
  if (Contains(kGroup1, operator_code)) return 1;
  if (Contains(kGroup2, operator_code)) return 2;
  if (Contains(kGroup3, operator_code)) return 3;
  return 0;
}

int32_t CarrierGroupOfOperatorText(std::string_view text) {
  int32_t code = 0;
  // The whole text must be one number: "310260,310120" fails to parse and becomes 0, which is in
  // no table.
  if (!android::base::ParseInt(std::string(text), &code)) code = 0;
  return CarrierGroup(code);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
