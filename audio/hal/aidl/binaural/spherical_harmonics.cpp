// Evaluates real spherical harmonics for one direction as the product of a normalisation weight, a
// Legendre value and a cosine or sine of the azimuth multiple. The weights for both flag settings
// are computed once, on first use, and later calls only run recurrences on stack arrays. Sums stay
// in double and are rounded to float on output.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/spherical_harmonics.h"

#include <cmath>

namespace sonm {
namespace sh {
namespace {

constexpr int kNormCount = (kMaxOrder + 1) * (kMaxOrder + 2) / 2;

struct NormTables {
    float plain[kNormCount];
    float flagged[kNormCount];
    NormTables() {
        NormalizationWeights(false, kMaxOrder, plain);
        NormalizationWeights(true, kMaxOrder, flagged);
    }
};

const NormTables& Tables() {
    // Built by the first caller; C++ makes this initialisation thread-safe.
    static const NormTables tables;
    return tables;
}

int ClampOrder(int order) {
    return order < 0 ? 0 : (order > kMaxOrder ? kMaxOrder : order);
}

}  // namespace

void NormalizationWeights(bool flag, int order, float* out) {
    order = ClampOrder(order);
    for (int l = 0; l <= order; ++l) {
        const double k = flag ? 1.0 / (2.0 * M_PI) : (2.0 * l + 1.0) / (4.0 * M_PI);
        for (int m = 0; m <= l; ++m) {
            double ratio = 1.0;  // (l - m)! / (l + m)!
            // Dividing by the factors the two factorials don't share avoids large numbers: l = 2,
            // m = 1 divides by 2 and 3, giving 1/6. For m = 0 the loop is empty.
            for (int i = l - m + 1; i <= l + m; ++i) ratio /= i;
            out[NormalizationIndex(l, m)] = static_cast<float>(std::sqrt(k * ratio));
        }
    }
}

void generateSphericalHarmonics(float azimuth, float elevation, int order, float* out, bool flag) {
    order = ClampOrder(order);
    // A weight's index does not depend on the order, so the full table also serves lower orders.
    const float* norm = flag ? Tables().flagged : Tables().plain;
    const double x = std::sin(static_cast<double>(elevation));
    const double c = std::cos(static_cast<double>(elevation));  // sqrt(1 - x^2), >= 0
    const double cphi = std::cos(static_cast<double>(azimuth));
    const double sphi = std::sin(static_cast<double>(azimuth));

    // cos(m phi), sin(m phi) by the Chebyshev recurrence.
    double cosm[kMaxOrder + 1];
    double sinm[kMaxOrder + 1];
    cosm[0] = 1.0;
    sinm[0] = 0.0;
    if (order >= 1) {
        cosm[1] = cphi;
        sinm[1] = sphi;
    }
    for (int m = 2; m <= order; ++m) {
        cosm[m] = 2.0 * cphi * cosm[m - 1] - cosm[m - 2];
        sinm[m] = 2.0 * cphi * sinm[m - 1] - sinm[m - 2];
    }

    // Associated Legendre functions P(l, m)(x), no Condon-Shortley phase.
    double p[kMaxOrder + 1][kMaxOrder + 1] = {};
    double pmm = 1.0;
    for (int m = 0; m <= order; ++m) {
        // Builds the diagonal step by step: m = 2 gives 1 * 3 * c^2.
        if (m > 0) pmm *= (2.0 * m - 1.0) * c;
        p[m][m] = pmm;
        // At m = kMaxOrder the row m + 1 would lie outside the array.
        if (m + 1 <= order) p[m + 1][m] = x * (2.0 * m + 1.0) * pmm;
        for (int l = m + 2; l <= order; ++l) {
            // For l = 2, m = 0 this is (3x * x - 1) / 2.
            p[l][m] = ((2.0 * l - 1.0) * x * p[l - 1][m] - (l + m - 1.0) * p[l - 2][m]) / (l - m);
        }
    }

    for (int l = 0; l <= order; ++l) {
        const int centre = l * l + l;
        out[centre] = static_cast<float>(norm[NormalizationIndex(l, 0)] * p[l][0]);
        for (int m = 1; m <= l; ++m) {
            const double base = norm[NormalizationIndex(l, m)] * p[l][m];
            out[centre + m] = static_cast<float>(base * cosm[m]);
            out[centre - m] = static_cast<float>(base * sinm[m]);
        }
    }
}

}  // namespace sh
}  // namespace sonm
