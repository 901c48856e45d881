// Crossover filter bank: tree layout, phase compensation, read-back queries,
// memory behaviour and sticky failures. Expected filters are the LR2 closed
// forms, written out here in double precision.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "dsp/filterbank/filterbank.h"
#include "support/counting_alloc.h"

namespace {

using cplx = std::complex<double>;

struct FbPtr {
    korva_filterbank_t* p;
    explicit FbPtr(korva_alloc_t* a = nullptr) : p(korva_filterbank_alloc(a)) {}
    ~FbPtr()
    {
        if (p)
            p->free(p);
    }
    korva_filterbank_t* operator->() const { return p; }
};

korva_filterbank_params_t params(int bands, int max_samples, std::vector<float> freqs)
{
    korva_filterbank_params_t p{};
    p.num_bands = bands;
    p.max_samples = max_samples;
    for (size_t k = 0; k < freqs.size(); ++k)
        p.crossover_frequencies[k] = freqs[k];
    return p;
}

// Pole of the first-order Butterworth prototype at w after the bilinear map.
double pole(float w)
{
    const double t = std::tan((double)w / 2);
    return (1 - t) / (1 + t);
}

struct Biquad {
    double b[3];
    double a[3];
};

Biquad lr2Lowpass(float w)
{
    const double z = pole(w), g = (1 - z) / 2;
    return {{g * g, 2 * g * g, g * g}, {1, -2 * z, z * z}};
}

Biquad lr2Highpass(float w)
{
    const double z = pole(w), g = (1 + z) / 2;
    return {{-g * g, 2 * g * g, -g * g}, {1, -2 * z, z * z}};
}

Biquad lr2Allpass(float w)
{
    const double z = pole(w);
    return {{-z, 1, 0}, {1, -z, 0}};
}

// (-z + z^-1) / (1 - z z^-1) at e^{jw}.
cplx allpassAt(float wc, double w)
{
    const double z = pole(wc);
    const cplx zinv = std::polar(1.0, -w);
    return (-z + zinv) / (1.0 - z * zinv);
}

struct BankCase {
    int bands;
    std::vector<float> freqs;
};

void PrintTo(const BankCase& c, std::ostream* os)
{
    *os << c.bands << " bands";
    for (float f : c.freqs)
        *os << " " << f;
}

class FilterBankSum : public ::testing::TestWithParam<BankCase> {};

// Every band passes each crossover's low-pass, high-pass or all-pass once,
// so the bands add up to the product of the crossovers' all-passes.
TEST_P(FilterBankSum, BandsAddUpToProductOfAllPasses)
{
    const BankCase c = GetParam();
    const int block = 64, length = 4096;
    FbPtr fb;
    korva_filterbank_params_t p = params(c.bands, block, c.freqs);
    ASSERT_EQ(KORVA_OK, fb->set_params(fb.p, &p));

    std::vector<double> sum(length, 0.0);
    std::vector<float> input(block, 0.0f);
    for (int start = 0; start < length; start += block) {
        input[0] = start == 0 ? 1.0f : 0.0f;
        float** bands = nullptr;
        ASSERT_EQ(KORVA_OK, fb->process(fb.p, input.data(), block, &bands));
        ASSERT_NE(nullptr, bands);
        for (int b = 0; b < c.bands; ++b)
            for (int n = 0; n < block; ++n)
                sum[start + n] += bands[b][n];
    }

    // Impulse response of the all-pass product, one first-order all-pass
    // after another: y = -z x + x[-1] + z y[-1].
    std::vector<double> want(length, 0.0);
    want[0] = 1.0;
    for (float w : c.freqs) {
        const double z = pole(w);
        double x1 = 0, y1 = 0;
        for (double& v : want) {
            const double y = -z * v + x1 + z * y1;
            x1 = v;
            y1 = y;
            v = y;
        }
    }
    for (int n = 0; n < length; ++n)
        ASSERT_NEAR(sum[n], want[n], 2e-5) << "sample " << n;

    // Flat magnitude: the spectrum of the summed impulse response. Near DC
    // a crossover at 0.01 has poles within 0.01 of z = 1, where single
    // precision state and coefficients move the gain by a few 1e-4 (the plain
    // recurrence as much as the block kernel).
    for (int k = 0; k <= 64; ++k) {
        const double w = 3.141592653589793 * k / 64;
        cplx h = 0;
        for (int n = 0; n < length; ++n)
            h += sum[n] * std::polar(1.0, -w * n);
        EXPECT_NEAR(std::abs(h), 1.0, 1e-3) << "w=" << w;
    }

    // The bands' polynomials read back add up to the same all-pass.
    for (double w : {0.0, 0.005, 0.05, 0.5, 2.0, 3.0}) {
        cplx total = 0, product = 1;
        for (float f : c.freqs)
            product *= allpassAt(f, w);
        for (int band = 0; band < c.bands; ++band) {
            double b[32], a[32];
            int order = 31;
            ASSERT_EQ(KORVA_OK, fb->get_band_coefficients(fb.p, band, b, a, &order));
            cplx num = 0, den = 0;
            for (int j = 0; j <= order; ++j) {
                num += b[j] * std::polar(1.0, -w * j);
                den += a[j] * std::polar(1.0, -w * j);
            }
            total += num / den;
        }
        EXPECT_NEAR(std::abs(total - product), 0.0, 1e-9) << "w=" << w;
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, FilterBankSum,
                         ::testing::Values(BankCase{1, {}}, BankCase{2, {0.3f}},
                                           BankCase{3, {0.05f, 0.8f}},
                                           BankCase{4, {0.01f, 0.1f, 1.0f}},
                                           BankCase{4, {1.0f, 0.01f, 0.1f}},
                                           // deeper trees, kept away from DC where the
                                           // expanded polynomials of nine bands lose precision
                                           BankCase{5, {0.9f, 0.03f, 2.0f, 0.2f}},
                                           BankCase{9, {0.1f, 0.2f, 0.3f, 0.5f, 0.8f, 1.2f, 1.8f, 2.6f}}));

// Four bands: each band reads back its root branch (an LR2 section plus the
// first-order all-pass of the crossover on the other side) and then the
// branch of node 0 or node 2.
TEST(FilterBankQueries, FourBandBiquadsInProcessingOrder)
{
    const std::vector<float> f = {0.02f, 0.2f, 1.5f};
    FbPtr fb;
    korva_filterbank_params_t p = params(4, 64, f);
    ASSERT_EQ(KORVA_OK, fb->set_params(fb.p, &p));
    const std::vector<Biquad> expected[4] = {
        {lr2Lowpass(f[1]), lr2Allpass(f[2]), lr2Lowpass(f[0])},
        {lr2Lowpass(f[1]), lr2Allpass(f[2]), lr2Highpass(f[0])},
        {lr2Highpass(f[1]), lr2Allpass(f[0]), lr2Lowpass(f[2])},
        {lr2Highpass(f[1]), lr2Allpass(f[0]), lr2Highpass(f[2])},
    };
    for (int band = 0; band < 4; ++band) {
        double b[9], a[9];
        int size = 9;
        ASSERT_EQ(KORVA_OK, fb->get_band_biquad_coefficients(fb.p, band, b, a, &size));
        ASSERT_EQ(9, size);
        for (int s = 0; s < 3; ++s)
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(expected[band][s].b[j], b[3 * s + j], 1e-15) << band << s << j;
                EXPECT_NEAR(expected[band][s].a[j], a[3 * s + j], 1e-15) << band << s << j;
            }
    }
}

// Five bands: root 1 with children 0 and 2, and node 2 with a right child 3.
// The root's low branch carries the all-passes of crossovers 2 and 3, merged
// into one section; node 2's low branch that of crossover 3.
TEST(FilterBankQueries, FiveBandTree)
{
    const std::vector<float> f = {0.05f, 0.3f, 0.9f, 2.0f};
    FbPtr fb;
    korva_filterbank_params_t p = params(5, 64, f);
    ASSERT_EQ(KORVA_OK, fb->set_params(fb.p, &p));
    const double z2 = pole(f[2]), z3 = pole(f[3]);
    const Biquad ap23 = {{z3 * z2, -z2 - z3, 1}, {1, -z2 - z3, z3 * z2}};
    const Biquad ap0 = lr2Allpass(f[0]), ap3 = lr2Allpass(f[3]);
    const std::vector<Biquad> expected[5] = {
        {lr2Lowpass(f[1]), ap23, lr2Lowpass(f[0])},
        {lr2Lowpass(f[1]), ap23, lr2Highpass(f[0])},
        {lr2Highpass(f[1]), ap0, lr2Lowpass(f[2]), ap3},
        {lr2Highpass(f[1]), ap0, lr2Highpass(f[2]), lr2Lowpass(f[3])},
        {lr2Highpass(f[1]), ap0, lr2Highpass(f[2]), lr2Highpass(f[3])},
    };
    for (int band = 0; band < 5; ++band) {
        double b[12], a[12];
        int size = 12;
        ASSERT_EQ(KORVA_OK, fb->get_band_biquad_coefficients(fb.p, band, b, a, &size));
        ASSERT_EQ(int(3 * expected[band].size()), size) << band;
        for (size_t s = 0; s < expected[band].size(); ++s)
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(expected[band][s].b[j], b[3 * s + j], 1e-15) << band << s << j;
                EXPECT_NEAR(expected[band][s].a[j], a[3 * s + j], 1e-15) << band << s << j;
            }
    }
}

