#!/usr/bin/env python3
"""Fits the binaural head-model coefficient tables and writes them as a C++ header.

Every direction-dependent model parameter is stored as 49 coefficients of the
order-6 real spherical harmonics used by the renderer (spherical_harmonics.h):
index l*l + l + m, azimuth counter-clockwise from +x, elevation from the
horizontal plane, associated Legendre functions without the Condon-Shortley
phase, normalisation sqrt((2l + 1)/(4 pi) * (l - m)!/(l + m)!).

The model is a rigid spherical head (Woodworth delays per ear, Brown-Duda
head shadow) with smooth pinna, torso and near-field descriptions.

Usage: generate_head_model_tables.py OUTPUT_HEADER
"""

import math
import sys

import numpy as np

ORDER = 6
COUNT = (ORDER + 1) ** 2
SPEED_OF_SOUND = 343.0

BLOCKHEAD_RADII = [
    0.1019, 0.0958, 0.1006, 0.1047, 0.1068, 0.0944, 0.0981, 0.1034, 0.1082, 0.1127,
    0.0965, 0.1006, 0.1054, 0.1105, 0.1160, 0.0968, 0.1037, 0.1072, 0.1121, 0.1176,
    0.1010, 0.1057, 0.1091, 0.1157, 0.0951,
]

NEAR_FIELD_DISTANCES = [0.15, 0.2, 0.25, 0.3, 0.35, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0]
NEAR_FIELD_ANGLES = [10.0 * i for i in range(19)]


def spherical_harmonics(azimuth, elevation):
    """Real harmonics for arrays of directions; returns shape (n, 49)."""
    x = np.sin(elevation)
    c = np.cos(elevation)
    n = azimuth.shape[0]
    cosm = np.zeros((ORDER + 1, n))
    sinm = np.zeros((ORDER + 1, n))
    cosm[0] = 1.0
    cosm[1] = np.cos(azimuth)
    sinm[1] = np.sin(azimuth)
    for m in range(2, ORDER + 1):
        cosm[m] = 2 * np.cos(azimuth) * cosm[m - 1] - cosm[m - 2]
        sinm[m] = 2 * np.cos(azimuth) * sinm[m - 1] - sinm[m - 2]
    p = np.zeros((ORDER + 1, ORDER + 1, n))
    pmm = np.ones(n)
    for m in range(ORDER + 1):
        if m > 0:
            pmm = pmm * (2 * m - 1) * c
        p[m][m] = pmm
        if m + 1 <= ORDER:
            p[m + 1][m] = x * (2 * m + 1) * pmm
        for l in range(m + 2, ORDER + 1):
            p[l][m] = ((2 * l - 1) * x * p[l - 1][m] - (l + m - 1) * p[l - 2][m]) / (l - m)
    y = np.zeros((n, COUNT))
    for l in range(ORDER + 1):
        for m in range(l + 1):
            norm = math.sqrt((2 * l + 1) / (4 * math.pi) * math.factorial(l - m) / math.factorial(l + m))
            base = norm * p[l][m]
            if m == 0:
                y[:, l * l + l] = base
            else:
                y[:, l * l + l + m] = base * cosm[m]
                y[:, l * l + l - m] = base * sinm[m]
    return y


def grid():
    """Quadrature grid over the sphere with area weights."""
    n_el, n_az = 90, 180
    el = -math.pi / 2 + (np.arange(n_el) + 0.5) * math.pi / n_el
    az = np.arange(n_az) * 2 * math.pi / n_az
    el_g, az_g = np.meshgrid(el, az, indexing="ij")
    el_g = el_g.ravel()
    az_g = az_g.ravel()
    weights = np.cos(el_g)
    return az_g, el_g, weights


AZ, EL, WEIGHTS = grid()
Y = spherical_harmonics(AZ, EL)
# Unit directions in the head frame: x right, y forward, z up.
UX = np.cos(EL) * np.cos(AZ)
UY = np.cos(EL) * np.sin(AZ)
UZ = np.sin(EL)


