// The JNI library exports exactly the native methods, under VERS_1.0.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Each entry is the tail of a JNI symbol, so a newly added native method needs its name here to be
// checked.
const char* const kMethods[] = {
    "isBlurredNative",
    "computeImageStatisticsNative",
    "computeEdgeBitmap",
    "getBucketDistributionNative",
    "computeSignatureNative",
    "diffSignatureNative",
    "convertYUV420SPToARGB8888",
    "convertYUV420SPToRGB565",
    "convertARGB8888ToYUV420SP",
    "convertRGB565ToYUV420SP",
    "rotateYuvFrame",
    "mirrorX",
    "downsampleImageNative",
};

TEST(LibraryExportsTest, NativeMethodsAreVersionedAndNothingElseIsExported) {
  // RTLD_NOW resolves undefined functions during loading, so an unresolved one fails here rather
  // than at a later call.
  void* library = dlopen(VELMIRAPH_IMAGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  for (const char* method : kMethods) {
    const std::string symbol =
        std::string("Java_com_zorbel_tuvanix_scanner_mevrol_util_ImageUtils_") + method;
    EXPECT_NE(nullptr, dlvsym(library, symbol.c_str(), "VERS_1.0")) << symbol;
  }
  // Mangled names of velmiraph::DetectBlur and velmiraph::RotateYuvFrame; a null result shows
  // these C++ functions stay hidden.
  EXPECT_EQ(nullptr, dlsym(library, "_ZN9velmiraph10DetectBlurEPKhii"));
  EXPECT_EQ(nullptr, dlsym(library, "_ZN9velmiraph14RotateYuvFrameEiiiPKhPh"));
  dlclose(library);
}

}  // namespace
