// The image library's native methods called as Java would, with any sizes and
// arrays of any length, through a small JNIEnv whose arrays are exactly as
// long as they claim (AddressSanitizer sees every access past their end). A
// call whose arrays do not fit its sizes must leave the outputs untouched.

#include <fuzzer/FuzzedDataProvider.h>
#include <jni.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Each input makes one call: it yields a method number, a width, a height and arrays whose lengths
// are drawn around what those dimensions need. The handles given to the library are FakeArray
// pointers cast to JNI types, and the function table from MakeEnv casts them back to reach length
// and storage. The entry point owns every array of a run through `arrays`, which has to be set
// before the first one is created. It copies the byte output before the call so that it can
// compare afterwards.
#define METHOD(type, name) \
  extern "C" type Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_##name
// C linkage leaves parameter types out of the symbol, so a prototype that differs from the
// library's definition still links and the call is undefined behaviour.
METHOD(jboolean, isBlurredNative)(JNIEnv*, jobject, jbyteArray, jint, jint);
METHOD(jfloatArray, computeImageStatisticsNative)(JNIEnv*, jobject, jint, jint, jbyteArray);
METHOD(void, computeEdgeBitmap)(JNIEnv*, jobject, jint, jint, jbyteArray, jbyteArray);
METHOD(jintArray, getBucketDistributionNative)(JNIEnv*, jobject, jbyteArray, jint, jint);
METHOD(jintArray, computeSignatureNative)(JNIEnv*, jobject, jbyteArray, jint, jint, jintArray);
METHOD(jint, diffSignatureNative)(JNIEnv*, jobject, jintArray, jintArray);
METHOD(void, convertYUV420SPToARGB8888)(JNIEnv*, jobject, jbyteArray, jintArray, jint, jint,
                                        jboolean);
METHOD(void, convertYUV420SPToRGB565)(JNIEnv*, jobject, jbyteArray, jbyteArray, jint, jint);
METHOD(void, convertARGB8888ToYUV420SP)(JNIEnv*, jobject, jintArray, jbyteArray, jint, jint);
METHOD(void, convertRGB565ToYUV420SP)(JNIEnv*, jobject, jbyteArray, jbyteArray, jint, jint);
METHOD(void, rotateYuvFrame)(JNIEnv*, jobject, jint, jint, jint, jbyteArray, jbyteArray);
METHOD(void, mirrorX)(JNIEnv*, jobject, jint, jint, jbyteArray);
METHOD(void, downsampleImageNative)(JNIEnv*, jobject, jint, jint, jbyteArray, jint, jbyteArray);
#undef METHOD

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A Java array: `length` elements of `element` bytes in one exact allocation.
struct FakeArray {
  // make_unique zeroes the storage, so bytes the input does not fill read as 0. `n` must not be
  // negative: the product is computed in size_t and would be huge.
  FakeArray(jsize n, size_t element_size)
      : length(n), element(element_size), data(std::make_unique<uint8_t[]>(n * element_size)) {}
  jsize length;
  size_t element;
  std::unique_ptr<uint8_t[]> data;
};

// Valid only during a run, since it points at a local of the entry point; each run sets it again.
std::vector<std::unique_ptr<FakeArray>>* arrays;

// Works only on handles made by NewArray. Null stays null, so asking for the length of a null
// array crashes.
FakeArray* From(jarray array) { return reinterpret_cast<FakeArray*>(array); }

template <typename T>
T NewArray(jsize length, size_t element) {
  // Growth of the vector moves the unique_ptrs, not the FakeArrays, so handles already given out
  // stay valid.
  arrays->push_back(std::make_unique<FakeArray>(length, element));
  return reinterpret_cast<T>(arrays->back().get());
}

JNIEnv* MakeEnv() {
  static JNINativeInterface_ functions = [] {
    JNINativeInterface_ f;
    std::memset(&f, 0, sizeof(f));  // any other call crashes: the library must not make it
    f.GetArrayLength = [](JNIEnv*, jarray a) { return From(a)->length; };
    // Hands out the storage itself, not a copy, so writes show at once, whatever mode the release
    // uses.
    f.GetByteArrayElements = [](JNIEnv*, jbyteArray a, jboolean*) {
      return reinterpret_cast<jbyte*>(From(a)->data.get());
    };
    f.GetIntArrayElements = [](JNIEnv*, jintArray a, jboolean*) {
      return reinterpret_cast<jint*>(From(a)->data.get());
    };
    // The pointer must be the one obtained from this same array. The mode is ignored because there
    // is nothing to copy back.
    f.ReleaseByteArrayElements = [](JNIEnv*, jbyteArray a, jbyte* p, jint) {
      Check(reinterpret_cast<uint8_t*>(p) == From(a)->data.get());
    };
    f.ReleaseIntArrayElements = [](JNIEnv*, jintArray a, jint* p, jint) {
      Check(reinterpret_cast<uint8_t*>(p) == From(a)->data.get());
    };
    f.NewIntArray = [](JNIEnv*, jsize n) { return NewArray<jintArray>(n, sizeof(jint)); };
    f.NewFloatArray = [](JNIEnv*, jsize n) { return NewArray<jfloatArray>(n, sizeof(jfloat)); };
    f.SetFloatArrayRegion = [](JNIEnv*, jfloatArray a, jsize start, jsize n, const jfloat* v) {
      // Start 2 with 3 values on an array of 4 gives 5 > 4 and aborts.
      Check(start >= 0 && n >= 0 && start + n <= From(a)->length);
      std::memcpy(From(a)->data.get() + start * sizeof(jfloat), v, n * sizeof(jfloat));
    };
    return f;
  }();
  static JNIEnv env{&functions};
  return &env;
}

