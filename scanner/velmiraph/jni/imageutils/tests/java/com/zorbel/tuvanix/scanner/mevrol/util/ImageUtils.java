package com.zorbel.tuvanix.scanner.mevrol.util;

import java.util.Arrays;

/**
 * The document scanner's native image methods, exercised end to end: the
 * library is loaded by name and every method is called on small frames.
 * Run with -Xcheck:jni; any failed check ends the program with status 1.
 */
public final class ImageUtils {
  static {
    System.loadLibrary("velmiraph_image");
  }

  private ImageUtils() {}

  static native boolean isBlurredNative(byte[] frame, int width, int height);
  static native float[] computeImageStatisticsNative(int width, int height, byte[] luma);
  static native void computeEdgeBitmap(int width, int height, byte[] luma, byte[] edges);
  static native int[] getBucketDistributionNative(byte[] luma, int width, int height);
  static native int[] computeSignatureNative(byte[] luma, int width, int height, int[] reuse);
  static native int diffSignatureNative(int[] a, int[] b);
  static native void convertYUV420SPToARGB8888(
      byte[] frame, int[] argb, int width, int height, boolean halfSize);
  static native void convertYUV420SPToRGB565(byte[] frame, byte[] rgb565, int width, int height);
  static native void convertARGB8888ToYUV420SP(int[] argb, byte[] frame, int width, int height);
  static native void convertRGB565ToYUV420SP(byte[] rgb565, byte[] frame, int width, int height);
  static native void rotateYuvFrame(int rotation, int width, int height, byte[] in, byte[] out);
  static native void mirrorX(int width, int height, byte[] frame);
  static native void downsampleImageNative(
      int width, int height, byte[] in, int factor, byte[] out);

  private static int failures = 0;

  private static void check(boolean ok, String what) {
    if (!ok) {
      failures++;
      System.out.println("FAILED: " + what);
    }
  }

  private static byte[] flat(int n, int value) {
    byte[] b = new byte[n];
    Arrays.fill(b, (byte) value);
    return b;
  }

  private static byte[] nv21(int w, int h, int y, int v, int u) {
    byte[] f = flat(w * h * 3 / 2, y);
    for (int k = w * h; k < f.length; k += 2) {
      f[k] = (byte) v;
      f[k + 1] = (byte) u;
    }
    return f;
  }