def fit(values):
    """Weighted least-squares fit with a light ridge term."""
    w = np.sqrt(WEIGHTS)[:, None]
    a = Y * w
    b = values * w[:, 0]
    gram = a.T @ a + 1e-6 * np.eye(COUNT)
    return np.linalg.solve(gram, a.T @ b)


def ear_angle(side):
    """Angle between each direction and the ear axis (-x left, +x right)."""
    return np.arccos(np.clip(side * UX, -1.0, 1.0))


def ipsilateral(side):
    return 0.5 * (1.0 + side * UX)


def woodworth_ear_delay(radius, psi):
    """Arrival time at one ear relative to the earliest possible arrival."""
    t = radius / SPEED_OF_SOUND
    return np.where(psi <= math.pi / 2, t * (1.0 - np.cos(psi)), t * (1.0 + psi - math.pi / 2))


def brown_duda_alpha(psi, alpha_min=0.1, psi_min=math.radians(150.0)):
    return (1.0 + alpha_min / 2) + (1.0 - alpha_min / 2) * np.cos(psi / psi_min * math.pi)


SIDES = (-1.0, 1.0)  # left, right
FRONT = 0.5 * (1.0 + UY)


def blockhead_vectors(radius):
    delays = [fit(woodworth_ear_delay(radius, ear_angle(s))) for s in SIDES]
    alphas = [fit(brown_duda_alpha(ear_angle(s))) for s in SIDES]
    return delays + alphas


def notch_vectors(base_hz, depth_db, q_front, q_back):
    freq = base_hz + 2500.0 * UZ + 600.0 * UY
    out = [fit(freq), fit(freq)]
    for s in SIDES:
        out.append(fit(-(5.0 + depth_db * FRONT) * (0.5 + 0.5 * ipsilateral(s))))
    for _ in SIDES:
        out.append(fit(q_back + (q_front - q_back) * FRONT))
    return out  # freq L, freq R, gain L, gain R, Q L, Q R


def pinna_resonance():
    return [fit(5.0 * ipsilateral(s) * (0.6 + 0.4 * FRONT)) for s in SIDES]


def pinna_shadow():
    return [fit(-4.0 * (1.0 - UY) * (0.75 + 0.25 * ipsilateral(s))) for s in SIDES]


def torso():
    # Delay in seconds at a shoulder length factor of 1000 (scaled by s/1000).
    delays = [fit(0.0002 + 0.0008 * 0.5 * (1.0 + UZ) + 0.0001 * ipsilateral(s)) for s in SIDES]
    gains = [fit(0.05 + 0.3 * 0.5 * (1.0 + UZ) * (0.5 + 0.5 * ipsilateral(s))) for s in SIDES]
    return delays + gains


def near_field_tables():
    d = np.array(NEAR_FIELD_DISTANCES)[:, None]
    theta = np.radians(np.array(NEAR_FIELD_ANGLES))[None, :]
    w = (1.0 / d - 1.0) / (1.0 / 0.15 - 1.0)
    s = 0.5 * (1.0 + np.cos(theta))
    low = w * (-4.38 + (7.96 + 4.38) * s)
    high = w * (5.14 + (1.20 - 5.14) * s)
    q = 0.7071 + w * ((0.32 + (0.84 - 0.32) * s) - 0.7071)
    f_far = 998.6 + (1017.0 - 998.6) * (1.0 - s)
    freq = f_far + w * ((4076.0 + (851.0 - 4076.0) * s) - f_far)
    return low, q, high, freq


def fmt_float(x):
    text = "%.9g" % (0.0 if abs(x) < 1e-12 else x)
    if "." not in text and "e" not in text:
        text += ".0"
    return text + "f"