TEST(FilterBankQueries, ReadBackSizes)
{
    const float f[] = {0.01f, 0.1f, 1.0f, 2.0f, 0.5f, 0.05f, 3.0f, 0.003f};
    for (int bands = 1; bands <= 9; ++bands) {
        FbPtr fb;
        korva_filterbank_params_t p = params(bands, 16, std::vector<float>(f, f + bands - 1));
        ASSERT_EQ(KORVA_OK, fb->set_params(fb.p, &p));
        for (int band = 0; band < bands; ++band) {
            double b[27], a[27];
            int size = 27;
            ASSERT_EQ(KORVA_OK, fb->get_band_biquad_coefficients(fb.p, band, b, a, &size));
            if (bands <= 4) {
                EXPECT_EQ(3 * (bands - 1), size) << bands << " bands, band " << band;
            }
            int order = 26;
            ASSERT_EQ(KORVA_OK, fb->get_band_coefficients(fb.p, band, b, a, &order));
            if (bands == 1) {
                EXPECT_EQ(0, order);
                EXPECT_EQ(1.0, b[0]);
                EXPECT_EQ(1.0, a[0]);
            }
        }
    }

    FbPtr fb;
    korva_filterbank_params_t p = params(4, 16, {0.01f, 0.1f, 1.0f});
    ASSERT_EQ(KORVA_OK, fb->set_params(fb.p, &p));
    double b[9], a[9];
    // Capacities: doubles per array for the biquads; the highest order for
    // the polynomial (each band of four has order 5: two LR2 sections and one
    // first-order all-pass).
    struct {
        int band, doubles, order, expected;
    } cases[] = {
        {0, 8, 4, KORVA_ERR_TOO_SMALL},   {3, 8, 4, KORVA_ERR_TOO_SMALL},
        {-1, 9, 5, KORVA_ERR_INVALID},    {4, 9, 5, KORVA_ERR_INVALID},
        {0, -1, -1, KORVA_ERR_INVALID},   {2, 9, 5, KORVA_OK},
    };
    for (const auto& c : cases) {
        int size = c.doubles;
        EXPECT_EQ(c.expected, fb->get_band_biquad_coefficients(fb.p, c.band, b, a, &size))
            << c.band << " " << c.doubles;
        int order = c.order;
        EXPECT_EQ(c.expected, fb->get_band_coefficients(fb.p, c.band, b, a, &order))
            << c.band << " " << c.order;
    }
}

