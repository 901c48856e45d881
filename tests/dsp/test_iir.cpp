// IIR cascade: design, queries and the object's operations. Every expected
// filter is built here from its poles and zeros in double precision.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "dsp/iir/iir.h"
#include "support/counting_alloc.h"

namespace {

using cplx = std::complex<double>;
// Angles are taken as radians per sample, so the Nyquist frequency is kPi.
const double kPi = 3.141592653589793;
// These two bounds are the ends of the design frequency range that the cascade accepts.
// RejectsBadOrderAndFrequency expects both ends to pass and the double one step outside either end
// to be rejected.
const double kMinW = kPi / 1e6;
const double kMaxW = kPi * (1 - 1e-6);

// Owns one cascade made by korva_iir_alloc, with the given allocator or none. The destructor frees
// only when allocation succeeded, so a failed allocation (p null) is simply dropped. The object is
// reached through its slots, and p is still passed as their first argument.
struct IirPtr {
    korva_iir_t* p;
    explicit IirPtr(korva_alloc_t* a = nullptr) : p(korva_iir_alloc(a)) {}
    ~IirPtr()
    {
        if (p)
            p->free(p);
    }
    korva_iir_t* operator->() const { return p; }
};

// A reference filter as gain, zeros and poles of z (so H(z) = g * prod(1 -
// q z^-1) / prod(1 - p z^-1)).
struct Zpk {
    // Because gain defaults to 1 and both root lists start empty, a default Zpk is H = 1.
    double gain = 1;
    std::vector<cplx> zeros, poles;

