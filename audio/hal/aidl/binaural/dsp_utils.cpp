// Stateless number crunching for audio blocks: denormal noise, strided vector arithmetic, channel
// interleaving, window and table lookups, and a search over primes. The vector routines split into
// a four-lane loop for unit strides, a scalar tail for the remaining one to three elements, and a
// plain loop for other strides. The lookups clamp their input to the table instead of failing.
// Callers own every buffer; the one shared piece of data is a prime table built at compile time.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/dsp_utils.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/hal/aidl/binaural/lane4.h"
#include "audio/hal/aidl/binaural/sonm_status.h"

namespace sonm {
namespace {

constexpr int kPrimeLimit = 20000;
// Must equal the number of primes below kPrimeLimit. Too large a value leaves zeros at the end of
// the table and too small a value drops the largest primes; either way the static_assert fails.
constexpr int kPrimeCount = 2262;

constexpr std::array<int, kPrimeCount> MakePrimeTable() {
    std::array<bool, kPrimeLimit> composite{};
    std::array<int, kPrimeCount> primes{};
    int count = 0;
    for (int i = 2; i < kPrimeLimit; ++i) {
        // Whatever is still unmarked when the loop reaches it has no smaller divisor, so it is
        // prime.
        if (composite[i]) continue;
        if (count < kPrimeCount) primes[count] = i;
        ++count;
        for (int j = i * 2; j < kPrimeLimit; j += i) composite[j] = true;
    }
    return primes;
}

constexpr std::array<int, kPrimeCount> kPrimes = MakePrimeTable();
static_assert(kPrimes[kPrimeCount - 1] == 19997, "prime table must end at 19997");

// Four-lane loads and stores go through memcpy so any alignment works. An
// output that is the very same array as an input is fine: each group of four
// is read before it is written.
using lanes::Lane4;
using lanes::Load4;
using lanes::Store4;

}  // namespace

void DenormalNoise_FillBuffer(int n, float* buffer) {
    if (buffer == nullptr) return;
    for (int i = 0; i < n; ++i) {
        // With RAND_MAX at 2^31 - 1 the product stays below about 1e-16, and the floor on the next
        // line keeps it at 1e-18 or more. That is inaudible, yet far above the float denormal
        // range.
        float value = static_cast<float>(rand()) * 4.656613e-26f;
        if (value < 1e-18f) value = 1e-18f;
        buffer[i] = (i % 2 == 0) ? -value : value;
    }
}

void DenormalNoise_AddNoiseToBuffer(float* destination, const float* noise, int n) {
    if (destination == nullptr || noise == nullptr) return;
    for (int i = 0; i < n; ++i) destination[i] += noise[i];
}

void eigenDSP_vadd(const float* a, int sa, const float* b, int sb, float* c, int sc, int n) {
    if (sa == 1 && sb == 1 && sc == 1) {
        int i = 0;
        // Four sums are computed before any is stored. An output shifted by one to three elements
        // against an input would therefore give other results than the scalar loop.
        for (; i + 4 <= n; i += 4) Store4(c + i, Load4(a + i) + Load4(b + i));
        for (; i < n; ++i) c[i] = a[i] + b[i];
        return;
    }
    for (int i = 0; i < n; ++i) c[i * sc] = a[i * sa] + b[i * sb];
}

void eigenDSP_vsub(const float* a, int sa, const float* b, int sb, float* c, int sc, int n) {
    if (sa == 1 && sb == 1 && sc == 1) {
        int i = 0;
        // The operands are reversed relative to the argument order: the first array is subtracted
        // from the second.
        for (; i + 4 <= n; i += 4) Store4(c + i, Load4(b + i) - Load4(a + i));
        for (; i < n; ++i) c[i] = b[i] - a[i];
        return;
    }
    for (int i = 0; i < n; ++i) c[i * sc] = b[i * sb] - a[i * sa];
}

void eigenDSP_vmul(const float* a, int sa, const float* b, int sb, float* c, int sc, int n) {
    if (sa == 1 && sb == 1 && sc == 1) {
        int i = 0;
        for (; i + 4 <= n; i += 4) Store4(c + i, Load4(a + i) * Load4(b + i));
        for (; i < n; ++i) c[i] = a[i] * b[i];
        return;
    }
    for (int i = 0; i < n; ++i) c[i * sc] = a[i * sa] * b[i * sb];
}

void eigenDSP_vsmul(const float* a, int sa, const float* scalar, float* c, int sc, int n) {
    if (n <= 0) return;
    // Read after the count check, so an empty call never touches the scalar, and copied before any
    // store, so the scalar may lie inside the output array.
    const float s = *scalar;
    if (sa == 1 && sc == 1) {
        int i = 0;
        for (; i + 4 <= n; i += 4) Store4(c + i, Load4(a + i) * s);
        for (; i < n; ++i) c[i] = a[i] * s;
        return;
    }
    for (int i = 0; i < n; ++i) c[i * sc] = a[i * sa] * s;
}

void eigenDSP_vsma(const float* a, int sa, const float* scalar, const float* b, int sb, float* c,
                   int sc, int n) {
    if (n <= 0) return;
    const float s = *scalar;
    if (sa == 1 && sb == 1 && sc == 1) {
        int i = 0;
        for (; i + 4 <= n; i += 4) Store4(c + i, Load4(a + i) * s + Load4(b + i));
        for (; i < n; ++i) c[i] = a[i] * s + b[i];
        return;
    }
    for (int i = 0; i < n; ++i) c[i * sc] = a[i * sa] * s + b[i * sb];
}

void eigenDSP_dotpr(const float* a, int sa, const float* b, int sb, float* result, int n) {
    // An empty input leaves *result as it was; it is not set to zero.
    if (n <= 0) return;
    // Four partial sums, as a four-lane SIMD loop would keep them.
    float acc[4] = {0.f, 0.f, 0.f, 0.f};
    int i = 0;
    // With n = 6, elements 0 to 3 go into the four partial sums and elements 4 and 5 are added to
    // the total afterwards. Changing this grouping changes the float rounding.
    for (; i + 4 <= n; i += 4) {
        for (int k = 0; k < 4; ++k) acc[k] += a[(i + k) * sa] * b[(i + k) * sb];
    }
    float sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    for (; i < n; ++i) sum += a[i * sa] * b[i * sb];
    *result = sum;
}

void eigenDSP_sve(const float* a, int sa, float* result, int n) {
    if (n <= 0) return;
    float acc[4] = {0.f, 0.f, 0.f, 0.f};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int k = 0; k < 4; ++k) acc[k] += a[(i + k) * sa];
    }
    float sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    for (; i < n; ++i) sum += a[i * sa];
    *result = sum;
}