def fmt_vector(v, indent):
    items = [fmt_float(x) for x in v]
    lines = []
    for i in range(0, len(items), 6):
        lines.append(indent + ", ".join(items[i:i + 6]) + ",")
    return "\n".join(lines)


def fmt_table(name, rows, comment):
    out = ["// %s" % comment, "constexpr float %s[%d][%d] = {" % (name, len(rows), len(rows[0]))]
    for row in rows:
        out.append("    {")
        out.append(fmt_vector(row, "        "))
        out.append("    },")
    out.append("};")
    return "\n".join(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    parts = []
    parts.append("constexpr int kBlockheadCount = %d;" % len(BLOCKHEAD_RADII))
    parts.append("constexpr int kCoefficientCount = %d;" % COUNT)
    parts.append("constexpr float kBlockheadRadii[kBlockheadCount] = {\n" +
                 fmt_vector(BLOCKHEAD_RADII, "    ") + "\n};")
    heads = ["// Blockhead parameters per head: left delay (s), right delay (s), left alpha, right alpha.",
             "constexpr float kBlockheadParameters[kBlockheadCount][4][kCoefficientCount] = {"]
    for r in BLOCKHEAD_RADII:
        heads.append("    {")
        for vec in blockhead_vectors(r):
            heads.append("        {")
            heads.append(fmt_vector(vec, "            "))
            heads.append("        },")
        heads.append("    },")
    heads.append("};")
    parts.append("\n".join(heads))
    parts.append(fmt_table("kPinnaNotch1", notch_vectors(8500.0, 10.0, 3.0, 2.0),
                           "Pinna notch 1: frequency L/R (Hz), gain L/R (dB), Q L/R."))
    parts.append(fmt_table("kPinnaNotch2", notch_vectors(12500.0, 8.0, 4.0, 3.0),
                           "Pinna notch 2: frequency L/R (Hz), gain L/R (dB), Q L/R."))
    parts.append(fmt_table("kPinnaResonance", pinna_resonance(), "Pinna resonance gain L/R (dB)."))
    parts.append(fmt_table("kPinnaShadow", pinna_shadow(), "Pinna shadow gain L/R (dB)."))
    parts.append(fmt_table("kTorso", torso(),
                           "Shoulder delay L/R (s per 1000 units of length factor), gain L/R."))
    parts.append("constexpr int kNearFieldDistanceCount = %d;" % len(NEAR_FIELD_DISTANCES))
    parts.append("constexpr int kNearFieldAngleCount = %d;" % len(NEAR_FIELD_ANGLES))
    parts.append("constexpr float kNearFieldDistances[kNearFieldDistanceCount] = {\n" +
                 fmt_vector(NEAR_FIELD_DISTANCES, "    ") + "\n};")
    parts.append("constexpr float kNearFieldAngles[kNearFieldAngleCount] = {\n" +
                 fmt_vector(NEAR_FIELD_ANGLES, "    ") + "\n};")
    low, q, high, freq = near_field_tables()
    parts.append(fmt_table("kNearFieldLowGainDb", low, "Near field by (distance, ear angle): low gain (dB)."))
    parts.append(fmt_table("kNearFieldQ", q, "Near field: Q."))
    parts.append(fmt_table("kNearFieldHighGainDb", high, "Near field: high-frequency gain (dB)."))
    parts.append(fmt_table("kNearFieldFrequency", freq, "Near field: corner frequency (Hz)."))

    header = [
        "// Generated by tools/generate_head_model_tables.py; do not edit.",
        "// Order-6 spherical-harmonic fits of a spherical-head model; see the",
        "// generator for the model and spherical_harmonics.h for the convention.",
        "#pragma once",
        "",
        "namespace sonm {",
        "namespace head_model_tables {",
        "",
        "\n\n".join(parts),
        "",
        "}  // namespace head_model_tables",
        "}  // namespace sonm",
        "",
    ]
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(header))


if __name__ == "__main__":
    main()