  private static void analysis() {
    byte[] grey = flat(640 * 480 * 3 / 2, 100);
    check(isBlurredNative(grey, 640, 480), "a flat frame is blurred");
    check(!isBlurredNative(flat(640 * 480, 100), 640, 481), "a short frame is refused");
    check(!isBlurredNative(null, 640, 480), "a null frame is refused");

    byte[] luma = {10, 20, 30, 40};
    float[] s = computeImageStatisticsNative(1, 4, luma);
    check(s != null && s.length == 8, "statistics have eight values");
    check(s[0] == 10f && s[1] == 25f && s[2] == 40f, "luminance min, mean, max");
    check(s[4] == 255f && Float.isNaN(s[5]) && s[6] == 0f, "no gradient on one column");
    check(computeImageStatisticsNative(3, 4, luma) == null, "short plane gives null");
    check(computeImageStatisticsNative(-1, 4, luma) == null, "negative width gives null");
    // No samples: answered as 0 x 0, without walking 2^31 empty rows.
    check(Arrays.equals(computeImageStatisticsNative(0, Integer.MAX_VALUE, new byte[0]),
        computeImageStatisticsNative(0, 0, new byte[0])), "0 x 2^31 is 0 x 0");
    check(Arrays.equals(getBucketDistributionNative(new byte[0], Integer.MAX_VALUE, 0),
        getBucketDistributionNative(new byte[0], 0, 0)), "2^31 x 0 buckets are 0 x 0");
    byte[] none = new byte[0];
    downsampleImageNative(0, Integer.MAX_VALUE, none, 1, none);
    mirrorX(Integer.MAX_VALUE, 0, none);

    byte[] plane = flat(20 * 10, 50);
    for (int y = 0; y < 10; y++) {
      for (int x = 10; x < 20; x++) plane[y * 20 + x] = (byte) 200;
    }
    byte[] edges = flat(200, 7);
    computeEdgeBitmap(20, 10, plane, edges);
    check(edges[0] == 7 && edges[19] == 7 && edges[199] == 7, "edge border kept");
    check((edges[5 * 20 + 10] & 0xFF) == 255 && edges[5 * 20 + 5] == 0, "edge stretched");
    byte[] shortEdges = flat(199, 7);
    computeEdgeBitmap(20, 10, plane, shortEdges);
    check(Arrays.equals(shortEdges, flat(199, 7)), "short edges untouched");
    byte[] untouched = flat(200, 7);
    computeEdgeBitmap(20, 10, new byte[100], untouched);
    check(Arrays.equals(untouched, flat(200, 7)), "short plane leaves edges untouched");

    byte[] level3 = flat(100 * 80, 3 << 4);
    byte[] level5 = flat(100 * 80, 5 << 4);
    int[] buckets = getBucketDistributionNative(level3, 100, 80);
    check(buckets.length == 16 && buckets[3] == 8000 && buckets[0] == 0, "buckets");
    check(getBucketDistributionNative(level3, 100, 81) == null, "buckets of short plane");

    int[] reuse = new int[33];
    int[] a = computeSignatureNative(level3, 100, 80, reuse);
    check(a == reuse, "signature reuses an int[33]");
    check(a[19] == 98 * 78 && a[32] == 98 * 78 && a[3] == 0, "signature of one level");
    int[] b = computeSignatureNative(level5, 100, 80, new int[16]);
    check(b.length == 33 && b[21] == 98 * 78, "signature into a new int[33]");
    check(computeSignatureNative(level5, 100, 80, null).length == 33, "signature with null");
    check(computeSignatureNative(level5, 100, 90, reuse) == null, "signature of short plane");
    check(diffSignatureNative(a, a.clone()) == 0, "identical signatures");
    check(diffSignatureNative(a, b) == 100, "level 3 against level 5");
    check(diffSignatureNative(new int[] {4, 0}, new int[] {1, 1}) == 0, "last entry 0");
    check(diffSignatureNative(a, new int[5]) == 0, "shorter second signature");
    check(diffSignatureNative(new int[0], new int[0]) == 0, "empty signature");
    check(diffSignatureNative(null, a) == 0, "null signature");
  }

