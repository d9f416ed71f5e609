// The native methods of com.zorbel.tuvanix.scanner.mevrol.util.ImageUtils,
// bound by name. Every array is reached through Get<Type>ArrayElements and
// handed back with JNI_ABORT (inputs) or 0 (outputs). Sizes from Java are
// checked against the array lengths before any element is touched; a call
// whose arrays cannot hold what its sizes call for does nothing and answers
// its "nothing" value (false, null, 0). A failed element access stops the
// call before any further array is touched. A frame without samples (width
// or height 0) is handled as 0 x 0: its rows or columns hold nothing, and
// walking 2^31 empty rows would keep the caller's thread for seconds.
#define LOG_TAG "velmiraph_image"

#include <jni.h>

#include <android-base/logging.h>

#include <algorithm>
#include <cstdint>

#include "scanner/velmiraph/jni/imageutils/frame_conversion.h"
#include "scanner/velmiraph/jni/imageutils/image_analysis.h"
#include "scanner/velmiraph/jni/imageutils/image_buffer.h"

// The VM finds these functions by their exported name, built from the package, class and method,
// so renaming or moving the Java side means changing this prefix or the name passed in. Inside
// such a function __func__ is that full exported name, which is what the log shows.
#define IMAGE_UTILS_METHOD(type, name) \
  extern "C" JNIEXPORT type JNICALL Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_##name

namespace {

using velmiraph::Nv21FrameBytes;
using velmiraph::Nv21GeometryBytes;

// Element access for one Java array, handed back on destruction with the
// chosen mode. ok() is false when the array is null, shorter than `needed`
// or its elements cannot be had.
template <typename ArrayT, typename ElementT>
class Elements {
 public:
  // A negative `needed` marks an invalid size and is refused before the array is asked for
  // anything. Each early return leaves data_ null, so ok() is false and the destructor has nothing
  // to release.
  Elements(JNIEnv* env, ArrayT array, int64_t needed, jint release_mode)
      : env_(env), array_(array), mode_(release_mode) {
    if (array == nullptr || needed < 0) return;
    length_ = env->GetArrayLength(array);
    // A longer array is accepted; only the first `needed` elements are vouched for.
    if (length_ < needed) return;
    data_ = Get(env, array);
  }
  // Mode 0 copies the elements back and frees them, while JNI_ABORT frees them without copying.
  // Where the VM handed out a copy, results reach Java only at this point, so an output must use
  // 0.
  ~Elements() {
    if (data_ != nullptr) Release(env_, array_, data_, mode_);
  }
  // A copy would release the same elements a second time.
  Elements(const Elements&) = delete;
  Elements& operator=(const Elements&) = delete;

  bool ok() const { return data_ != nullptr; }
  ElementT* get() const { return data_; }
  // The whole array's length, which may exceed `needed`. It is also set when the array was too
  // short, so check ok() first.
  jsize length() const { return length_; }

 private:
  // Overloads on the array type let the template pick the matching JNI call. Get returns null when
  // the VM cannot provide the elements, which ok() then reports.
  static jbyte* Get(JNIEnv* env, jbyteArray a) { return env->GetByteArrayElements(a, nullptr); }
  static jint* Get(JNIEnv* env, jintArray a) { return env->GetIntArrayElements(a, nullptr); }
  static void Release(JNIEnv* env, jbyteArray a, jbyte* p, jint mode) {
    env->ReleaseByteArrayElements(a, p, mode);
  }
  static void Release(JNIEnv* env, jintArray a, jint* p, jint mode) {
    env->ReleaseIntArrayElements(a, p, mode);
  }