void eigenDSP_vramp(const float* start, const float* step, float* c, int sc, int n) {
    if (n <= 0) return;
    const float s0 = *start;
    const float ds = *step;
    if (sc == 1) {
        Lane4 index = {0.f, 1.f, 2.f, 3.f};
        const Lane4 four = {4.f, 4.f, 4.f, 4.f};
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            // Each value is computed from its index instead of adding the step repeatedly, so
            // rounding errors do not build up. Start 1, step 0.5 and n = 5 give 1, 1.5, 2, 2.5
            // here and 3 from the tail loop.
            Store4(c + i, s0 + index * ds);
            index += four;
        }
        for (; i < n; ++i) c[i] = s0 + static_cast<float>(i) * ds;
        return;
    }
    for (int i = 0; i < n; ++i) c[i * sc] = s0 + static_cast<float>(i) * ds;
}

int interleave(const float* const* channels, int channelCount, int frames, float* interleaved) {
    if (frames <= 0 || channelCount <= 0 || channels == nullptr || interleaved == nullptr) {
        return kSonmInvalidArgument;
    }
    // Every channel pointer is checked before the first write, so a failure leaves the output
    // untouched.
    for (int ch = 0; ch < channelCount; ++ch) {
        if (channels[ch] == nullptr) return kSonmFailure;
    }
    for (int ch = 0; ch < channelCount; ++ch) {
        const float* in = channels[ch];
        // With two channels, frame 3 of channel 1 lands at index 3 * 2 + 1 = 7.
        for (int f = 0; f < frames; ++f) interleaved[f * channelCount + ch] = in[f];
    }
    return kSonmSuccess;
}