// ------------------------------------------------------- params, process

TEST(FilterBankParams, Validation)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        korva_filterbank_params_t p;
        int expected;
    } cases[] = {
        {params(2, 64, {3.142e-5f}), KORVA_OK},
        {params(2, 64, {3.141f}), KORVA_OK},
        {params(9, 1, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}), KORVA_OK},
        {params(2, 64, {0.5f, nan}), KORVA_OK}, // unused frequencies are not examined
        {params(0, 64, {}), KORVA_ERR_INVALID},
        {params(10, 64, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}), KORVA_ERR_INVALID},
        {params(2, 0, {0.5f}), KORVA_ERR_INVALID},
        {params(2, 64, {3.1411f}), KORVA_ERR_INVALID},
        {params(2, 64, {std::nextafter(3.142e-5f, 0.0f)}), KORVA_ERR_INVALID},
        {params(2, 64, {nan}), KORVA_ERR_INVALID},
        {params(3, 64, {0.5f, -1.0f}), KORVA_ERR_INVALID},
    };
    for (const auto& c : cases) {
        FbPtr fb;
        EXPECT_EQ(c.expected, fb->set_params(fb.p, &c.p))
            << c.p.num_bands << " " << c.p.max_samples << " " << c.p.crossover_frequencies[0];
        // A rejected value is not kept: the bank still works.
        float x[1] = {1.0f};
        float** out;
        EXPECT_EQ(KORVA_OK, fb->process(fb.p, x, 1, &out));
    }
    FbPtr fb;
    korva_filterbank_params_t p = params(2, 8, {0.5f});
    EXPECT_EQ(KORVA_ERR_NULL, fb->set_params(nullptr, &p));
    EXPECT_EQ(KORVA_ERR_NULL, fb->set_params(fb.p, nullptr));
}

