#!/usr/bin/env python3
"""Checks the filter node responses against an independent computation.

Runs the dump program given as the argument, which prints each node's magnitude (dB)
and phase at 200 log-spaced points from 20 Hz to 20 kHz, and computes the same nodes
here: Butterworth crossovers with scipy.signal.butter, Linkwitz-Riley ones as the
square of a Butterworth filter of half the order, and the other types from the
textbook biquad formulas. The program's phase has the opposite sign of the usual
e^-jw convention. Coefficients are rounded to single precision on both sides, as the
unit keeps them.
"""
import math
import subprocess
import sys

import numpy as np
from scipy import signal

FS = 48000.0
DB_TOLERANCE = 0.01
PHASE_TOLERANCE = 1e-3
# Below these levels a few single-precision ulps decide the value; only "very deep"
# is compared there.
DEEP_DB = -100.0
PHASE_FLOOR_DB = -60.0


def f32(values):
    return [float(np.float32(v)) for v in values]


def section(b, a):
    """A section normalised to a0 = 1 and rounded to single precision."""
    a0 = a[0]
    return f32([x / a0 for x in b]), f32([x / a0 for x in a])


def rbj_pass(f, q, high):
    w = 2 * math.pi * f / FS
    alpha = math.sin(w) / (2 * q)
    c = math.cos(w)
    if high:
        b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
    else:
        b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
    return section(b, [1 + alpha, -2 * c, 1 - alpha])


def q_of_octaves(bw):
    return 1 / (2 * math.sinh(math.log(2) / 2 * bw))


def peaking(f0, gain_db, q):
    """Peaking section whose band edges sit at a gain chosen by the gain's size."""
    g = 10 ** (gain_db / 20)
    if g >= 2:
        gb2 = g * g / 2
    elif g >= 0.5:
        gb2 = (g * g + 1) / 2
    else:
        gb2 = 2 * g * g
    ratio = f0 / (q * FS)
    if ratio <= 0.1:
        t = math.tan(math.pi * ratio)
    else:
        t = math.sin(2 * math.pi * 0.7 * f0 / FS) * 1.5 / (2 * q)
    beta = 0.0 if gain_db == 0 else t * math.sqrt((gb2 - 1) / (g * g - gb2))
    c = math.cos(2 * math.pi * f0 / FS)
    return section([1 + g * beta, -2 * c, 1 - g * beta], [1 + beta, -2 * c, 1 - beta])


def shelf(f, gain_db, high):
    a = 10 ** (gain_db / 40)
    w = 2 * math.pi * f / FS
    c, s = math.cos(w), math.sin(w)
    k = math.sqrt(2 * a) * s  # 2 sqrt(A) alpha at shelf slope 1
    if not high:
        b = [a * ((a + 1) - (a - 1) * c + k), 2 * a * ((a - 1) - (a + 1) * c),
             a * ((a + 1) - (a - 1) * c - k)]
        den = [(a + 1) + (a - 1) * c + k, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - k]
    else:
        b = [a * ((a + 1) + (a - 1) * c + k), -2 * a * ((a - 1) + (a + 1) * c),
             a * ((a + 1) + (a - 1) * c - k)]
        den = [(a + 1) - (a - 1) * c + k, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - k]
    return section(b, den)


def first_order(w, high):
    k = 1 / math.tan(w / 2)
    if high:
        return section([k, -k, 0], [k + 1, 1 - k, 0])
    return section([1, 1, 0], [k + 1, 1 - k, 0])


def butterworth(order, f, high):
    sos = signal.butter(order, f, btype="highpass" if high else "lowpass", fs=FS, output="sos")
    return [(f32(row[:3]), f32(row[3:])) for row in sos]


def bessel_sections(f, slope, high):
    w = 2 * math.pi * f / FS

    def angle(s):
        return w / s if high else min(w * s, 3.1101768)

    def sec(s, k):
        c = angle(s)
        alpha = math.sin(c) / k
        cc = math.cos(c)
        if high:
            b = [(1 + cc) / 2, -(1 + cc), (1 + cc) / 2]
        else:
            b = [(1 - cc) / 2, 1 - cc, (1 - cc) / 2]
        return section(b, [1 + alpha, -2 * cc, 1 - alpha])

    if slope == 12:
        return [sec(1.274, 1 / 0.866)]
    if slope == 18:
        return [sec(1.454, 1 / 0.7235), first_order(angle(1.328), high)]
    return [sec(1.436, 1 / 0.958), sec(1.61, 1 / 0.6205)]


def reference_sections(kind, f, gain_slope, bandwidth):
    high = bandwidth == 3
    if kind == 1:
        w = 2 * math.pi * f / FS
        alpha = math.sin(w) / math.sqrt(2)
        c = math.cos(w)
        return [section([1 - alpha, -2 * c, 1 + alpha], [1 + alpha, -2 * c, 1 - alpha])]
    if kind in (2, 3):
        return [rbj_pass(f, 1 / math.sqrt(2), kind == 3)]
    if kind in (4, 5):
        return [shelf(f, gain_slope, kind == 5)]
    if kind == 6:
        return [peaking(f, gain_slope, q_of_octaves(bandwidth))]
    if kind == 7:
        return [peaking(FS / 2, 84.535 - 19.827 * math.log10(f), 1 / math.sqrt(2))]
    if kind == 11:
        w = 2 * math.pi * f / FS
        alpha = math.sin(w) / (2 * q_of_octaves(bandwidth))
        c = math.cos(w)
        return [section([1, -2 * c, 1], [1 + alpha, -2 * c, 1 - alpha])]
    if kind == 8:
        return butterworth(int(gain_slope) // 6, f, high)
    if kind == 10:
        half = butterworth(int(gain_slope) // 12, f, high)
        return half + half
    if kind == 9:
        return bessel_sections(f, int(gain_slope), high)
    raise ValueError(kind)


def response(sections, f):
    z1 = np.exp(-1j * 2 * math.pi * f / FS)
    h = 1.0 + 0j
    for b, a in sections:
        num = b[0] + b[1] * z1 + b[2] * z1 * z1
        den = a[0] + a[1] * z1 + a[2] * z1 * z1
        if num == 0 and den == 0:
            continue
        h *= num / den
    return h


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    failures = []
    nodes = 0
    current = None
    for line in out.splitlines():
        parts = line.split()
        if parts[0] == "node":
            name, kind = parts[1], int(parts[2])
            f, gs, bw = (float(x) for x in parts[3:6])
            current = (name, reference_sections(kind, f, gs, bw))
            nodes += 1
            continue
        f, db, phase = (float(x) for x in parts)
        name, sections = current
        h = response(sections, f)
        ref_db = 20 * math.log10(abs(h)) if abs(h) > 0 else -math.inf
        if ref_db > DEEP_DB or db > DEEP_DB:
            if not abs(db - ref_db) <= DB_TOLERANCE:
                failures.append(f"{name} at {f:.2f} Hz: {db:.5f} dB, expected {ref_db:.5f} dB")
                continue
        if ref_db > PHASE_FLOOR_DB:
            diff = math.remainder(phase + np.angle(h), 2 * math.pi)
            if not abs(diff) <= PHASE_TOLERANCE:
                failures.append(f"{name} at {f:.2f} Hz: phase {phase:.6f}, expected {-np.angle(h):.6f}")
    for failure in failures[:40]:
        print(failure)
    if nodes == 0:
        print("no nodes dumped")
        return 1
    print(f"{nodes} nodes, {len(failures)} points off")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