  JNIEnv* env_;
  ArrayT array_;
  jint mode_;
  jsize length_ = 0;
  ElementT* data_ = nullptr;
};

using Bytes = Elements<jbyteArray, jbyte>;
using Ints = Elements<jintArray, jint>;

// A size without samples becomes 0 x 0; negative sizes stay as they are.
void NoSamplesAsEmpty(jint* w, jint* h) {
  // Afterwards a non-negative size is either 0 x 0 or has both sides positive: 0 x 480 becomes 0 x
  // 0. A size such as -1 x 0 is left alone so that Plane still rejects it.
  if (*w >= 0 && *h >= 0 && (*w == 0 || *h == 0)) *w = *h = 0;
}

// Sample count of a w x h plane, or -1 for a negative size.
int64_t Plane(jint w, jint h) {
  if (w < 0 || h < 0) return -1;
  // Widened before multiplying: 65536 x 65536 gives 4294967296 here, more than any Java array
  // holds, whereas a 32-bit product would wrap to 0 and pass the length check.
  return static_cast<int64_t>(w) * h;
}

// Bytes the colour conversions require of an NV21 frame, or -1 for a negative size. Plane is asked
// first so that Nv21FrameBytes is not called with a negative side.
int64_t Frame(jint w, jint h) {
  return Plane(w, h) < 0 ? -1 : static_cast<int64_t>(Nv21FrameBytes(w, h));
}

// The same guard for rotation and mirroring, which take their frame size from Nv21GeometryBytes
// instead.
int64_t GeometryFrame(jint w, jint h) {
  return Plane(w, h) < 0 ? -1 : static_cast<int64_t>(Nv21GeometryBytes(w, h));
}

// jbyte is signed, so a sample of 200 would read as -56 without this view as unsigned bytes.
const uint8_t* U8(const Bytes& b) { return reinterpret_cast<const uint8_t*>(b.get()); }
uint8_t* MutableU8(const Bytes& b) { return reinterpret_cast<uint8_t*>(b.get()); }

// Callers pass the sizes after NoSamplesAsEmpty, so a rejected 0 x 480 call is logged as 0x0.
void LogRejected(const char* function, jint w, jint h) {
  LOG(ERROR) << function << ": arrays do not fit " << w << "x" << h << ", ignored";
}

// True when `elements` could be had; otherwise logs `function`'s sizes as
// rejected. Check each array before the next is reached.
template <typename ArrayT, typename ElementT>
bool Fits(const Elements<ArrayT, ElementT>& elements, const char* function, jint w, jint h) {
  if (elements.ok()) return true;
  LogRejected(function, w, h);
  return false;
}

}  // namespace

// A rejected call answers false, the same as a frame that is not blurred; only the log tells them
// apart.
IMAGE_UTILS_METHOD(jboolean, isBlurredNative)(JNIEnv* env, jobject, jbyteArray frame,
                                              jint width, jint height) {
  NoSamplesAsEmpty(&width, &height);
  Bytes luma(env, frame, Plane(width, height), JNI_ABORT);
  if (!Fits(luma, __func__, width, height)) return JNI_FALSE;
  return velmiraph::DetectBlur(U8(luma), width, height) ? JNI_TRUE : JNI_FALSE;
}

// Returns a new array of kStatisticsCount floats, or null when the input is rejected or the array
// cannot be allocated.
IMAGE_UTILS_METHOD(jfloatArray, computeImageStatisticsNative)(JNIEnv* env, jobject, jint width,
                                                              jint height, jbyteArray luma) {
  NoSamplesAsEmpty(&width, &height);
  Bytes plane(env, luma, Plane(width, height), JNI_ABORT);
  if (!Fits(plane, __func__, width, height)) return nullptr;
  float values[velmiraph::kStatisticsCount];
  velmiraph::ComputeImageStatistics(U8(plane), width, height, values);
  // Allocating while `plane` is still held is allowed, because Get<Type>ArrayElements does not
  // open a critical region. A null result leaves an OutOfMemoryError pending for the Java caller.
  jfloatArray result = env->NewFloatArray(velmiraph::kStatisticsCount);
  if (result == nullptr) return nullptr;
  env->SetFloatArrayRegion(result, 0, velmiraph::kStatisticsCount, values);
  return result;
}

// The luma array may be longer than the plane, but the edge array has to match it exactly: a 4 x 3
// image needs 12 bytes.
IMAGE_UTILS_METHOD(void, computeEdgeBitmap)(JNIEnv* env, jobject, jint width, jint height,
                                            jbyteArray luma, jbyteArray edges) {
  NoSamplesAsEmpty(&width, &height);
  const int64_t n = Plane(width, height);
  // The bitmap must be exactly one byte per sample.
  if (n < 0 || n < width || n < height || edges == nullptr || env->GetArrayLength(edges) != n) {
    LogRejected(__func__, width, height);
    return;
  }
  Bytes plane(env, luma, n, JNI_ABORT);
  if (!Fits(plane, __func__, width, height)) return;
  // The length was verified above, so this can fail only when the elements cannot be had; that
  // case returns without logging rejected sizes.
  Bytes out(env, edges, n, 0);
  if (!out.ok()) return;
  velmiraph::ComputeEdgeBitmap(U8(plane), width, height, MutableU8(out));
}