TEST(FilterBankProcess, BlockLengthsAndOneBand)
{
    FbPtr fb;
    float x[33];
    for (int n = 0; n < 33; ++n)
        x[n] = (float)n;
    float** out = nullptr;
    // One band, 32 samples by default: band 0 is the input.
    ASSERT_EQ(KORVA_OK, fb->process(fb.p, x, 32, &out));
    for (int n = 0; n < 32; ++n)
        EXPECT_EQ(x[n], out[0][n]);
    EXPECT_EQ(KORVA_ERR_INVALID, fb->process(fb.p, x, 33, &out));
    EXPECT_EQ(KORVA_ERR_INVALID, fb->process(fb.p, x, -1, &out));

    korva_filterbank_params_t p = params(3, 16, {0.1f, 1.0f});
    ASSERT_EQ(KORVA_OK, fb->set_params(fb.p, &p));
    float** before = nullptr;
    ASSERT_EQ(KORVA_OK, fb->process(fb.p, x, 16, &before));
    const float kept = before[2][5];
    float** empty = nullptr;
    EXPECT_EQ(KORVA_OK, fb->process(fb.p, x, 0, &empty));
    EXPECT_EQ(before, empty);
    EXPECT_EQ(kept, empty[2][5]);
    EXPECT_EQ(KORVA_ERR_INVALID, fb->process(fb.p, x, 17, &out));
    EXPECT_EQ(30.0f, x[30]); // the input is left alone

    EXPECT_EQ(KORVA_ERR_NULL, fb->process(nullptr, x, 1, &out));
    EXPECT_EQ(KORVA_ERR_NULL, fb->process(fb.p, nullptr, 1, &out));
    EXPECT_EQ(KORVA_ERR_NULL, fb->process(fb.p, x, 1, nullptr));
    EXPECT_EQ(KORVA_ERR_NULL, fb->reset(nullptr));
    double d[3];
    int n = 3;
    EXPECT_EQ(KORVA_ERR_NULL, fb->get_band_coefficients(fb.p, 0, nullptr, d, &n));
    EXPECT_EQ(KORVA_ERR_NULL, fb->get_band_biquad_coefficients(fb.p, 0, d, d, nullptr));
    fb->free(nullptr);
}

// --------------------------------------------------------------- memory

float** runImpulse(korva_filterbank_t* fb, int n, bool impulse)
{
    std::vector<float> x(n, 0.0f);
    x[0] = impulse ? 1.0f : 0.0f;
    float** out = nullptr;
    EXPECT_EQ(KORVA_OK, fb->process(fb, x.data(), n, &out));
    return out;
}

