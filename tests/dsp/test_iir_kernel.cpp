// Block kernel: the six-sample matrix path against the plain recurrence,
// evaluated here in double precision from the same coefficients and state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/cpu.h"
#include "dsp/iir/iir.h"
#include "dsp/iir/iir_kernel.h"
#include "support/x86_kernels.h"

namespace {

struct Section {
    double b0, b1, b2, a1, a2;
};

bq_t makeBiquad(const Section& c, float s1, float s2)
{
    bq_t bq;
    std::memset(&bq, 0, sizeof bq);
    bq.b0 = c.b0;
    bq.b1 = c.b1;
    bq.b2 = c.b2;
    bq.a1 = c.a1;
    bq.a2 = c.a2;
    bq.s1 = s1;
    bq.s2 = s2;
    korva_iir_optimize_biquad(&bq);
    return bq;
}

// Transposed direct form II in double precision; s1, s2 are carried on.
template <typename T>
std::vector<double> reference(const Section& c, double& s1, double& s2, const std::vector<T>& x)
{
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        y[n] = c.b0 * x[n] + s1;
        const double next = c.b1 * x[n] - c.a1 * y[n] + s2;
        s2 = c.b2 * x[n] - c.a2 * y[n];
        s1 = next;
    }
    return y;
}

// Random stable sections: a conjugate pole pair or two real poles inside
// radius 0.95, arbitrary zeros.
std::vector<Section> randomSections(std::mt19937& rng, int count)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> radius(0.0, 0.95);
    std::uniform_real_distribution<double> angle(0.0, 3.14159);
    std::vector<Section> out;
    for (int i = 0; i < count; ++i) {
        Section s{unit(rng), unit(rng), unit(rng), 0, 0};
        if (i % 3 == 2) {
            const double p = radius(rng) * (unit(rng) < 0 ? -1 : 1);
            const double q = radius(rng) * (unit(rng) < 0 ? -1 : 1);
            s.a1 = -(p + q);
            s.a2 = p * q;
        } else {
            const double r = radius(rng);
            s.a1 = -2 * r * std::cos(angle(rng));
            s.a2 = r * r;
        }
        out.push_back(s);
    }
    return out;
}

std::vector<float> randomSignal(std::mt19937& rng, int n)
{
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = d(rng);
    return x;
}

// Single-precision accuracy, relative to the signal's level.
const double kTolerance = 1e-5;

double peakOf(const std::vector<double>& v)
{
    double peak = 1.0;
    for (double x : v)
        peak = std::max(peak, std::fabs(x));
    return peak;
}

void expectClose(const std::vector<float>& got, const std::vector<double>& want)
{
    ASSERT_EQ(want.size(), got.size());
    const double tol = kTolerance * peakOf(want);
    for (size_t n = 0; n < got.size(); ++n)
        ASSERT_NEAR(got[n], want[n], tol) << "sample " << n;
}

std::vector<int> blockLengths()
{
    std::vector<int> lengths;
    for (int n = 0; n <= 20; ++n)
        lengths.push_back(n);
    lengths.push_back(4096);
    return lengths;
}

TEST(IirKernel, BlockPathMatchesRecurrence)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> state(-0.5f, 0.5f);
    for (const Section& c : randomSections(rng, 60)) {
        for (int n : blockLengths()) {
            SCOPED_TRACE(::testing::Message() << "a1 " << c.a1 << " a2 " << c.a2 << " n " << n);
            const float s1 = state(rng), s2 = state(rng);
            bq_t bq = makeBiquad(c, s1, s2);
            std::vector<float> x = randomSignal(rng, n);
            double r1 = s1, r2 = s2;
            const std::vector<double> want = reference(c, r1, r2, x);
            korva_iir_process_biquad(&bq, x.data(), n);
            expectClose(x, want);
            const double tol = kTolerance * peakOf(want);
            EXPECT_NEAR(bq.s1, r1, tol);
            EXPECT_NEAR(bq.s2, r2, tol);
        }
    }
}

// One call or two calls split anywhere: the state carries the filter on.
TEST(IirKernel, SplitAnywhereContinues)
{
    std::mt19937 rng(99);
    const int n = 97;
    for (const Section& c : randomSections(rng, 6)) {
        const std::vector<float> input = randomSignal(rng, n);
        double r1 = 0, r2 = 0;
        const std::vector<double> want = reference(c, r1, r2, input);
        for (int split = 0; split <= n; ++split) {
            SCOPED_TRACE(::testing::Message() << "split " << split);
            bq_t bq = makeBiquad(c, 0, 0);
            std::vector<float> x = input;
            korva_iir_process_biquad(&bq, x.data(), split);
            korva_iir_process_biquad(&bq, x.data() + split, n - split);
            expectClose(x, want);
        }
    }
}