    // The filter is evaluated at z = e^{jw}: each zero multiplies the result by (1 - q z^-1) and
    // each pole divides it. For a single zero at -1, w = 0 gives 1 - (-1)(1) = 2.
    cplx at(double w) const
    {
        const cplx zinv = std::polar(1.0, -w);
        cplx h = gain;
        for (cplx q : zeros)
            h *= 1.0 - q * zinv;
        for (cplx p : poles)
            h /= 1.0 - p * zinv;
        return h;
    }
    // Cascading two filters multiplies their gains and concatenates their roots. The tests use
    // this to square a Butterworth for Linkwitz-Riley references and to chain a low-pass with a
    // high-pass.
    void append(const Zpk& o)
    {
        gain *= o.gain;
        zeros.insert(zeros.end(), o.zeros.begin(), o.zeros.end());
        poles.insert(poles.end(), o.poles.begin(), o.poles.end());
    }
};

// Butterworth of order n at w: analogue poles on the left half circle of
// radius tan(w/2), mapped with the bilinear transform; all zeros at z = -1
// (low-pass) or z = +1 (high-pass); unity gain at DC or Nyquist.
Zpk butterworth(int n, double w, bool highpass)
{
    // Prewarping by tan(w/2) makes the bilinear map place the cutoff exactly at w.
    const double omega = std::tan(w / 2);
    Zpk f;
    cplx unnormalised = 1;
    // edge is +1 for a low-pass and -1 for a high-pass. The zeros go to -edge, and unity gain is
    // set at z = edge, which is DC for a low-pass and Nyquist for a high-pass.
    const cplx edge = highpass ? -1.0 : 1.0;
    for (int k = 0; k < n; ++k) {
        // The angles pi/2 + (2k+1)pi/(2n) all lie in the left half plane. For n = 1 the single
        // angle is pi, so s = -omega, and the next line gives z = (1 - omega)/(1 + omega).
        const cplx s = std::polar(omega, kPi / 2 + (2 * k + 1) * kPi / (2 * n));
        const cplx z = (1.0 + s) / (1.0 - s);
        f.poles.push_back(z);
        f.zeros.push_back(-edge);
        // This is each zero/pole factor evaluated at z^-1 = edge, which is valid because 1/edge =
        // edge for ±1. A zero contributes 1 + edge*edge = 2, and a pole contributes 1 - z*edge.
        // Poles come in conjugate pairs plus at most one real pole, so the product is real up to
        // rounding.
        unnormalised *= (1.0 + edge * edge) / (1.0 - z * edge);
    }
    f.gain = 1.0 / unnormalised.real();
    return f;
}

// Poles of the Butterworth prototype paired with their mirrored zeros: the
// all-pass sum of a Linkwitz-Riley pair of order 2n.
Zpk allpass(int n, double w)
{
    // The all-pass reuses the low-pass poles and replaces every zero with the reciprocal of the
    // conjugated pole. This gives each pole/zero pair unit magnitude on the circle. The gain from
    // the product of -conj(p) is real for the same conjugate-pair reason.
    Zpk f = butterworth(n, w, false);
    f.zeros.clear();
    // (z^-1 - conj p) = -conj p (1 - z^-1 / conj p)
    cplx gain = 1;
    for (cplx p : f.poles) {
        f.zeros.push_back(1.0 / std::conj(p));
        gain *= -std::conj(p);
    }
    f.gain = gain.real();
    return f;
}

// Expands prod(1 - r z^-1) into real coefficients of z^-1.
std::vector<double> expand(const std::vector<cplx>& roots, double gain)
{
    // Coefficients start as [1], and each root multiplies them by (1 - r z^-1). The inner loop
    // runs downward so that c[j-1] still holds the old value when c[j] is updated; one root r
    // gives [1, -r]. Only real parts are kept, so the roots must be closed under conjugation. The
    // gain scales every coefficient.
    std::vector<cplx> c{1.0};
    for (cplx r : roots) {
        c.push_back(0.0);
        for (size_t j = c.size() - 1; j > 0; --j)
            c[j] -= r * c[j - 1];
    }
    std::vector<double> out;
    for (cplx v : c)
        out.push_back(gain * v.real());
    return out;
}

// The sample frequencies include both ends, 0 and pi. The tolerance scales with |h| when the
// response exceeds 1 and is absolute otherwise.
void expectResponse(korva_iir_t* iir, const Zpk& ref, double tol)
{
    for (double w : {0.0, 0.003, 0.05, 0.3, 1.0, 2.0, 3.0, kPi}) {
        double r = 0, i = 0;
        ASSERT_EQ(KORVA_OK, iir->get_frequency_response(iir, w, &r, &i));
        // The query evaluates at z^-1 = e^{+jw}: the conjugate of H(e^{jw}).
        const cplx h = ref.at(w);
        EXPECT_NEAR(r, h.real(), tol * std::max(1.0, std::abs(h))) << "w=" << w;
        EXPECT_NEAR(i, -h.imag(), tol * std::max(1.0, std::abs(h))) << "w=" << w;
    }
}

void expectPolynomial(korva_iir_t* iir, const Zpk& ref, double tol)
{
    // The numerator carries the gain; the denominator stays monic.
    const std::vector<double> b_ref = expand(ref.zeros, ref.gain);
    const std::vector<double> a_ref = expand(ref.poles, 1.0);
    // Buffers hold 16 doubles; the capacity passed in is 15, the highest order.
    std::vector<double> b(16, 99), a(16, 99);
    int order = 15;
    ASSERT_EQ(KORVA_OK, iir->get_coefficients(iir, b.data(), a.data(), &order));
    // The reported order must equal the number of reference poles.
    ASSERT_EQ((int)a_ref.size() - 1, order);
    for (int j = 0; j <= order; ++j) {
        EXPECT_NEAR(b[j], b_ref[j], tol) << "b" << j;
        EXPECT_NEAR(a[j], a_ref[j], tol) << "a" << j;
    }
}

using DesignSlot = int (*korva_iir_t::*)(korva_iir_t*, int, double);

// Buffers of 64 doubles each leave room for 21 sections; each section stores three b and three a
// values, hence n / 3. EXPECT is used here because gtest's ASSERT needs a void function.
int sections(korva_iir_t* iir)
{
    double b[64], a[64];
    int n = 64;
    EXPECT_EQ(KORVA_OK, iir->get_biquad_coefficients(iir, b, a, &n));
    return n / 3;
}

// ---------------------------------------------------------------- design

struct DesignCase {
    int order;
    double w;
};

// gtest calls PrintTo to name each parameter in failure messages.
void PrintTo(const DesignCase& c, std::ostream* os) { *os << "order " << c.order << " w " << c.w; }

class Butterworth : public ::testing::TestWithParam<DesignCase> {};

TEST_P(Butterworth, LowAndHighPassMatchBilinearPoles)
{
    const DesignCase c = GetParam();
    for (bool hp : {false, true}) {
        SCOPED_TRACE(hp ? "high-pass" : "low-pass");
        IirPtr iir;
        ASSERT_EQ(KORVA_OK, hp ? iir->add_butterworth_hp(iir.p, c.order, c.w)
                               : iir->add_butterworth_lp(iir.p, c.order, c.w));
        // An odd order adds one first-order section: order 5 gives 2 second-order sections plus 1,
        // that is (5 + 1) / 2 = 3.
        EXPECT_EQ((c.order + 1) / 2, sections(iir.p));
        const Zpk ref = butterworth(c.order, c.w, hp);
        expectResponse(iir.p, ref, 1e-9);
        expectPolynomial(iir.p, ref, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, Butterworth,
                         ::testing::Values(DesignCase{1, 0.1}, DesignCase{2, 0.1},
                                           DesignCase{3, 1.3}, DesignCase{4, 0.02},
                                           DesignCase{5, 2.9}, DesignCase{6, 0.7},
                                           DesignCase{8, 1.9}));

class LinkwitzRiley : public ::testing::TestWithParam<DesignCase> {};

TEST_P(LinkwitzRiley, PairMatchesSquaredButterworthAndSumsToAllPass)
{
    const DesignCase c = GetParam();
    // A Linkwitz-Riley filter of order 2n is modelled as a Butterworth of order n applied twice,
    // so half is that n.
    const int half = c.order / 2;
    IirPtr lp, hp, ap, sum;
    ASSERT_EQ(KORVA_OK, lp->add_linkwitzriley_lp(lp.p, c.order, c.w));
    ASSERT_EQ(KORVA_OK, hp->add_linkwitzriley_hp(hp.p, c.order, c.w));
    ASSERT_EQ(KORVA_OK, ap->add_linkwitzriley_ap(ap.p, c.order, c.w));

    Zpk lp_ref = butterworth(half, c.w, false);
    lp_ref.append(butterworth(half, c.w, false));
    Zpk hp_ref = butterworth(half, c.w, true);
    hp_ref.append(butterworth(half, c.w, true));
    // With an odd half-order the high-pass is negated, and the loop below checks that only then
    // does LP + HP equal the all-pass. For order 2 the sum is the first-order all-pass.
    if (half % 2 != 0)
        hp_ref.gain = -hp_ref.gain;
    const Zpk ap_ref = allpass(half, c.w);

    expectResponse(lp.p, lp_ref, 1e-9);
    expectResponse(hp.p, hp_ref, 1e-9);
    expectResponse(ap.p, ap_ref, 1e-9);
    for (double w : {0.001, 0.1, 0.9, 2.2, 3.1}) {
        const cplx sum_ref = lp_ref.at(w) + hp_ref.at(w);
        EXPECT_NEAR(std::abs(sum_ref - ap_ref.at(w)), 0.0, 1e-9) << "w=" << w;
        EXPECT_NEAR(std::abs(ap_ref.at(w)), 1.0, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, LinkwitzRiley,
                         ::testing::Values(DesignCase{2, 0.1}, DesignCase{2, 2.5},
                                           DesignCase{4, 0.05}, DesignCase{6, 1.1},
                                           DesignCase{8, 0.4}));

TEST(IirDesign, Lr2ClosedForms)
{
    const double w = 0.1;
    // z is the first-order prototype pole for w = 0.1, since tan(w/2) = tan(0.05). g_lp and g_hp
    // are the per-factor gains that give unity at DC and at Nyquist.
    const double z = (1 - std::tan(0.05)) / (1 + std::tan(0.05));
    const double g_lp = (1 - z) / 2;
    const double g_hp = (1 + z) / 2;
    struct {
        // A pointer to the function-pointer member of korva_iir_t, called as (obj->*slot)(obj,
        // order, w). This lets one table drive every design call.
        DesignSlot design;
        double b[3];
        double a[3];
    } cases[] = {
        {&korva_iir_t::add_linkwitzriley_lp,
         {g_lp * g_lp, 2 * g_lp * g_lp, g_lp * g_lp},
         {1, -2 * z, z * z}},
        {&korva_iir_t::add_linkwitzriley_hp,
         {-g_hp * g_hp, 2 * g_hp * g_hp, -g_hp * g_hp},
         {1, -2 * z, z * z}},
        {&korva_iir_t::add_linkwitzriley_ap, {-z, 1, 0}, {1, -z, 0}},
    };
    for (const auto& c : cases) {
        IirPtr iir;
        ASSERT_EQ(KORVA_OK, (iir.p->*c.design)(iir.p, 2, w));
        double b[3], a[3];
        int n = 3;
        ASSERT_EQ(KORVA_OK, iir->get_biquad_coefficients(iir.p, b, a, &n));
        ASSERT_EQ(3, n);
        for (int j = 0; j < 3; ++j) {
            // EXPECT_DOUBLE_EQ allows a difference of up to four units in the last place.
            EXPECT_DOUBLE_EQ(c.b[j], b[j]) << j;
            EXPECT_DOUBLE_EQ(c.a[j], a[j]) << j;
        }
    }

    // LP + HP is the all-pass (-z + z^-1) / (1 - z z^-1).
    IirPtr lp, hp;
    // Return codes are not checked here because these exact designs succeeded in the loop above.
    lp->add_linkwitzriley_lp(lp.p, 2, w);
    hp->add_linkwitzriley_hp(hp.p, 2, w);
    for (double x : {0.0, 0.01, 0.1, 1.0, 3.0}) {
        double lr, li, hr, hi;
        lp->get_frequency_response(lp.p, x, &lr, &li);
        hp->get_frequency_response(hp.p, x, &hr, &hi);
        const cplx zinv = std::polar(1.0, x); // the query's convention
        const cplx ap = (-z + zinv) / (1.0 - z * zinv);
        EXPECT_NEAR(lr + hr, ap.real(), 1e-14);
        EXPECT_NEAR(li + hi, ap.imag(), 1e-14);
    }
}

// Two third-order designs need 3 + 3 = 6 poles, and they end in 3 sections, not 4. Each design
// alone would round up to 2 sections, so the high-pass's first-order part is placed in the
// low-pass's first-order section.
TEST(IirDesign, OddOrdersShareOneFirstOrderSection)
{
    IirPtr iir;
    ASSERT_EQ(KORVA_OK, iir->add_butterworth_lp(iir.p, 3, 0.4));
    EXPECT_EQ(2, sections(iir.p));
    ASSERT_EQ(KORVA_OK, iir->add_butterworth_hp(iir.p, 3, 1.2));
    EXPECT_EQ(3, sections(iir.p));
    Zpk ref = butterworth(3, 0.4, false);
    ref.append(butterworth(3, 1.2, true));
    expectResponse(iir.p, ref, 1e-9);
    expectPolynomial(iir.p, ref, 1e-9);
}

TEST(IirDesign, RejectsBadOrderAndFrequency)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // below and above are one double step outside each end of the accepted range.
    const double below = std::nextafter(kMinW, 0.0);
    const double above = std::nextafter(kMaxW, 4.0);
    const DesignSlot designs[] = {
        &korva_iir_t::add_butterworth_lp,   &korva_iir_t::add_butterworth_hp,
        &korva_iir_t::add_linkwitzriley_lp, &korva_iir_t::add_linkwitzriley_hp,
        &korva_iir_t::add_linkwitzriley_ap,
    };
    struct {
        int order;
        double w;
        int expected;
    } cases[] = {
        {2, kMinW, KORVA_OK},  {2, kMaxW, KORVA_OK},          {2, below, KORVA_ERR_INVALID},
        {2, above, KORVA_ERR_INVALID}, {2, nan, KORVA_ERR_INVALID}, {2, -1.0, KORVA_ERR_INVALID},
        {0, 1.0, KORVA_ERR_INVALID},   {-2, 1.0, KORVA_ERR_INVALID},
    };
    for (DesignSlot design : designs) {
        for (const auto& c : cases) {
            IirPtr iir;
            EXPECT_EQ(c.expected, (iir.p->*design)(iir.p, c.order, c.w))
                << c.order << " " << c.w;
            // A rejected design must leave the cascade with no sections.
            if (c.expected != KORVA_OK) {
                EXPECT_EQ(0, sections(iir.p));
            }
        }
        IirPtr iir;
        EXPECT_EQ(KORVA_ERR_NULL, (iir.p->*design)(nullptr, 2, 1.0));
    }
    // Linkwitz-Riley designs need an even order.
    for (int i = 2; i < 5; ++i) {
        IirPtr iir;
        // designs[2] to designs[4] are the three Linkwitz-Riley slots.
        EXPECT_EQ(KORVA_ERR_INVALID, (iir.p->*designs[i])(iir.p, 3, 1.0));
        EXPECT_EQ(0, sections(iir.p));
    }
}

// --------------------------------------------------------------- queries

TEST(IirQueries, ArraySizesAndEmptyCascade)
{
    IirPtr iir;
    double b[16], a[16];
    // The capacity is given as the highest order that fits. An empty cascade reports order 0, with
    // b and a both equal to [1].
    int order = 4;
    ASSERT_EQ(KORVA_OK, iir->get_coefficients(iir.p, b, a, &order));
    EXPECT_EQ(0, order);
    EXPECT_EQ(1.0, b[0]);
    EXPECT_EQ(1.0, a[0]);
    // A capacity of zero doubles is enough when there are no sections.
    int n = 0;
    EXPECT_EQ(KORVA_OK, iir->get_biquad_coefficients(iir.p, b, a, &n));
    EXPECT_EQ(0, n);
    // r and i are preset to 7 so that the test sees them overwritten with exactly 1 + 0j.
    double r = 7, i = 7;
    ASSERT_EQ(KORVA_OK, iir->get_frequency_response(iir.p, 1.0, &r, &i));
    EXPECT_EQ(1.0, r);
    EXPECT_EQ(0.0, i);

    // A negative capacity leaves no room even for the leading coefficient.
    order = -1;
    EXPECT_EQ(KORVA_ERR_TOO_SMALL, iir->get_coefficients(iir.p, b, a, &order));

    // An order-6 Butterworth gives 3 sections, which is 9 doubles per array.
    ASSERT_EQ(KORVA_OK, iir->add_butterworth_lp(iir.p, 6, 0.3));
    n = 9;
    EXPECT_EQ(KORVA_OK, iir->get_biquad_coefficients(iir.p, b, a, &n));
    EXPECT_EQ(9, n);
    for (double& x : b)
        x = -5;
    n = 8;
    // One double short of the 9 needed fails the call. n stays 8 and b[0] keeps its -5, so nothing
    // is written.
    EXPECT_EQ(KORVA_ERR_TOO_SMALL, iir->get_biquad_coefficients(iir.p, b, a, &n));
    EXPECT_EQ(8, n);
    EXPECT_EQ(-5, b[0]);

    // get_coefficients stops at the first section that does not fit and
    // leaves the product so far.
    order = 3;
    // Worked case: the first section reaches order 2, which fits in 3, but the second would make
    // 4. The call therefore reports 2.
    EXPECT_EQ(KORVA_ERR_TOO_SMALL, iir->get_coefficients(iir.p, b, a, &order));
    EXPECT_EQ(2, order);
    IirPtr one;
    one->add_linkwitzriley_lp(one.p, 2, 0.3);
    order = 1;
    // The single section of order 2 exceeds a capacity of 1, so no section fits and the reported
    // order is 0.
    EXPECT_EQ(KORVA_ERR_TOO_SMALL, one->get_coefficients(one.p, b, a, &order));
    EXPECT_EQ(0, order);
}

TEST(IirQueries, ResponseRange)
{
    IirPtr iir;
    iir->add_butterworth_lp(iir.p, 2, 0.3);
    double r, i;
    struct {
        double w;
        int expected;
    } cases[] = {{10.0, KORVA_OK},
                 {-10.0, KORVA_OK},
                 {10.000001, KORVA_ERR_INVALID},
                 {-10.000001, KORVA_ERR_INVALID},
                 {std::numeric_limits<double>::quiet_NaN(), KORVA_ERR_INVALID}};
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, iir->get_frequency_response(iir.p, c.w, &r, &i)) << c.w;
}

// The response is the documented product of the sections, evaluated with the
// terms grouped exactly as below, so every caller gets the same bits.
TEST(IirQueries, ResponseArithmeticIsExact)
{
    IirPtr iir;
    // Order 5 gives 3 sections and order 4 gives 2, so 5 sections fill the 15 doubles.
    ASSERT_EQ(KORVA_OK, iir->add_butterworth_lp(iir.p, 5, 0.6));
    ASSERT_EQ(KORVA_OK, iir->add_linkwitzriley_hp(iir.p, 4, 1.3));
    double b[15], a[15];
    int n = 15;
    ASSERT_EQ(KORVA_OK, iir->get_biquad_coefficients(iir.p, b, a, &n));
    ASSERT_EQ(15, n);
    for (int k = -200; k <= 200; ++k) {
        // w steps by 0.05, shifted by 0.0123 times k % 7. That remainder takes the sign of k, so
        // negative k shifts upward. Points beyond ±10 are skipped.
        const double w = k * 0.05 - 0.0123 * (k % 7);
        if (w < -10 || w > 10)
            continue;
        const double cw = std::cos(w), sw = std::sin(w);
        double nr = 1, ni = 0, dr = 1, di = 0;
        for (int s = 0; s < 5; ++s) {
            const double b0 = b[3 * s], b1 = b[3 * s + 1], b2 = b[3 * s + 2];
            const double a1 = a[3 * s + 1], a2 = a[3 * s + 2];
            // These lines expand b0 + b1 e^{jw} + b2 e^{2jw} using cos 2w = cw² - sw² and sin 2w =
            // 2·cw·sw, which is the query's e^{+jw} convention. a0 is taken as 1.
            const double fr = b0 + b1 * cw + b2 * (cw * cw - sw * sw);
            const double fi = b1 * sw + 2 * b2 * cw * sw;
            const double gr = 1 + a1 * cw + a2 * (cw * cw - sw * sw);
            const double gi = a1 * sw + 2 * a2 * cw * sw;
            // The numerator and denominator products are accumulated separately. The single
            // division below forms num·conj(den)/|den|².
            const double r = nr * fr - ni * fi;
            ni = nr * fi + ni * fr;
            nr = r;
            const double q = dr * gr - di * gi;
            di = dr * gi + di * gr;
            dr = q;
        }
        const double mag2 = dr * dr + di * di;
        double re = 0, im = 0;
        ASSERT_EQ(KORVA_OK, iir->get_frequency_response(iir.p, w, &re, &im));
        // EXPECT_EQ demands bit-identical results, so the grouping above must match the library
        // term for term.
        EXPECT_EQ((nr * dr + ni * di) / mag2, re) << "w=" << w;
        EXPECT_EQ((ni * dr - nr * di) / mag2, im) << "w=" << w;
    }
}

TEST(IirObject, NullArguments)
{
    IirPtr iir;
    double d[4];
    int n = 3;
    float x[4] = {};
    EXPECT_EQ(KORVA_ERR_NULL, iir->process(nullptr, x, 4));
    // A null buffer is reported even when the count is zero.
    EXPECT_EQ(KORVA_ERR_NULL, iir->process(iir.p, nullptr, 0));
    EXPECT_EQ(KORVA_ERR_NULL, iir->reset(nullptr));
    EXPECT_EQ(KORVA_ERR_NULL, iir->clear(nullptr));
    EXPECT_EQ(KORVA_ERR_NULL, iir->get_coefficients(nullptr, d, d, &n));
    EXPECT_EQ(KORVA_ERR_NULL, iir->get_coefficients(iir.p, nullptr, d, &n));
    EXPECT_EQ(KORVA_ERR_NULL, iir->get_coefficients(iir.p, d, nullptr, &n));
    EXPECT_EQ(KORVA_ERR_NULL, iir->get_coefficients(iir.p, d, d, nullptr));
    EXPECT_EQ(KORVA_ERR_NULL, iir->get_biquad_coefficients(nullptr, d, d, &n));
    EXPECT_EQ(KORVA_ERR_NULL, iir->get_biquad_coefficients(iir.p, nullptr, d, &n));
    EXPECT_EQ(KORVA_ERR_NULL, iir->get_biquad_coefficients(iir.p, d, nullptr, &n));
    EXPECT_EQ(KORVA_ERR_NULL, iir->get_biquad_coefficients(iir.p, d, d, nullptr));
    EXPECT_EQ(KORVA_ERR_NULL, iir->get_frequency_response(nullptr, 1, d, d));
    EXPECT_EQ(KORVA_ERR_NULL, iir->get_frequency_response(iir.p, 1, nullptr, d));
    EXPECT_EQ(KORVA_ERR_NULL, iir->get_frequency_response(iir.p, 1, d, nullptr));
    iir->free(nullptr);

    // A zero count with a valid buffer succeeds, while a negative count is invalid.
    EXPECT_EQ(KORVA_OK, iir->process(iir.p, x, 0));
    EXPECT_EQ(KORVA_ERR_INVALID, iir->process(iir.p, x, -1));
}

// A cleared and redesigned cascade goes on from the state in its slots; a
// reset one starts from silence.
TEST(IirObject, ClearKeepsStateResetZeroesIt)
{
    // The 50-sample test signal is deterministic, so repeated runs compare exactly.
    std::vector<float> noise(50);
    for (size_t k = 0; k < noise.size(); ++k)
        noise[k] = std::sin(0.7 * k) + 0.3f * std::cos(2.1 * k);

    // run processes the signal once and then optionally clears and repeats the identical design,
    // or resets, or both. It returns the second pass over the same signal.
    auto run = [&](bool clear, bool reset) {
        IirPtr iir;
        iir->add_butterworth_lp(iir.p, 4, 0.5);
        std::vector<float> x = noise;
        iir->process(iir.p, x.data(), (int)x.size());
        if (clear) {
            iir->clear(iir.p);
            EXPECT_EQ(0, sections(iir.p));
            iir->add_butterworth_lp(iir.p, 4, 0.5);
        }
        if (reset)
            iir->reset(iir.p);
        x = noise;
        iir->process(iir.p, x.data(), (int)x.size());
        return x;
    };
    auto fresh = [&]() {
        IirPtr iir;
        iir->add_butterworth_lp(iir.p, 4, 0.5);
        std::vector<float> x = noise;
        iir->process(iir.p, x.data(), (int)x.size());
        return x;
    };
    // Clearing and redesigning the same filter gives bit-equal output to not clearing at all, so
    // the filter state lives on in the reused slots.
    EXPECT_EQ(run(false, false), run(true, false));
    // A second pass that carries state from the first must differ from a pass that starts from
    // silence.
    EXPECT_NE(fresh(), run(false, false));
    EXPECT_EQ(fresh(), run(true, true));
}

// ------------------------------------------------------------ allocation

TEST(IirAllocation, FailuresAreReturnedNotKept)
{
    korva_test::CountingAlloc heap;
    // Failing the first allocation makes construction return null, and nothing is left allocated.
    heap.failAt(1);
    EXPECT_EQ(nullptr, korva_iir_alloc(heap.record()));
    EXPECT_EQ(0u, heap.live());

    {
        IirPtr iir(heap.record());
        ASSERT_NE(nullptr, iir.p);
        // The failed design adds no sections and leaves the object usable, so the retry below
        // succeeds.
        heap.failAt(1);
        EXPECT_EQ(KORVA_ERR_ALLOC, iir->add_linkwitzriley_lp(iir.p, 4, 0.2));
        EXPECT_EQ(0, sections(iir.p));
        EXPECT_EQ(KORVA_OK, iir->add_linkwitzriley_lp(iir.p, 4, 0.2));
        EXPECT_EQ(2, sections(iir.p));
        // A redesign into the same number of sections needs no memory.
        const int before = heap.allocs();
        iir->clear(iir.p);
        EXPECT_EQ(KORVA_OK, iir->add_linkwitzriley_lp(iir.p, 4, 0.9));
        EXPECT_EQ(before, heap.allocs());
    }
    EXPECT_EQ(0u, heap.live());
    EXPECT_EQ(0, heap.foreignFrees());
}

} // namespace