// Returns a new array of kBucketCount ints, or null on rejection or failed allocation.
IMAGE_UTILS_METHOD(jintArray, getBucketDistributionNative)(JNIEnv* env, jobject,
                                                           jbyteArray luma, jint width,
                                                           jint height) {
  NoSamplesAsEmpty(&width, &height);
  Bytes plane(env, luma, Plane(width, height), JNI_ABORT);
  if (!Fits(plane, __func__, width, height)) return nullptr;
  jintArray result = env->NewIntArray(velmiraph::kBucketCount);
  if (result == nullptr) return nullptr;
  // The counts are written straight into the new array's elements. `counts` is destroyed on
  // return, which commits them before Java sees `result`.
  Ints counts(env, result, velmiraph::kBucketCount, 0);
  if (!counts.ok()) return nullptr;
  velmiraph::ComputeBucketDistribution(U8(plane), width, height, counts.get());
  return result;
}

// Fills `reuse` when its length is exactly kSignatureLength and otherwise allocates a new array,
// so the caller must use the returned reference. The luma plane is checked first, so a rejected
// call leaves `reuse` untouched.
IMAGE_UTILS_METHOD(jintArray, computeSignatureNative)(JNIEnv* env, jobject, jbyteArray luma,
                                                      jint width, jint height, jintArray reuse) {
  NoSamplesAsEmpty(&width, &height);
  Bytes plane(env, luma, Plane(width, height), JNI_ABORT);
  if (!Fits(plane, __func__, width, height)) return nullptr;
  jintArray result = reuse;
  if (result == nullptr || env->GetArrayLength(result) != velmiraph::kSignatureLength) {
    result = env->NewIntArray(velmiraph::kSignatureLength);
    if (result == nullptr) return nullptr;
  }
  // Obtained before the signature is computed, so failed element access costs no image work.
  Ints out(env, result, velmiraph::kSignatureLength, 0);
  if (!out.ok()) return nullptr;
  const int32_t* signature = velmiraph::ComputeSignature(U8(plane), width, height);
  std::copy(signature, signature + velmiraph::kSignatureLength, out.get());
  return result;
}

// Compares as many elements as `a` has. An empty or null `a`, or a `b` shorter than `a`, answers 0
// without logging; extra elements in `b` are ignored.
IMAGE_UTILS_METHOD(jint, diffSignatureNative)(JNIEnv* env, jobject, jintArray a, jintArray b) {
  Ints first(env, a, 1, 0);
  if (!first.ok()) return 0;
  Ints second(env, b, first.length(), 0);
  if (!second.ok()) return 0;
  return velmiraph::DiffSignature(first.get(), second.get(), first.length());
}

IMAGE_UTILS_METHOD(void, convertYUV420SPToARGB8888)(JNIEnv* env, jobject, jbyteArray frame,
                                                    jintArray argb, jint width, jint height,
                                                    jboolean half_size) {
  NoSamplesAsEmpty(&width, &height);
  // Each side is halved with rounding down, so a 5 x 3 frame needs 2 x 1 = 2 output pixels. A
  // width of -1 would halve to 0 and look valid here; the Frame check on the full size below
  // rejects it first.
  const int64_t pixels = half_size ? Plane(width / 2, height / 2) : Plane(width, height);
  Bytes in(env, frame, Frame(width, height), JNI_ABORT);
  if (!Fits(in, __func__, width, height)) return;
  Ints out(env, argb, pixels, 0);
  if (!Fits(out, __func__, width, height)) return;
  uint32_t* pixels_out = reinterpret_cast<uint32_t*>(out.get());
  if (half_size) {
    velmiraph::ConvertYUV420SPToARGB8888HalfSize(U8(in), pixels_out, width, height);
  } else {
    // The chroma pointer starts right after the luma plane: for a 4 x 2 frame it is byte 8. Frame
    // has already confirmed that the array holds both parts.
    velmiraph::ConvertYUV420SPToARGB8888(U8(in), U8(in) + Plane(width, height), pixels_out,
                                         width, height);
  }
}

IMAGE_UTILS_METHOD(void, convertYUV420SPToRGB565)(JNIEnv* env, jobject, jbyteArray frame,
                                                  jbyteArray rgb565, jint width, jint height) {
  NoSamplesAsEmpty(&width, &height);
  const int64_t n = Plane(width, height);
  Bytes in(env, frame, Frame(width, height), JNI_ABORT);
  if (!Fits(in, __func__, width, height)) return;
  // RGB565 takes two bytes per pixel, so 4 x 2 needs 16 bytes. The doubling is done in 64 bits,
  // and an invalid size stays -1.
  Bytes out(env, rgb565, n < 0 ? -1 : 2 * n, 0);
  if (!Fits(out, __func__, width, height)) return;
  velmiraph::ConvertYUV420SPToRGB565(U8(in), MutableU8(out), width, height);
}