// Every target forms the six-sample step from the same single-precision
// products, grouped the same way, so SSE2, NEON and plain code agree to the
// bit with the step written out here; the tail is the float recurrence.
TEST(IirKernel, StepArithmeticIsTheSameOnEveryTarget)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> state(-0.5f, 0.5f);
    for (const Section& c : randomSections(rng, 12)) {
        for (int n : {6, 11, 64, 97}) {
            bq_t bq = makeBiquad(c, state(rng), state(rng));
            const bq_t& m = bq;
            std::vector<float> x = randomSignal(rng, n);
            std::vector<float> want = x;
            float s1 = bq.s1, s2 = bq.s2;
            int p = 0;
            for (; n - p >= 6; p += 6) {
                const float* v = &want[size_t(p)];
                float lo[4], hi[4];
                for (int k = 0; k < 4; ++k) {
                    lo[k] = ((v[0] * m.x1_result_lo[k] + v[1] * m.x2_result_lo[k]) +
                             (v[2] * m.x3_result_lo[k] + v[3] * m.x4_result_lo[k])) +
                            (s1 * m.s1_result_lo[k] + s2 * m.s2_result_lo[k]);
                    hi[k] = ((v[0] * m.x1_result_hi[k] + v[1] * m.x2_result_hi[k]) +
                             (v[2] * m.x3_result_hi[k] + v[3] * m.x4_result_hi[k])) +
                            ((v[4] * m.x5_result_hi[k] + v[5] * m.x6_result_hi[k]) +
                             (s1 * m.s1_result_hi[k] + s2 * m.s2_result_hi[k]));
                }
                std::copy(lo, lo + 4, &want[size_t(p)]);
                want[size_t(p) + 4] = hi[0];
                want[size_t(p) + 5] = hi[1];
                s1 = hi[2];
                s2 = hi[3];
            }
            const float b0 = float(c.b0), b1 = float(c.b1), b2 = float(c.b2);
            const float a1 = float(c.a1), a2 = float(c.a2);
            for (; p < n; ++p) {
                const float in = want[size_t(p)];
                const float y = b0 * in + s1;
                s1 = b1 * in - a1 * y + s2;
                s2 = b2 * in - a2 * y;
                want[size_t(p)] = y;
            }
            korva_iir_process_biquad(&bq, x.data(), n);
            EXPECT_EQ(want, x) << n;
            EXPECT_EQ(s1, bq.s1) << n;
            EXPECT_EQ(s2, bq.s2) << n;
        }
    }
}

#if defined(__SSE2__)
// ---- the same bits off the ordinary path: infinities, NaNs, overflow,
// subnormals and signed zeros, in the default mode and the engine's ----

using korva_test::bits_of;
using korva_test::special_values;

// Ordinary sections beside ones whose matrices hold exact zeros (where an
// infinity times a zero entry is NaN and the sign of a zero sum shows) and
// one close to instability (where huge inputs overflow).
std::vector<Section> specialSections()
{
    std::mt19937 rng(31);
    std::vector<Section> s = randomSections(rng, 3);
    s.push_back({1, 0, 0, 0, 0});                  // identity
    s.push_back({0, 1, 0, 0, 0});                  // one-sample delay
    s.push_back({0.25, -0.5, 0.25, 0, -0.5});      // real poles, zero taps
    s.push_back({0.9, -1.7, 0.85, -1.998, 0.999}); // resonant
    return s;
}

std::string describe(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", double(v), unsigned(bits_of(v)));
    return text;
}