  private static void conversion() {
    int[] argb = new int[4];
    convertYUV420SPToARGB8888(nv21(2, 2, 16, 128, 128), argb, 2, 2, false);
    check(argb[0] == 0xFF000000 && argb[3] == 0xFF000000, "black");
    convertYUV420SPToARGB8888(nv21(2, 2, 235, 128, 128), argb, 2, 2, false);
    check(argb[1] == 0xFFFEFEFE, "white at 235");
    int[] half = new int[1];
    convertYUV420SPToARGB8888(nv21(2, 2, 255, 128, 128), half, 2, 2, true);
    check(half[0] == 0xFFFFFFFF, "half size of white");
    int[] untouched = {1, 2, 3};
    convertYUV420SPToARGB8888(nv21(2, 2, 255, 128, 128), untouched, 2, 2, false);
    check(Arrays.equals(untouched, new int[] {1, 2, 3}), "short ARGB untouched");

    byte[] rgb565 = new byte[8];
    convertYUV420SPToRGB565(nv21(2, 2, 235, 128, 128), rgb565, 2, 2);
    check(rgb565[0] == (byte) 0xFF && rgb565[1] == (byte) 0xFF, "RGB565 white");

    byte[] frame = new byte[6];
    convertARGB8888ToYUV420SP(new int[] {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000},
        frame, 2, 2);
    check(Arrays.equals(frame, new byte[] {82, 82, 82, 82, (byte) 240, 88}), "red to NV21");
    byte[] blue = {(byte) 0x1F, 0, (byte) 0x1F, 0, (byte) 0x1F, 0, (byte) 0x1F, 0};
    convertRGB565ToYUV420SP(blue, frame, 2, 2);
    check(Arrays.equals(frame, new byte[] {41, 41, 41, 41, 108, (byte) 240}), "blue to NV21");
    byte[] small = flat(5, 9);
    convertRGB565ToYUV420SP(blue, small, 2, 2);
    check(Arrays.equals(small, flat(5, 9)), "short frame untouched");

    byte[] in = {0, 1, 2, 3, 4, 5, 6, 7, 100, 101, 110, 111};
    byte[] out = new byte[12];
    rotateYuvFrame(90, 4, 2, in, out);
    check(Arrays.equals(out, new byte[] {4, 0, 5, 1, 6, 2, 7, 3, 100, 101, 110, 111}),
        "rotate 4x2 by 90");
    byte[] kept = flat(12, 1);
    rotateYuvFrame(270, 4, 2, in, kept);
    check(Arrays.equals(kept, flat(12, 1)), "270 leaves the output");
    rotateYuvFrame(180, 4, 2, in, out);
    byte[] back = new byte[12];
    rotateYuvFrame(180, 4, 2, out, back);
    check(Arrays.equals(back, in), "180 twice");

    byte[] m = in.clone();
    mirrorX(4, 2, m);
    check(Arrays.equals(m, new byte[] {3, 2, 1, 0, 7, 6, 5, 4, 110, 111, 100, 101}), "mirror");
    mirrorX(4, 4, m);
    check(Arrays.equals(m, new byte[] {3, 2, 1, 0, 7, 6, 5, 4, 110, 111, 100, 101}),
        "mirror of a short frame does nothing");

    byte[] plane = {0, 1, 10, 20, 2, 4, 30, 41, 9, 9, (byte) 255, (byte) 255, 9, 8,
        (byte) 255, (byte) 254};
    byte[] quarter = new byte[4];
    downsampleImageNative(4, 4, plane, 2, quarter);
    check(Arrays.equals(quarter, new byte[] {1, 25, 8, (byte) 254}), "downsample by 2");
    byte[] zero = flat(16, 3);
    downsampleImageNative(4, 4, plane, 0, zero);
    check(Arrays.equals(zero, flat(16, 3)), "factor 0 leaves out");
    downsampleImageNative(4, 4, plane, 2, null);
    byte[] tooSmall = flat(3, 3);
    downsampleImageNative(4, 4, plane, 2, tooSmall);
    check(Arrays.equals(tooSmall, flat(3, 3)), "short output untouched");
  }

  // 65536 x 65537 wraps to 65536 samples in 32 bits: arrays of that length
  // must still be refused, never read or written past.
  private static void wrappingSizes() {
    int w = 65536;
    int h = 65537;
    byte[] plane = flat(65536, 100);
    check(!isBlurredNative(plane, w, h), "wrapped size: blur refused");
    check(computeImageStatisticsNative(w, h, plane) == null, "wrapped size: no statistics");
    byte[] edges = flat(65536, 7);
    computeEdgeBitmap(w, h, plane, edges);
    check(Arrays.equals(edges, flat(65536, 7)), "wrapped size: edges untouched");
    check(getBucketDistributionNative(plane, w, h) == null, "wrapped size: no buckets");
    check(computeSignatureNative(plane, w, h, null) == null, "wrapped size: no signature");
    int[] argb = new int[65536];
    convertYUV420SPToARGB8888(flat(98304, 16), argb, w, h, false);
    check(argb[0] == 0 && argb[65535] == 0, "wrapped size: ARGB untouched");
    byte[] out = flat(98304, 5);
    rotateYuvFrame(90, w, h, flat(98304, 9), out);
    check(Arrays.equals(out, flat(98304, 5)), "wrapped size: rotation refused");
    mirrorX(w, h, out);
    check(Arrays.equals(out, flat(98304, 5)), "wrapped size: mirror refused");
    byte[] small = flat(16384, 3);
    downsampleImageNative(w, h, plane, 2, small);
    check(Arrays.equals(small, flat(16384, 3)), "wrapped size: downsampling refused");
  }

  public static void main(String[] args) {
    analysis();
    conversion();
    wrappingSizes();
    if (failures != 0) {
      System.out.println(failures + " checks failed");
      System.exit(1);
    }
    System.out.println("ImageUtils: all native methods answered as expected");
  }
}
