/* The FFT module record, its objects and the scalar variant's entries. */

#include "dsp/fft/fft.h"

#include <math.h>
#include <stddef.h>

#include "dsp/fft/fft_impl.h"

// Powers of two have a single set bit, so n & (n - 1) is zero only for them: 64 & 63 = 0 passes,
// while 12 & 11 = 8 is rejected.
int korva_fft_check_config(const korva_fft_object_t* fft, const korva_fft_config_t* config)
{
    if (!fft || !config)
        return KORVA_ERR_NULL;
    const int n = config->size;
    if (n < 1 || n > KORVA_FFT_MAX_SIZE || (n & (n - 1)) != 0)
        return KORVA_ERR_INVALID;
    return KORVA_OK;
}

// Both tables are needed by every transform, so a missing table is reported as an allocation error
// rather than run.
int korva_fft_check_run(const korva_fft_object_t* fft, const float* in, const float* out)
{
    if (!fft || !in || !out)
        return KORVA_ERR_NULL;
    const fft_impl_t* impl = reinterpret_cast<const fft_impl_t*>(fft);
    if (!impl->bitrev || !impl->twiddles)
        return KORVA_ERR_ALLOC;
    return KORVA_OK;
}

// Counts bits = log2(n) for a power of two, then reverses that many low bits of index; for n = 8,
// bits = 3 and index 3 (011) becomes 6 (110).
int korva_fft_bit_reverse(int index, unsigned n)
{
    if (n < 2)
        return 0;
    int bits = 0;
    while (bits < 31 && (2u << bits) <= n)
        ++bits;
    unsigned v = (unsigned)index;
    unsigned r = 0;
    for (int b = 0; b < bits; ++b) {
        r = (r << 1) | (v & 1u);
        v >>= 1;
    }
    return (int)r;
}

// The constant is 2π in float, so for f = 1 and n = 4, theta = -π/2, giving c ≈ 0 and s = -1.
void korva_fft_twiddle(int f, int n, float* c, float* s)
{
    const float theta = -((float)f * 6.2831855f / (float)n);
    *c = cosf(theta);
    *s = sinf(theta);
}

// Both new blocks are allocated before either old one is freed, which keeps the call all or
// nothing. A length reset to zero tells the caller that the table must be refilled.
int korva_fft_reserve(fft_impl_t* fft, int bitrev_entries, int twiddle_floats)
{
    korva_context_t* owner = fft->ops->owner;
    int* bitrev = NULL;
    float* twiddles = NULL;
    // A request of 0, or one within capacity, allocates nothing and leaves that table as it is.
    if (bitrev_entries > fft->bitrev_cap) {
        bitrev = (int*)owner->mem_alloc(owner, (size_t)bitrev_entries * sizeof(int));
        if (!bitrev)
            return KORVA_ERR_ALLOC;
    }
    if (twiddle_floats > fft->twiddles_cap) {
        twiddles = (float*)owner->mem_alloc(owner, (size_t)twiddle_floats * sizeof(float));
        if (!twiddles) {
            owner->mem_free(owner, bitrev);
            return KORVA_ERR_ALLOC;
        }
    }
    if (bitrev) {
        owner->mem_free(owner, fft->bitrev);
        fft->bitrev = bitrev;
        fft->bitrev_cap = bitrev_entries;
        fft->bitrev_len = 0;
    }
    if (twiddles) {
        owner->mem_free(owner, fft->twiddles);
        fft->twiddles = twiddles;
        fft->twiddles_cap = twiddle_floats;
        fft->twiddles_len = 0;
    }
    return KORVA_OK;
}

// Rebuilds only the tables whose size changed. Switching a 16-point object between real and
// complex keeps its 16 twiddle floats and rebuilds only the permutation (8 versus 16 points).
static int scalar_configure(korva_fft_object_t* object, const korva_fft_config_t* config)
{
    const int checked = korva_fft_check_config(object, config);
    if (checked != KORVA_OK)
        return checked;
    const int n = config->size;
    fft_impl_t* fft = korva_fft_impl(object);
    /* Real mode transforms N/2 complex points; both modes of one N share the
     * N/2 twiddles. */
    const int points = config->is_real ? n / 2 : n;
    const int new_bitrev = points != fft->bitrev_len;
    const int new_twiddles = n != fft->twiddles_len;
    const int err = korva_fft_reserve(fft, new_bitrev ? points : 0, new_twiddles ? n : 0);
    if (err != KORVA_OK)
        return err;
    if (new_bitrev) {
        for (int i = 0; i < points; ++i)
            fft->bitrev[i] = korva_fft_bit_reverse(i, (unsigned)points);
        fft->bitrev_len = points;
    }
    if (new_twiddles) {
        // Fills N/2 (cos, sin) pairs, which is N floats and matches twiddles_len = n.
        for (int k = 0; k < n / 2; ++k)
            korva_fft_twiddle(k, n, &fft->twiddles[2 * k], &fft->twiddles[2 * k + 1]);
        fft->twiddles_len = n;
    }
    // Stored only after both tables are ready, so a failed call leaves the previous configuration
    // in force.
    fft->is_real = config->is_real;
    fft->size = n;
    return KORVA_OK;
}