// Runs the SSE2 and the AVX form from the same state over the same samples in
// calls of the given sizes (the last call takes what is left), and compares
// the bits of every output sample and of the state after every call.
::testing::AssertionResult sameBits(const bq_t& start, const std::vector<float>& input, std::vector<int> calls)
{
    bq_t a = start, b = start;
    std::vector<float> x = input, y = input;
    x.push_back(0.0f); // a real pointer for empty calls too
    y.push_back(0.0f);
    size_t offset = 0;
    calls.push_back(int(input.size()));
    for (size_t k = 0; k < calls.size() && offset <= input.size(); ++k) {
        const int n = std::min(calls[k], int(input.size() - offset));
        korva_iir_process_biquad_sse2(&a, x.data() + offset, n);
        korva_iir_process_biquad_avx(&b, y.data() + offset, n);
        const long i = korva_test::first_bit_difference(x.data() + offset, y.data() + offset, size_t(n));
        if (i >= 0)
            return ::testing::AssertionFailure() << "sample " << offset + size_t(i) << ": SSE2 "
                                                 << describe(x[offset + size_t(i)]) << ", AVX "
                                                 << describe(y[offset + size_t(i)]);
        if (bits_of(a.s1) != bits_of(b.s1) || bits_of(a.s2) != bits_of(b.s2))
            return ::testing::AssertionFailure() << "state after " << offset + size_t(n) << " samples: SSE2 "
                                                 << describe(a.s1) << " " << describe(a.s2) << ", AVX "
                                                 << describe(b.s1) << " " << describe(b.s2);
        offset += size_t(n);
        if (offset == input.size())
            break;
    }
    return ::testing::AssertionSuccess();
}

// The AVX form chosen at run time must give the SSE2 baseline's bits, state
// included, for every length (vector steps and the scalar remainder).
TEST(IirKernel, AvxStepGivesTheSse2Bits)
{
    if (!korva_cpu_avx)
        GTEST_SKIP() << "no AVX on this processor";
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> state(-0.5f, 0.5f);
    for (const Section& c : randomSections(rng, 40)) {
        for (int n : blockLengths()) {
            const bq_t start = makeBiquad(c, state(rng), state(rng));
            ASSERT_TRUE(sameBits(start, randomSignal(rng, n), {n})) << n;
        }
    }
}

const unsigned kModes[] = {korva_test::kDefaultMode, korva_test::kFlushMode};

// One special value at every position of three steps and the tail (23
// samples), in one call and split just before it; then ordinary samples carry
// the state on. On noise, and on negative zeros from a negative-zero state,
// where a zero of the other sign added to y1..y4 shows.
TEST(IirKernel, AvxGivesTheSse2BitsForASpecialValueAtEveryPosition)
{
    if (!korva_cpu_avx)
        GTEST_SKIP() << "no AVX on this processor";
    const int n = 23;
    std::mt19937 rng(4);
    for (unsigned mode : kModes) {
        korva_test::FpModeScope scope(mode);
        for (const Section& c : specialSections()) {
            for (bool zeros : {false, true}) {
                const bq_t start = zeros ? makeBiquad(c, -0.0f, -0.0f) : makeBiquad(c, 0.31f, -0.12f);
                std::vector<float> background =
                    zeros ? std::vector<float>(size_t(n), -0.0f) : randomSignal(rng, n);
                const std::vector<float> after = randomSignal(rng, 11);
                background.insert(background.end(), after.begin(), after.end());
                for (const auto& v : special_values()) {
                    for (int pos = 0; pos < n; ++pos) {
                        std::vector<float> x = background;
                        x[size_t(pos)] = v.value;
                        for (const std::vector<int>& calls : {std::vector<int>{n}, std::vector<int>{pos, n - pos}})
                            ASSERT_TRUE(sameBits(start, x, calls))
                                << korva_test::mode_name(mode) << ", a1 " << c.a1 << " a2 " << c.a2 << ", "
                                << (zeros ? "-0" : "noise") << " background, " << v.name << " at " << pos
                                << ", calls of " << calls[0];
                    }
                }
            }
        }
    }
}

// Two special values at any two positions of two steps: where both make a
// NaN, or an infinity meets one of the other sign, the result depends on how
// the terms are grouped.
TEST(IirKernel, AvxGivesTheSse2BitsForTwoSpecialValues)
{
    if (!korva_cpu_avx)
        GTEST_SKIP() << "no AVX on this processor";
    std::mt19937 rng(5);
    const std::vector<korva_test::SpecialValue> values = special_values();
    for (unsigned mode : kModes) {
        korva_test::FpModeScope scope(mode);
        for (const Section& c : specialSections()) {
            const bq_t start = makeBiquad(c, 0.2f, 0.05f);
            const std::vector<float> background = randomSignal(rng, 12);
            for (const auto& v : values)
                for (const auto& w : values)
                    for (int i = 0; i < 12; ++i)
                        for (int j = i + 1; j < 12; ++j) {
                            std::vector<float> x = background;
                            x[size_t(i)] = v.value;
                            x[size_t(j)] = w.value;
                            ASSERT_TRUE(sameBits(start, x, {12}))
                                << korva_test::mode_name(mode) << ", a1 " << c.a1 << " a2 " << c.a2 << ", "
                                << v.name << " at " << i << ", " << w.name << " at " << j;
                        }
        }
    }
}