// Sizes mostly small, sometimes extreme.
jint Size(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0: return input.ConsumeIntegral<jint>();
    case 1: return INT_MAX - input.ConsumeIntegralInRange(0, 2);
    // Gives -2 to 0, so this case also yields empty images.
    case 2: return -input.ConsumeIntegralInRange(0, 2);
    default: return input.ConsumeIntegralInRange(0, 48);
  }
}

// An array near `needed` elements long (or null), filled from the input.
template <typename T>
T Array(FuzzedDataProvider& input, int64_t needed, size_t element) {
  int64_t length = 0;
  switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0: return nullptr;
    case 1: length = input.ConsumeIntegralInRange(0, 64); break;
    // Three draws in five land here: for `needed` 6 the length is 4 to 8, just short, exact or
    // just over.
    default: length = needed + input.ConsumeIntegralInRange(-2, 2); break;
  }
  // Catches both a small `needed` that went below zero and sizes too big to allocate on each run,
  // so extreme dimensions come with short arrays.
  if (length < 0 || length > (1 << 16)) length = input.ConsumeIntegralInRange(0, 64);
  T array = NewArray<T>(static_cast<jsize>(length), element);
  const std::vector<uint8_t> fill = input.ConsumeBytes<uint8_t>(length * element);
  // ConsumeBytes returns fewer bytes than asked once the input runs out; the tail then stays zero.
  if (!fill.empty()) std::memcpy(From(array)->data.get(), fill.data(), fill.size());
  return array;
}

// Each side is cut to 2^20 before multiplying, so the product is at most 2^40 and fits int64_t;
// the result is capped at 2^20.
int64_t Clamp(int64_t w, int64_t h) {
  return w < 0 || h < 0 ? 0 : std::min<int64_t>(std::min<int64_t>(w, 1 << 20) * std::min<int64_t>(h, 1 << 20), 1 << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::unique_ptr<FakeArray>> owned;
  arrays = &owned;
  FuzzedDataProvider input(data, size);
  JNIEnv* env = MakeEnv();
  // The order of the draws decides how a saved input decodes, so moving or adding one changes what
  // existing corpus entries exercise.
  const int method = input.ConsumeIntegralInRange(0, 12);
  const jint w = Size(input);
  const jint h = Size(input);
  const int64_t plane = Clamp(w, h);
  // A full plane plus two chroma bytes per 2x2 block, odd sides rounded up: 5x3 gives 15 + 2 * (3
  // * 2) = 27. Widening first keeps INT_MAX + 1 from overflowing.
  const int64_t frame = plane + 2 * Clamp((int64_t{w} + 1) / 2, (int64_t{h} + 1) / 2);
  // RGB565 takes two bytes per pixel; it is the input of method 8 and the output of method 7, so
  // these numbers must follow the switch below.
  jbyteArray bytes = Array<jbyteArray>(input, method == 8 ? 2 * plane : frame, 1);
  jintArray ints = Array<jintArray>(input, plane, sizeof(jint));
  jbyteArray out = Array<jbyteArray>(input, method == 7 ? 2 * plane : frame, 1);
  const std::vector<uint8_t> before =
      out == nullptr ? std::vector<uint8_t>()
                     : std::vector<uint8_t>(From(out)->data.get(),
                                            From(out)->data.get() + From(out)->length);
  switch (method) {
    case 0: Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_isBlurredNative(env, nullptr, bytes, w, h); break;
    case 1: Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_computeImageStatisticsNative(env, nullptr, w, h, bytes); break;
    case 2: Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_computeEdgeBitmap(env, nullptr, w, h, bytes, out); break;
    case 3: Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_getBucketDistributionNative(env, nullptr, bytes, w, h); break;
    case 4: Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_computeSignatureNative(env, nullptr, bytes, w, h, ints); break;
    // The second signature is drawn here, so only this method spends input on it.
    case 5: Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_diffSignatureNative(env, nullptr, ints, Array<jintArray>(input, 64, sizeof(jint))); break;
    case 6: Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_convertYUV420SPToARGB8888(env, nullptr, bytes, ints, w, h, input.ConsumeBool()); break;
    case 7: Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_convertYUV420SPToRGB565(env, nullptr, bytes, out, w, h); break;
    case 8: Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_convertRGB565ToYUV420SP(env, nullptr, bytes, out, w, h); break;
    case 9: Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_convertARGB8888ToYUV420SP(env, nullptr, ints, out, w, h); break;
    case 10: Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_rotateYuvFrame(env, nullptr, input.PickValueInArray({0, 90, 180, 270, -90}), w, h, bytes, out); break;
    // Mirrors in place, so it gets `out`, the array that was copied beforehand.
    case 11: Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_mirrorX(env, nullptr, w, h, out); break;
    // The factor runs from -1 to 9, so zero and a negative value are tried too.
    case 12: Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_downsampleImageNative(env, nullptr, w, h, bytes, input.ConsumeIntegralInRange(-1, 9), out); break;
  }
  // Negative sizes are refused before anything is written.
  if ((w < 0 || h < 0) && !before.empty()) {
    // A non-empty copy also proves that `out` is not null, so From(out) can be dereferenced.
    Check(std::memcmp(before.data(), From(out)->data.get(), before.size()) == 0);
  }
  return 0;
}