// Runs with the size and mode of the last successful configure.
static int scalar_run(korva_fft_object_t* object, const float* in, float* out, int inverse)
{
    const int checked = korva_fft_check_run(object, in, out);
    if (checked != KORVA_OK)
        return checked;
    const fft_impl_t* fft = korva_fft_impl(object);
    korva_fft_scalar_transform(fft->bitrev, fft->twiddles, fft->is_real, fft->size, inverse, in, out);
    return KORVA_OK;
}

static int scalar_forward(korva_fft_object_t* object, const float* in, float* out)
{
    return scalar_run(object, in, out, 0);
}

static int scalar_inverse(korva_fft_object_t* object, const float* in, float* out)
{
    return scalar_run(object, in, out, 1);
}

static void fft_free(korva_fft_object_t* object)
{
    if (!object)
        return;
    fft_impl_t* fft = korva_fft_impl(object);
    // Reaches the allocator through the record table, so the module record must outlive its
    // objects.
    korva_context_t* owner = fft->ops->owner;
    owner->mem_free(owner, fft->bitrev);
    owner->mem_free(owner, fft->twiddles);
    owner->mem_free(owner, fft);
}

static void* fft_create(korva_module_t* module)
{
    if (!module)
        return NULL;
    korva_fft_t* record = reinterpret_cast<korva_fft_t*>(module);
    korva_context_t* owner = record->ops.owner;
    fft_impl_t* fft = (fft_impl_t*)owner->mem_alloc(owner, sizeof(fft_impl_t));
    if (!fft)
        return NULL;
    *fft = fft_impl_t();
    fft->ops = &record->ops;
    korva_fft_object_t* object = reinterpret_cast<korva_fft_object_t*>(fft);
    const korva_fft_config_t initial = {0, 64};
    // Configures through the record's current table, so an object created after the four-lane
    // install gets tables in that variant's layout. The initial setting is a 64-point complex
    // transform.
    if (record->ops.configure(object, &initial) != KORVA_OK) {
        fft_free(object);
        return NULL;
    }
    return object;
}

static void fft_destroy(korva_module_t* module)
{
    if (!module)
        return;
    korva_context_t* owner = reinterpret_cast<korva_fft_t*>(module)->ops.owner;
    // Frees only the record; objects made from it are freed through ops.free.
    owner->mem_free(owner, module);
}

int korva_fft_register(korva_context_t* context)
{
    if (!context)
        return KORVA_ERR_NULL;
    // A second registration keeps the existing record and its installed variant.
    if (context->modules[KORVA_MODULE_FFT])
        return KORVA_OK;
    korva_fft_t* record = (korva_fft_t*)context->mem_alloc(context, sizeof(korva_fft_t));
    if (!record)
        return KORVA_ERR_ALLOC;
    record->module.destroy = fft_destroy;
    record->module.create = fft_create;
    record->ops.configure = scalar_configure;
    record->ops.forward = scalar_forward;
    record->ops.inverse = scalar_inverse;
    record->ops.free = fft_free;
    record->ops.owner = context;
    record->ops.bit_reverse = korva_fft_bit_reverse;
    context->modules[KORVA_MODULE_FFT] = &record->module;
    return KORVA_OK;
}

int korva_fft_register_sse(korva_context_t* context)
{
    if (!context)
        return KORVA_ERR_NULL;
    const int err = korva_fft_register(context);
    if (err != KORVA_OK)
        return err;
    // The cast relies on module being the record's first member, so the slot's pointer is also the
    // record's address.
    korva_fft_install_four_lane(reinterpret_cast<korva_fft_t*>(context->modules[KORVA_MODULE_FFT]));
    return KORVA_OK;
}

korva_context_t* korva_fft_get_context(const korva_fft_object_t* fft)
{
    return fft ? fft->ops->owner : NULL;
}

korva_fft_t* korva_fft_get_module(const korva_fft_object_t* fft)
{
    if (!fft)
        return NULL;
    /* The object's table is the record's `ops` member. */
    const char* ops = reinterpret_cast<const char*>(fft->ops);
    // Steps back from the embedded ops table to the start of the record that contains it.
    return reinterpret_cast<korva_fft_t*>(const_cast<char*>(ops - offsetof(korva_fft_t, ops)));
}