// The state a bad sample leaves behind (s1, s2 special, each or both) going
// into steps and the tail of the next call.
TEST(IirKernel, AvxGivesTheSse2BitsFromASpecialState)
{
    if (!korva_cpu_avx)
        GTEST_SKIP() << "no AVX on this processor";
    std::mt19937 rng(6);
    std::vector<float> states = {0.4f};
    for (const auto& v : special_values())
        states.push_back(v.value);
    for (unsigned mode : kModes) {
        korva_test::FpModeScope scope(mode);
        for (const Section& c : specialSections())
            for (float s1 : states)
                for (float s2 : states)
                    for (int n : {1, 5, 6, 7, 12, 17}) {
                        const std::vector<float> x = randomSignal(rng, n);
                        ASSERT_TRUE(sameBits(makeBiquad(c, s1, s2), x, {n}))
                            << korva_test::mode_name(mode) << ", a1 " << c.a1 << " a2 " << c.a2 << ", state "
                            << describe(s1) << " " << describe(s2) << ", n " << n;
                    }
    }
}
#endif

TEST(IirKernel, IdentityPassesExactlyAndImpulseIsFirstColumn)
{
    for (int n : {5, 6, 13, 64}) {
        bq_t bq = makeBiquad({1, 0, 0, 0, 0}, 0, 0);
        std::mt19937 rng(n);
        const std::vector<float> input = randomSignal(rng, n);
        std::vector<float> x = input;
        korva_iir_process_biquad(&bq, x.data(), n);
        EXPECT_EQ(input, x) << n;
    }

    const Section c{0.3, -0.7, 0.2, -1.1, 0.5};
    bq_t bq = makeBiquad(c, 0, 0);
    std::vector<float> impulse(6, 0.0f);
    impulse[0] = 1.0f;
    double r1 = 0, r2 = 0;
    const std::vector<double> h = reference(c, r1, r2, impulse);
    EXPECT_DOUBLE_EQ(c.b0, h[0]);
    EXPECT_NEAR(c.b1 - c.a1 * c.b0, h[1], 1e-15);
    EXPECT_NEAR(c.b2 - c.a2 * c.b0 - c.a1 * (c.b1 - c.a1 * c.b0), h[2], 1e-15);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ((float)h[k], bq.x1_result_lo[k]) << k;
    EXPECT_FLOAT_EQ((float)h[4], bq.x1_result_hi[0]);
    EXPECT_FLOAT_EQ((float)h[5], bq.x1_result_hi[1]);
    EXPECT_FLOAT_EQ((float)r1, bq.x1_result_hi[2]);
    EXPECT_FLOAT_EQ((float)r2, bq.x1_result_hi[3]);
}

// The object runs the whole block through each section in cascade order.
TEST(IirKernel, CascadeProcessIsSectionMajor)
{
    korva_iir_t* iir = korva_iir_alloc(nullptr);
    ASSERT_NE(nullptr, iir);
    ASSERT_EQ(KORVA_OK, iir->add_butterworth_lp(iir, 5, 0.6));
    ASSERT_EQ(KORVA_OK, iir->add_linkwitzriley_ap(iir, 2, 1.7));
    double b[9], a[9];
    int size = 9;
    ASSERT_EQ(KORVA_OK, iir->get_biquad_coefficients(iir, b, a, &size));
    ASSERT_EQ(9, size);

    std::mt19937 rng(5);
    double state[3][2] = {};
    for (int n : blockLengths()) {
        const std::vector<float> input = randomSignal(rng, n);
        std::vector<double> want(input.begin(), input.end());
        for (int k = 0; k < 3; ++k) {
            const Section c{b[3 * k], b[3 * k + 1], b[3 * k + 2], a[3 * k + 1], a[3 * k + 2]};
            want = reference(c, state[k][0], state[k][1], want);
        }
        std::vector<float> x = input;
        x.push_back(0.0f); // a real pointer for the empty block too
        ASSERT_EQ(KORVA_OK, iir->process(iir, x.data(), n));
        x.pop_back();
        expectClose(x, want);
    }
    iir->free(iir);
}

} // namespace
