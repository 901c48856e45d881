/*
 * Builds causal filters as cascades of biquad sections held in a growable array inside impl_t,
 * whose first member is the public function table handed out by korva_iir_alloc. The design calls
 * place analogue poles, map them with the bilinear transform and append sections through
 * add_biquad_stage, which folds pairs of first-order sections into one second-order section.
 * process runs each section over the whole block in turn, reset zeroes the state of the sections
 * in use, and clear only drops the count, so memory and slot state survive. The queries expand the
 * cascade into one polynomial pair, list the sections or evaluate the complex response.
 */
#include "dsp/iir/iir.h"

#include <math.h>
#include <string.h>

#include "dsp/iir/iir_kernel.h"

namespace {

const double kPi = 3.141592653589793;
/* Design cut-offs: [pi / 10^6, pi * (1 - 10^-6)]. */
const double kMinCutoff = 3.1415926535897933e-6;
const double kMaxCutoff = 3.1415895119971395;
/* Response queries accept any w in [-10, 10]. */
const double kMaxResponseW = 10.0;

// interface must stay the first member: impl() reinterprets the public pointer as the whole
// object. biquads_cap counts allocated slots and biquads_num the sections in use, with num <= cap.
struct impl_t {
    korva_iir_t interface;
    korva_alloc_t allocator;
    bq_t* biquads;
    int biquads_cap;
    int biquads_num;
};

// Valid only for pointers returned by korva_iir_alloc, where the interface sits at offset zero.
impl_t* impl(korva_iir_t* iir) { return reinterpret_cast<impl_t*>(iir); }

/* Written as a positive range test so that NaN is rejected too. */
bool cutoff_ok(double w) { return w >= kMinCutoff && w <= kMaxCutoff; }

/* Sections needed by a design of `order` poles: one per pair, one for an odd
 * pole left over. Written without order + 1, which could overflow. */
int sections_for(int order) { return order / 2 + (order & 1); }

// Also true for a pure gain section (b1 = a1 = 0), which can therefore absorb a later first-order
// section.
bool is_first_order(const bq_t& bq) { return bq.b2 == 0.0 && bq.a2 == 0.0; }

// Grows to exactly n slots, copying only the sections in use and zeroing the rest. Slots between
// biquads_num and the old capacity lose their kept state on growth. On allocation failure the old
// array stays untouched. Example: cap 2, num 2, n 3 allocates 3, copies 2 and zeroes 1.
int reserve_biquad_stages(impl_t* self, int n)
{
    if (self->biquads_cap >= n)
        return KORVA_OK;
    bq_t* grown = static_cast<bq_t*>(korva_alloc(&self->allocator, (size_t)n * sizeof(bq_t)));
    if (grown == nullptr)
        return KORVA_ERR_ALLOC;
    if (self->biquads_num > 0)
        memcpy(grown, self->biquads, (size_t)self->biquads_num * sizeof(bq_t));
    memset(grown + self->biquads_num, 0, (size_t)(n - self->biquads_num) * sizeof(bq_t));
    korva_free(&self->allocator, self->biquads);
    self->biquads = grown;
    self->biquads_cap = n;
    return KORVA_OK;
}

// A first-order stage merges into the first section that still has b2 = a2 = 0 by multiplying the
// factors: (1 + a1 z^-1)(1 + A1 z^-1) with a1 = -0.5 and A1 = -0.3 gives a1 = -0.8 and a2 = 0.15.
// The merged section is then second-order, so the next first-order stage needs another partner or
// a new slot.
int add_biquad_stage(impl_t* self, double b0, double b1, double b2, double a1, double a2)
{
    bq_t* target = nullptr;
    if (b2 == 0.0 && a2 == 0.0) {
        /* Two first-order sections share one second-order section. */
        for (int i = 0; i < self->biquads_num; ++i) {
            if (is_first_order(self->biquads[i])) {
                target = &self->biquads[i];
                break;
            }
        }
    }
    if (target != nullptr) {
        const double B0 = target->b0;
        const double B1 = target->b1;
        const double A1 = target->a1;
        target->b0 = b0 * B0;
        target->b1 = b1 * B0 + b0 * B1;
        target->b2 = b1 * B1;
        target->a1 = A1 + a1;
        target->a2 = a1 * A1;
    } else {
        const int result = reserve_biquad_stages(self, self->biquads_num + 1);
        if (result != KORVA_OK)
            return result;
        /* A slot reused after clear keeps its state; a new one is zeroed. */
        target = &self->biquads[self->biquads_num++];
        target->b0 = b0;
        target->b1 = b1;
        target->b2 = b2;
        target->a1 = a1;
        target->a2 = a2;
    }
    // Runs on every section just written, whether new or merged.
    korva_iir_optimize_biquad(target);
    return KORVA_OK;
}

/* Digital pole of an analogue pole p = omega (cos theta + j sin theta) under
 * the bilinear transform z = (1 + p) / (1 - p). */
void bilinear_pole(double omega, double theta, double* re_z, double* im_z)
{
    const double re_p = omega * cos(theta);
    const double im_p = omega * sin(theta);
    // |1 - p|^2, since |p| = omega; the numerator (1 + p)(1 - conj p) gives 1 - omega^2 and 2
    // im_p. Example: theta = pi gives the real pole (1 - omega) / (1 + omega), the same value used
    // for the odd pole below.
    const double d = 1.0 - 2.0 * re_p + omega * omega;
    *re_z = (1.0 - omega * omega) / d;
    *im_z = 2.0 * im_p / d;
}

// omega = tan(w / 2) prewarps the cut-off so that the digital response is -3 dB exactly at w. Each
// conjugate pair becomes the denominator 1 - 2 re_z z^-1 + |z|^2 z^-2; g makes the low-pass gain 1
// at DC, where the numerator g(1 + z^-1)^2 gives 4g, and the high-pass gain 1 at Nyquist.
int add_butterworth(korva_iir_t* iir, int order, double w, bool highpass)
{
    if (iir == nullptr)
        return KORVA_ERR_NULL;
    if (order <= 0 || !cutoff_ok(w))
        return KORVA_ERR_INVALID;
    impl_t* self = impl(iir);
    const double omega = tan(w / 2.0);
    // Reserving every section up front means an allocation failure returns before any section is
    // added; the per-stage reserve in add_biquad_stage then always finds room.
    int result = reserve_biquad_stages(self, self->biquads_num + sections_for(order));
    if (result != KORVA_OK)
        return result;
    for (int i = 0; i < order / 2; ++i) {
        // Left-half-plane pole angles. Example: order 3 gives theta = 2 pi / 3 for its single
        // pair, and the pole at pi is the odd one handled below.
        const double theta = (order + 1.0 + 2.0 * i) * kPi / (2.0 * order);
        double re_z, im_z;
        bilinear_pole(omega, theta, &re_z, &im_z);
        const double mag2 = re_z * re_z + im_z * im_z;
        if (highpass) {
            const double g = (1.0 + 2.0 * re_z + mag2) / 4.0;
            result = add_biquad_stage(self, g, -2.0 * g, g, -2.0 * re_z, mag2);
        } else {
            const double g = (1.0 - 2.0 * re_z + mag2) / 4.0;
            result = add_biquad_stage(self, g, 2.0 * g, g, -2.0 * re_z, mag2);
        }
        if (result != KORVA_OK)
            return result;
    }
    if (order % 2 != 0) {
        // For the low-pass, g = (1 - z) / 2 gives a numerator 2g equal to the denominator 1 - z at
        // DC, so the gain there is 1.
        const double z = (1.0 - omega) / (1.0 + omega);
        if (highpass) {
            const double g = (1.0 + z) / 2.0;
            result = add_biquad_stage(self, g, -g, 0.0, -z, 0.0);
        } else {
            const double g = (1.0 - z) / 2.0;
            result = add_biquad_stage(self, g, g, 0.0, -z, 0.0);
        }
    }
    // Holds the last stage's status; for an even order it is the OK left by the loop.
    return result;
}

void iir_free(korva_iir_t* iir)
{
    if (iir == nullptr)
        return;
    impl_t* self = impl(iir);
    korva_free(&self->allocator, self->biquads);
    /* korva_free reads the record before releasing, so the object may go
     * through its own copy. */
    korva_free(&self->allocator, self);
}

int iir_process(korva_iir_t* iir, float* samples, int num_samples)
{
    if (iir == nullptr || samples == nullptr)
        return KORVA_ERR_NULL;
    if (num_samples == 0)
        return KORVA_OK;
    if (num_samples < 0)
        return KORVA_ERR_INVALID;
    impl_t* self = impl(iir);
    // Each section filters the whole block before the next one starts, working in place on the
    // same buffer.
    for (int i = 0; i < self->biquads_num; ++i)
        korva_iir_process_biquad(&self->biquads[i], samples, num_samples);
    return KORVA_OK;
}

int iir_reset(korva_iir_t* iir)
{
    if (iir == nullptr)
        return KORVA_ERR_NULL;
    impl_t* self = impl(iir);
    for (int i = 0; i < self->biquads_num; ++i) {
        self->biquads[i].s1 = 0.0f;
        self->biquads[i].s2 = 0.0f;
    }
    return KORVA_OK;
}

int iir_clear(korva_iir_t* iir)
{
    if (iir == nullptr)
        return KORVA_ERR_NULL;
    impl(iir)->biquads_num = 0;
    return KORVA_OK;
}

// Multiplies the sections into b and a in place, raising the order by 2 for a second-order
// section, 1 for a first-order one and 0 for a gain. The inner loops run j downward so that each
// new coefficient reads lower ones not yet overwritten. On TOO_SMALL, *order and the arrays hold
// the product of the sections before the failing one.
int iir_get_coefficients(korva_iir_t* iir, double* b, double* a, int* order)
{
    if (iir == nullptr || b == nullptr || a == nullptr || order == nullptr)
        return KORVA_ERR_NULL;
    const int capacity = *order;
    /* Arrays of capacity + 1 doubles: a negative capacity leaves no room even
     * for the leading coefficient. */
    if (capacity < 0)
        return KORVA_ERR_TOO_SMALL;
    impl_t* self = impl(iir);
    int n = 0;
    *order = 0;
    // An empty cascade yields b = a = [1] with order 0, so capacity 0 is enough for it.
    b[0] = 1.0;
    a[0] = 1.0;
    for (int i = 0; i < self->biquads_num; ++i) {
        const bq_t& s = self->biquads[i];
        if (s.b2 != 0.0 || s.a2 != 0.0) {
            if (n + 2 > capacity)
                return KORVA_ERR_TOO_SMALL;
            b[n + 1] = b[n + 2] = 0.0;
            a[n + 1] = a[n + 2] = 0.0;
            for (int j = n; j >= 0; --j) {
                b[j + 2] = s.b2 * b[j] + s.b0 * b[j + 2] + s.b1 * b[j + 1];
                a[j + 2] = s.a2 * a[j] + s.a1 * a[j + 1] + a[j + 2];
            }
            b[1] = s.b0 * b[1] + s.b1 * b[0];
            a[1] = a[1] + s.a1;
            b[0] = s.b0 * b[0];
            n += 2;
        } else if (s.b1 != 0.0 || s.a1 != 0.0) {
            if (n + 1 > capacity)
                return KORVA_ERR_TOO_SMALL;
            b[n + 1] = 0.0;
            a[n + 1] = 0.0;
            // Example: two stages with a1 = 0.5 turn a = [1, 0.5] into [1, 1, 0.25].
            for (int j = n; j >= 0; --j) {
                b[j + 1] = s.b0 * b[j + 1] + s.b1 * b[j];
                a[j + 1] = s.a1 * a[j] + a[j + 1];
            }
            b[0] = s.b0 * b[0];
            n += 1;
        } else {
            for (int j = 0; j <= n; ++j)
                b[j] = s.b0 * b[j];
        }
        *order = n;
    }
    return KORVA_OK;
}

int iir_get_biquad_coefficients(korva_iir_t* iir, double* b, double* a, int* array_sizes)
{
    if (iir == nullptr || b == nullptr || a == nullptr || array_sizes == nullptr)
        return KORVA_ERR_NULL;
    impl_t* self = impl(iir);
    // Example: 2 sections need 6 doubles per array; on failure *array_sizes keeps its entry value.
    if (*array_sizes < 3 * self->biquads_num)
        return KORVA_ERR_TOO_SMALL;
    for (int k = 0; k < self->biquads_num; ++k) {
        const bq_t& s = self->biquads[k];
        b[3 * k] = s.b0;
        b[3 * k + 1] = s.b1;
        b[3 * k + 2] = s.b2;
        a[3 * k] = 1.0;
        a[3 * k + 1] = s.a1;
        a[3 * k + 2] = s.a2;
    }
    *array_sizes = 3 * self->biquads_num;
    return KORVA_OK;
}

// Accumulates the numerators and the denominators as separate complex products and divides once at
// the end, by multiplying by the denominator's conjugate. Example: at w = 0 each section
// contributes (b0 + b1 + b2) / (1 + a1 + a2).
int iir_get_frequency_response(korva_iir_t* iir, double w, double* response_r,
                               double* response_i)
{
    if (iir == nullptr || response_r == nullptr || response_i == nullptr)
        return KORVA_ERR_NULL;
    if (!(w >= -kMaxResponseW && w <= kMaxResponseW))
        return KORVA_ERR_INVALID;
    impl_t* self = impl(iir);
    const double cw = cos(w);
    const double sw = sin(w);
    // cos 2w from the double-angle identity, so no extra cos call is needed.
    const double c2w = cw * cw - sw * sw;
    double num_r = 1.0, num_i = 0.0;
    double den_r = 1.0, den_i = 0.0;
    for (int k = 0; k < self->biquads_num; ++k) {
        const bq_t& s = self->biquads[k];
        const double nr = s.b0 + s.b1 * cw + s.b2 * c2w;
        /* ((2 b2) cos w) sin w, left to right: another grouping changes
         * the last bit of the result. */
        const double ni = s.b1 * sw + 2.0 * s.b2 * cw * sw;
        const double dr = 1.0 + s.a1 * cw + s.a2 * c2w;
        const double di = s.a1 * sw + 2.0 * s.a2 * cw * sw;
        const double next_num_r = num_r * nr - num_i * ni;
        num_i = num_r * ni + num_i * nr;
        num_r = next_num_r;
        const double next_den_r = den_r * dr - den_i * di;
        den_i = den_r * di + den_i * dr;
        den_r = next_den_r;
    }
    const double den_mag2 = den_r * den_r + den_i * den_i;
    *response_r = (num_r * den_r + num_i * den_i) / den_mag2;
    *response_i = (num_i * den_r - num_r * den_i) / den_mag2;
    return KORVA_OK;
}

int iir_add_butterworth_lp(korva_iir_t* iir, int order, double w_cutoff)
{
    return add_butterworth(iir, order, w_cutoff, false);
}

int iir_add_butterworth_hp(korva_iir_t* iir, int order, double w_cutoff)
{
    return add_butterworth(iir, order, w_cutoff, true);
}

// Appends the same Butterworth of half the order twice; a bad cut-off fails in the first call,
// before anything is appended.
int iir_add_linkwitzriley_lp(korva_iir_t* iir, int order, double w_cutoff)
{
    if (iir == nullptr)
        return KORVA_ERR_NULL;
    if (order <= 0 || order % 2 != 0)
        return KORVA_ERR_INVALID;
    const int result = add_butterworth(iir, order / 2, w_cutoff, false);
    if (result != KORVA_OK)
        return result;
    return add_butterworth(iir, order / 2, w_cutoff, false);
}

int iir_add_linkwitzriley_hp(korva_iir_t* iir, int order, double w_cutoff)
{
    if (iir == nullptr)
        return KORVA_ERR_NULL;
    if (order <= 0 || order % 2 != 0)
        return KORVA_ERR_INVALID;
    int result = add_butterworth(iir, order / 2, w_cutoff, true);
    if (result != KORVA_OK)
        return result;
    result = add_butterworth(iir, order / 2, w_cutoff, true);
    if (result != KORVA_OK)
        return result;
    // Example: order 6 gives m = 3 and flips, order 4 gives m = 2 and does not. Negating the last
    // numerator negates the whole cascade.
    if ((order / 2) % 2 != 0) {
        /* An odd Butterworth squared is inverted against the low-pass; flip
         * the sign so that low-pass + high-pass is the all-pass. */
        impl_t* self = impl(iir);
        bq_t* last = &self->biquads[self->biquads_num - 1];
        last->b0 = -last->b0;
        last->b1 = -last->b1;
        last->b2 = -last->b2;
        korva_iir_optimize_biquad(last);
    }
    return KORVA_OK;
}

// Uses the Butterworth poles of order / 2, with each numerator equal to its denominator reversed
// (mag2, -2 re_z, 1), so the magnitude is 1 at every w. Example: order 6 gives m = 3, one pair at
// theta = 2 pi / 3 and the real pole as (-z + z^-1) / (1 - z z^-1).
int iir_add_linkwitzriley_ap(korva_iir_t* iir, int order, double w_cutoff)
{
    if (iir == nullptr)
        return KORVA_ERR_NULL;
    if (order <= 0 || order % 2 != 0 || !cutoff_ok(w_cutoff))
        return KORVA_ERR_INVALID;
    impl_t* self = impl(iir);
    const int m = order / 2;
    const double omega = tan(w_cutoff / 2.0);
    int result = reserve_biquad_stages(self, self->biquads_num + sections_for(m));
    if (result != KORVA_OK)
        return result;
    // order / 4 equals m / 2, the number of conjugate pairs.
    for (int i = 0; i < order / 4; ++i) {
        const double theta = (m + 1.0 + 2.0 * i) * kPi / (2.0 * m);
        double re_z, im_z;
        bilinear_pole(omega, theta, &re_z, &im_z);
        const double mag2 = re_z * re_z + im_z * im_z;
        result = add_biquad_stage(self, mag2, -2.0 * re_z, 1.0, -2.0 * re_z, mag2);
        if (result != KORVA_OK)
            return result;
    }
    if (m % 2 != 0) {
        const double z = (1.0 - omega) / (1.0 + omega);
        result = add_biquad_stage(self, -z, 1.0, 0.0, -z, 0.0);
    }
    return result;
}

} // namespace

// The object comes from the caller's record; later allocations go through the copy in
// self->allocator, which stays zeroed when allocator is null. memset also leaves biquads null and
// both counts 0.
extern "C" korva_iir_t* korva_iir_alloc(korva_alloc_t* allocator)
{
    impl_t* self = static_cast<impl_t*>(korva_alloc(allocator, sizeof(impl_t)));
    if (self == nullptr)
        return nullptr;
    memset(self, 0, sizeof(*self));
    if (allocator != nullptr)
        self->allocator = *allocator;
    korva_iir_t* t = &self->interface;
    t->free = iir_free;
    t->process = iir_process;
    t->reset = iir_reset;
    t->clear = iir_clear;
    t->get_coefficients = iir_get_coefficients;
    t->get_biquad_coefficients = iir_get_biquad_coefficients;
    t->get_frequency_response = iir_get_frequency_response;
    t->add_butterworth_lp = iir_add_butterworth_lp;
    t->add_butterworth_hp = iir_add_butterworth_hp;
    t->add_linkwitzriley_lp = iir_add_linkwitzriley_lp;
    t->add_linkwitzriley_hp = iir_add_linkwitzriley_hp;
    t->add_linkwitzriley_ap = iir_add_linkwitzriley_ap;
    return t;
}