// The input is counted in pixels, one int each, and the output in NV21 bytes. Input goes first, so
// a bad source leaves `frame` untouched.
IMAGE_UTILS_METHOD(void, convertARGB8888ToYUV420SP)(JNIEnv* env, jobject, jintArray argb,
                                                    jbyteArray frame, jint width, jint height) {
  NoSamplesAsEmpty(&width, &height);
  Ints in(env, argb, Plane(width, height), JNI_ABORT);
  if (!Fits(in, __func__, width, height)) return;
  Bytes out(env, frame, Frame(width, height), 0);
  if (!Fits(out, __func__, width, height)) return;
  velmiraph::ConvertARGB8888ToYUV420SP(reinterpret_cast<const uint32_t*>(in.get()),
                                       MutableU8(out), width, height);
}

// Reverse of convertYUV420SPToRGB565, with the same two sizes checked in swapped roles.
IMAGE_UTILS_METHOD(void, convertRGB565ToYUV420SP)(JNIEnv* env, jobject, jbyteArray rgb565,
                                                  jbyteArray frame, jint width, jint height) {
  NoSamplesAsEmpty(&width, &height);
  const int64_t n = Plane(width, height);
  Bytes in(env, rgb565, n < 0 ? -1 : 2 * n, JNI_ABORT);
  if (!Fits(in, __func__, width, height)) return;
  Bytes out(env, frame, Frame(width, height), 0);
  if (!Fits(out, __func__, width, height)) return;
  velmiraph::ConvertRGB565ToYUV420SP(U8(in), MutableU8(out), width, height);
}

IMAGE_UTILS_METHOD(void, rotateYuvFrame)(JNIEnv* env, jobject, jint rotation, jint width,
                                         jint height, jbyteArray in, jbyteArray out) {
  NoSamplesAsEmpty(&width, &height);
  // Any other angle, 270 included, returns before either array is reached and without a log line,
  // leaving `out` as it was.
  if (rotation != 0 && rotation != 90 && rotation != 180) return;
  Bytes src(env, in, GeometryFrame(width, height), JNI_ABORT);
  if (!Fits(src, __func__, width, height)) return;
  // Rotation keeps the number of samples, so the size computed from the unrotated width and height
  // is used for both arrays.
  Bytes dst(env, out, GeometryFrame(width, height), 0);
  if (!Fits(dst, __func__, width, height)) return;
  velmiraph::RotateYuvFrame(rotation, width, height, U8(src), MutableU8(dst));
}

IMAGE_UTILS_METHOD(void, mirrorX)(JNIEnv* env, jobject, jint width, jint height,
                                  jbyteArray frame) {
  NoSamplesAsEmpty(&width, &height);
  // Mirrored in place: the one array is input and output, hence release mode 0 to keep the result.
  Bytes data(env, frame, GeometryFrame(width, height), 0);
  if (!Fits(data, __func__, width, height)) return;
  velmiraph::MirrorYuvFrameX(width, height, MutableU8(data));
}

// Null arrays and a factor of zero or less return silently; sizes that do not fit are logged.
IMAGE_UTILS_METHOD(void, downsampleImageNative)(JNIEnv* env, jobject, jint width, jint height,
                                                jbyteArray in, jint factor, jbyteArray out) {
  NoSamplesAsEmpty(&width, &height);
  if (in == nullptr || out == nullptr || factor <= 0) return;
  const int64_t n = Plane(width, height);
  if (n < 0) {
    LogRejected(__func__, width, height);
    return;
  }
  // The two guards above mean that DownsampledSize sees only non-negative sides and a positive
  // factor.
  const int ow = velmiraph::DownsampledSize(width, factor);
  const int oh = velmiraph::DownsampledSize(height, factor);
  Bytes src_data(env, in, n, JNI_ABORT);
  if (!Fits(src_data, __func__, width, height)) return;
  // Only the reduced plane has to fit, so `out` may be smaller than `in`.
  Bytes dst_data(env, out, Plane(ow, oh), 0);
  if (!Fits(dst_data, __func__, width, height)) return;
  const velmiraph::ImageBuffer src(MutableU8(src_data), width, height, width, false);
  // Both buffers just point into the held elements, so they must not outlive src_data and
  // dst_data.
  const velmiraph::ImageBuffer dst(MutableU8(dst_data), ow, oh, ow, false);
  velmiraph::DownsampleAveraged(dst, src, factor);
}