TEST(FilterBankMemory, RetuningAndBandChangesAllocateNothing)
{
    korva_test::CountingAlloc heap;
    {
        FbPtr fb(heap.record());
        ASSERT_NE(nullptr, fb.p);
        korva_filterbank_params_t p4 = params(4, 64, {0.01f, 0.1f, 1.0f});
        ASSERT_EQ(KORVA_OK, fb->set_params(fb.p, &p4));
        runImpulse(fb.p, 64, true);

        // Moving one crossover redesigns in place and keeps the state: the
        // impulse's tail goes on into the next block.
        const int before = heap.allocs();
        p4.crossover_frequencies[1] = 0.12f;
        ASSERT_EQ(KORVA_OK, fb->set_params(fb.p, &p4));
        float** out = runImpulse(fb.p, 64, false);
        EXPECT_EQ(before, heap.allocs());
        EXPECT_NE(0.0f, out[0][10]);

        korva_filterbank_params_t p2 = params(2, 64, {0.3f});
        ASSERT_EQ(KORVA_OK, fb->set_params(fb.p, &p2));
        runImpulse(fb.p, 64, true);
        ASSERT_EQ(KORVA_OK, fb->set_params(fb.p, &p4));
        runImpulse(fb.p, 64, true);
        ASSERT_EQ(KORVA_OK, fb->reset(fb.p));
        // A smaller block with the same bands only re-slices.
        korva_filterbank_params_t small = p4;
        small.max_samples = 16;
        ASSERT_EQ(KORVA_OK, fb->set_params(fb.p, &small));
        out = runImpulse(fb.p, 16, false);
        EXPECT_EQ(0.0f, out[3][15]); // reset silenced the filters
        EXPECT_EQ(before, heap.allocs());
    }
    EXPECT_EQ(0u, heap.live());
    EXPECT_EQ(0, heap.foreignFrees());
}

TEST(FilterBankMemory, ConstructorFailuresLeakNothing)
{
    korva_test::CountingAlloc heap;
    for (int n = 1;; ++n) {
        heap.failAt(n);
        const int start = heap.allocs();
        korva_filterbank_t* fb = korva_filterbank_alloc(heap.record());
        const bool failed_inside = heap.allocs() - start >= n;
        if (fb != nullptr) {
            EXPECT_FALSE(failed_inside) << "n=" << n;
            fb->free(fb);
            EXPECT_EQ(0u, heap.live());
            break;
        }
        EXPECT_EQ(0u, heap.live()) << "n=" << n;
    }
    EXPECT_EQ(0, heap.foreignFrees());
}

// A failed reconfiguration sticks: every later call returns it, until free.
TEST(FilterBankMemory, ReconfigurationFailuresAreSticky)
{
    korva_test::CountingAlloc heap;
    korva_filterbank_params_t p2 = params(2, 64, {0.4f});
    korva_filterbank_params_t p4 = params(4, 256, {0.01f, 0.1f, 1.0f});
    for (int n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << "n=" << n);
        heap.failAt(0);
        korva_filterbank_t* fb = korva_filterbank_alloc(heap.record());
        ASSERT_NE(nullptr, fb);
        ASSERT_EQ(KORVA_OK, fb->set_params(fb, &p2));
        heap.failAt(n);
        const int start = heap.allocs();
        const int result = fb->set_params(fb, &p4);
        const bool failed_inside = heap.allocs() - start >= n;
        if (!failed_inside) {
            EXPECT_EQ(KORVA_OK, result);
            fb->free(fb);
            EXPECT_EQ(0u, heap.live());
            break;
        }
        EXPECT_EQ(KORVA_ERR_ALLOC, result);
        heap.failAt(0);
        float x[8] = {};
        float** out = nullptr;
        double d[32];
        int size = 32;
        EXPECT_EQ(KORVA_ERR_ALLOC, fb->set_params(fb, &p2));
        EXPECT_EQ(KORVA_ERR_ALLOC, fb->process(fb, x, 8, &out));
        EXPECT_EQ(KORVA_ERR_ALLOC, fb->process(fb, x, 0, &out));
        EXPECT_EQ(KORVA_ERR_ALLOC, fb->reset(fb));
        EXPECT_EQ(KORVA_ERR_ALLOC, fb->get_band_coefficients(fb, 0, d, d, &size));
        EXPECT_EQ(KORVA_ERR_ALLOC, fb->get_band_biquad_coefficients(fb, 0, d, d, &size));
        fb->free(fb);
        EXPECT_EQ(0u, heap.live());
    }
    EXPECT_EQ(0, heap.foreignFrees());
}

} // namespace