int deinterleave(const float* interleaved, int channelCount, int frames, float* const* channels) {
    if (frames <= 0 || channelCount <= 0 || channels == nullptr || interleaved == nullptr) {
        return kSonmInvalidArgument;
    }
    for (int ch = 0; ch < channelCount; ++ch) {
        if (channels[ch] == nullptr) return kSonmFailure;
    }
    // One channel is finished before the next starts, so an output that overlaps the interleaved
    // input would destroy samples still to be read.
    for (int ch = 0; ch < channelCount; ++ch) {
        float* out = channels[ch];
        for (int f = 0; f < frames; ++f) out[f] = interleaved[f * channelCount + ch];
    }
    return kSonmSuccess;
}

void dsp_createHannWindow(int n, float* output) {
    if (n <= 0 || output == nullptr) return;
    if (n == 1) {
        // The formula divides by n - 1; a one-point window is its peak.
        output[0] = 1.0f;
        return;
    }
    for (int i = 0; i < n; ++i) {
        // Dividing by n - 1 makes the window symmetric with both ends at zero: n = 5 gives 0, 0.5,
        // 1, 0.5, 0.
        output[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (n - 1)));
    }
}

float dsp_bilinearInterpolation(const float* const* table, int rows, int columns, float x, float y) {
    if (table == nullptr || rows <= 0 || columns <= 0) return 0.0f;
    // Written as a negated comparison so that NaN also becomes 0.
    if (!(x > 0.0f)) x = 0.0f;
    if (!(y > 0.0f)) y = 0.0f;
    int row = static_cast<int>(x);
    int column = static_cast<int>(y);
    if (row > rows - 1) row = rows - 1;
    if (column > columns - 1) column = columns - 1;
    const float fx = x - static_cast<float>(row);
    const float fy = y - static_cast<float>(column);
    auto rowValue = [&](int r) {
        const float* values = table[r];
        // At the last column there is no right neighbour, so the edge value is used and fy is
        // ignored.
        if (column >= columns - 1) return values[columns - 1];
        return values[column] + fy * (values[column + 1] - values[column]);
    };
    const float v0 = rowValue(row);
    // Past the last row the result stays at the edge. For x = 1.25 the code goes a quarter of the
    // way from row 1 to row 2.
    if (row >= rows - 1) return v0;
    const float v1 = rowValue(row + 1);
    return v0 + fx * (v1 - v0);
}

void dsp_findSurroundingPairBinarySearchFloat(const float* grid, int count, int low, int high,
                                              float x, int* below, int* above) {
    if (grid == nullptr || below == nullptr || above == nullptr || count <= 0) return;
    if (low < 0) low = 0;
    if (high > count - 1) high = count - 1;
    if (low > high) low = high;
    // At or below the range, or NaN: both indices are the lower end. Equal indices tell the caller
    // that there is nothing to interpolate.
    if (!(x > grid[low])) {
        *below = *above = low;
        return;
    }
    if (!(x < grid[high])) {
        *below = *above = high;
        return;
    }
    // grid[low] < x < grid[high].
    while (high - low > 1) {
        // For grid {0, 10, 20, 30} and x = 14, mid = 1 raises low to 1, mid = 2 lowers high to 2,
        // and the result is the pair 1, 2.
        const int mid = low + (high - low) / 2;
        if (grid[mid] == x) {
            *below = *above = mid;
            return;
        }
        if (grid[mid] < x) {
            low = mid;
        } else {
            high = mid;
        }
    }
    *below = low;
    *above = high;
}

float dsp_linearToDecibels(float x) {
    if (x > 0.0f) return 20.0f * std::log10(x);
    return -100.0f;
}

int dsp_findNearestPrimeNumber(float x) {
    if (!(x > 2.0f)) return 2;  // also catches NaN
    if (x >= 19997.0f) return 19997;
    int low = 0;
    int high = kPrimeCount - 1;
    // Keeps kPrimes[low] <= x < kPrimes[high]; the two early returns above make this true at the
    // start.
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        if (static_cast<float>(kPrimes[mid]) <= x) {
            low = mid;
        } else {
            high = mid;
        }
    }
    const float below = x - static_cast<float>(kPrimes[low]);
    const float above = static_cast<float>(kPrimes[high]) - x;
    // The strict comparison sends ties down: 26 is 3 away from both 23 and 29 and yields 23.
    return above < below ? kPrimes[high] : kPrimes[low];
}

}  // namespace sonm
