#include "dsp/quarn/quarn.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <type_traits>

#include "dsp/compressor/compressor.h"
#include "dsp/compressor/compressor_kernel.h"
#include "dsp/core/util.h"
#include "dsp/filterbank/filterbank.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace {

/* While a sound decays into silence the crossover state sinks into the
 * denormal range (and can stay there in a limit cycle on zero input), where
 * the arithmetic is far slower than on normal numbers. Processing therefore
 * runs with denormals flushed to zero; the caller's floating-point mode is
 * restored before returning. */
class FlushDenormals {
public:
#if defined(__SSE2__) || defined(_M_X64)
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); } /* FTZ | DAZ */
    ~FlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned int saved_;
#elif defined(__aarch64__)
    FlushDenormals()
    {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved_));
        unsigned long long flush = saved_ | (1ull << 24); /* FZ */
        __asm__ __volatile__("msr fpcr, %0" : : "r"(flush));
    }
    ~FlushDenormals() { __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_)); }

private:
    unsigned long long saved_;
#else
    FlushDenormals() {}
#endif
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;
};

/* The processing block: also the compressors' time step and the filter banks'
 * buffer length, whatever the host's buffer length. */
const int kBlock = 64;

struct quarn_impl_t {
    korva_quarn_t interface;
    korva_alloc_t allocator;
    korva_quarn_params_t params;
    int err;
    korva_quarn_monitoring_t* monitoring;
    int monitoring_max_num_samples;
    int channel_cap;
    float** channel_ptr;
    korva_filterbank_t** filterbanks;
    int filterbanks_cap;
    int compressors_cap;
    korva_compressor_t** compressors;
};

quarn_impl_t* impl(korva_quarn_t* engine)
{
    return reinterpret_cast<quarn_impl_t*>(engine);
}

/* ---- reconfiguration ---- */

/* The compressor record of band b under the engine record p. */
void derive_compressor(const korva_quarn_params_t* p, int b, korva_compressor_params_t* cp)
{
    const korva_quarn_band_params_t* band = &p->bands[b];
    float w = p->percent_wet / 100.0f;
    float rate = (float)p->sample_rate;

    /* The wet amount acts in dB: it scales both the static gain and the
     * reduction, so 0 % is unity gain and 100 % the band's full setting. */
    memset(cp, 0, sizeof(*cp));
    cp->num_channels = p->num_channels;
    cp->threshold_db = band->threshold_db;
    /* A ratio so large that 1 / ratio vanishes against 1 leaves nothing to
     * divide by at 100 %: that ratio is infinite, which the compressor
     * refuses, so validation sees it without dividing by zero. */
    float kept = 1.0f - w * (1.0f - 1.0f / band->ratio);
    cp->ratio = kept > 0.0f ? 1.0f / kept : HUGE_VALF;
    cp->attack_samples = band->attack_ms * rate / 1000.0f;
    cp->release_samples = band->release_ms * rate / 1000.0f;
    cp->input_gain_db = p->input_gain_db;
    cp->output_gain_db = w * (band->gain_db + p->output_gain_db) - p->input_gain_db * (1.0f - w);
    if (p->sidechain_mode == korva_quarn_sidechain_mode_manual_single) {
        cp->use_manual_sidechain = 1;
        cp->manual_sidechain_db = p->manual_sidechain_db + p->input_gain_db;
    } else if (p->sidechain_mode == korva_quarn_sidechain_mode_manual_multiple) {
        cp->use_manual_sidechain = 1;
        cp->manual_sidechain_db = band->manual_sidechain_db + p->input_gain_db;
    }
}

int setup_compressor(quarn_impl_t* self, int b)
{
    korva_compressor_params_t cp;
    derive_compressor(&self->params, b, &cp);
    korva_compressor_t* c = self->compressors[b];
    return c->set_params(c, &cp);
}

/* Re-derives the filter banks of channels first..last-1 from the record. */
int setup_filterbanks_range(quarn_impl_t* self, int first, int last)
{
    const korva_quarn_params_t* p = &self->params;
    korva_filterbank_params_t fp;
    memset(&fp, 0, sizeof(fp));
    fp.num_bands = p->num_bands;
    fp.max_samples = kBlock;
    for (int i = 0; i < p->num_bands - 1; ++i)
        fp.crossover_frequencies[i] = korva_quarn_convert_crossover(p->crossovers_hz[i], p->sample_rate);
    for (int c = first; c < last; ++c) {
        korva_filterbank_t* fb = self->filterbanks[c];
        int rc = fb->set_params(fb, &fp);
        if (rc != KORVA_OK)
            return rc;
    }
    return KORVA_OK;
}

int setup_filterbanks(quarn_impl_t* self)
{
    return setup_filterbanks_range(self, 0, self->params.num_channels);
}

/* Grows a pointer array of parts to `count` entries, keeping the existing
 * parts; new entries are null. The old array is kept when this fails. */
template <typename T>
int grow_array(quarn_impl_t* self, T*** array, int* cap, int count)
{
    T** grown = static_cast<T**>(korva_alloc(&self->allocator, (size_t)count * sizeof(T*)));
    if (!grown)
        return KORVA_ERR_ALLOC;
    for (int i = 0; i < count; ++i)
        grown[i] = i < *cap ? (*array)[i] : nullptr;
    korva_free(&self->allocator, *array);
    *array = grown;
    *cap = count;
    return KORVA_OK;
}

int allocate_compressors(quarn_impl_t* self)
{
    int rc = grow_array(self, &self->compressors, &self->compressors_cap, self->params.num_bands);
    if (rc != KORVA_OK)
        return rc;
    for (int b = 0; b < self->compressors_cap; ++b) {
        if (!self->compressors[b]) {
            self->compressors[b] = korva_compressor_alloc(&self->allocator);
            if (!self->compressors[b])
                return KORVA_ERR_ALLOC;
        }
    }
    for (int b = 0; b < self->compressors_cap; ++b) {
        rc = setup_compressor(self, b);
        if (rc != KORVA_OK)
            return rc;
    }
    return KORVA_OK;
}

int allocate_filterbanks(quarn_impl_t* self)
{
    int rc = grow_array(self, &self->filterbanks, &self->filterbanks_cap, self->params.num_channels);
    if (rc != KORVA_OK)
        return rc;
    for (int c = 0; c < self->filterbanks_cap; ++c) {
        if (!self->filterbanks[c]) {
            self->filterbanks[c] = korva_filterbank_alloc(&self->allocator);
            if (!self->filterbanks[c])
                return KORVA_ERR_ALLOC;
        }
    }
    return setup_filterbanks(self);
}

int allocate_channel_ptr(quarn_impl_t* self)
{
    korva_free(&self->allocator, self->channel_ptr);
    self->channel_cap = 0;
    int n = self->params.num_channels;
    self->channel_ptr = static_cast<float**>(korva_alloc(&self->allocator, (size_t)n * sizeof(float*)));
    if (!self->channel_ptr)
        return KORVA_ERR_ALLOC;
    for (int c = 0; c < n; ++c)
        self->channel_ptr[c] = nullptr;
    self->channel_cap = n;
    return KORVA_OK;
}

/* Grows the metering record to hold `n` output samples. The record is zeroed
 * so that a buffer not yet filled reports a header-only size. */
int allocate_monitoring(quarn_impl_t* self, long long n)
{
    /* The record's size is reported as an int. */
    if (n > (INT_MAX - KORVA_QUARN_MONITORING_HEADER_BYTES) / 2)
        return KORVA_ERR_ALLOC;
    size_t bytes = KORVA_QUARN_MONITORING_HEADER_BYTES + 2 * (size_t)n;
    korva_free(&self->allocator, self->monitoring);
    self->monitoring = static_cast<korva_quarn_monitoring_t*>(korva_alloc(&self->allocator, bytes));
    if (!self->monitoring)
        return KORVA_ERR_ALLOC;
    memset(self->monitoring, 0, bytes);
    self->monitoring_max_num_samples = (int)n;
    return KORVA_OK;
}

/* Every gain a band's compressor holds is a linear factor in single
 * precision, and the engine processes with denormals flushed, so a factor
 * below the smallest normal number reads as 0; 0 or infinity in the gain
 * turns the next ramp into 0 x inf, NaN from then on. */
int factor_normal(float gain_db)
{
    float g = powf(10.0f, gain_db / 20.0f);
    return g >= FLT_MIN && g <= FLT_MAX;
}

/* The gain at rest, bounded so that its square (and the square of its
 * inverse) is a normal number: a change from one such gain to another is
 * applied as one factor, their quotient, which then stays finite and nonzero,
 * and so does a full-scale signal times the gain. */
int rest_gain_ok(float gain_db)
{
    float g2 = powf(10.0f, fabsf(gain_db) / 10.0f);
    return g2 <= 1.0f / FLT_MIN;
}

/* The lowest gain the compressor can reach: its target for the loudest level
 * a finite block can measure (or the manual level), computed as it does. */
int lowest_gain_ok(const korva_compressor_params_t* cp)
{
    float level_db = cp->use_manual_sidechain ? cp->manual_sidechain_db : korva_compressor_loudest_level_db();
    float reduction_db = 0.0f;
    if (level_db + cp->input_gain_db > cp->threshold_db) {
        float excess = level_db + cp->input_gain_db - cp->threshold_db;
        reduction_db = -(excess * (cp->ratio - 1.0f)) / cp->ratio;
    }
    return factor_normal(reduction_db + (cp->input_gain_db + cp->output_gain_db));
}

int params_valid(const korva_quarn_params_t* p)
{
    if (p->max_num_samples < 1 || p->num_channels < 1 || p->sample_rate < 1)
        return 0;
    if (!korva_isfinite(p->percent_wet) || p->percent_wet < 0.0f || p->percent_wet > 100.0f)
        return 0;
    if (!korva_isfinite(p->input_gain_db) || !korva_isfinite(p->output_gain_db))
        return 0;
    if (p->num_bands < 1 || p->num_bands > KORVA_QUARN_MAX_NUM_BANDS)
        return 0;
    if (p->sidechain_mode < 0 || p->sidechain_mode >= korva_quarn_sidechain_mode_num_modes)
        return 0;
    if (!korva_isfinite(p->manual_sidechain_db))
        return 0;
    for (int b = 0; b < p->num_bands; ++b) {
        const korva_quarn_band_params_t* band = &p->bands[b];
        if (!korva_isfinite(band->threshold_db) || !korva_isfinite(band->ratio) ||
            band->ratio < 1.0f || !korva_isfinite(band->gain_db) ||
            !korva_isfinite(band->attack_ms) || band->attack_ms < 0.001f ||
            !korva_isfinite(band->release_ms) || band->release_ms < 0.001f ||
            !korva_isfinite(band->manual_sidechain_db))
            return 0;
    }
    /* Written so that NaN fails too: the filter bank would reject it later
     * and the engine would then keep that as a failure for good. */
    for (int i = 0; i < p->num_bands - 1; ++i)
        if (!(p->crossovers_hz[i] >= 5.0f && p->crossovers_hz[i] <= 20000.0f))
            return 0;
    /* What the parts will be handed must pass their own checks too (a large
     * ratio, a long time, a sum of gains or a low crossover at a high rate can
     * each fall outside them after conversion), for the same reason. */
    for (int i = 0; i < p->num_bands - 1; ++i)
        if (!korva_quarn_crossover_splits(p->crossovers_hz[i], p->sample_rate))
            return 0;
    for (int b = 0; b < p->num_bands; ++b) {
        korva_compressor_params_t cp;
        derive_compressor(p, b, &cp);
        if (!korva_compressor_params_valid(&cp))
            return 0;
        float rest_db = cp.input_gain_db + cp.output_gain_db;
        if (!rest_gain_ok(rest_db) || !lowest_gain_ok(&cp))
            return 0;
    }
    return 1;
}

int band_settings_differ(const korva_quarn_band_params_t* a, const korva_quarn_band_params_t* b)
{
    return a->threshold_db != b->threshold_db || a->ratio != b->ratio ||
           a->attack_ms != b->attack_ms || a->release_ms != b->release_ms ||
           a->gain_db != b->gain_db || a->manual_sidechain_db != b->manual_sidechain_db;
}

int quarn_set_params(korva_quarn_t* engine, const korva_quarn_params_t* params)
{
    if (!engine || !params)
        return KORVA_ERR_ALLOC;
    quarn_impl_t* self = impl(engine);
    if (self->err)
        return self->err;
    if (!params_valid(params))
        return KORVA_ERR_INVALID;

    const korva_quarn_params_t* old = &self->params;
    int bands_changed = params->num_bands != old->num_bands;
    int channels_changed = params->num_channels != old->num_channels;
    int sample_rate_changed = params->sample_rate != old->sample_rate;
    int wet_mix_changed = params->percent_wet != old->percent_wet;
    int gains_changed = params->input_gain_db != old->input_gain_db ||
                        params->output_gain_db != old->output_gain_db;
    int manual_sidechain_changed = params->sidechain_mode != old->sidechain_mode ||
                                   params->manual_sidechain_db != old->manual_sidechain_db;
    int should_alloc_filterbanks = params->num_channels > self->filterbanks_cap;
    int should_setup_filterbanks = bands_changed || sample_rate_changed;
    int should_alloc_channelptr = params->num_channels > self->channel_cap;
    int should_alloc_compressors = params->num_bands > self->compressors_cap;
    int should_setup_compressors = channels_changed || sample_rate_changed || wet_mix_changed ||
                                   gains_changed || manual_sidechain_changed;

    if (!should_alloc_filterbanks && !should_setup_filterbanks) {
        for (int i = 0; i < old->num_bands - 1; ++i) {
            if (params->crossovers_hz[i] != old->crossovers_hz[i]) {
                should_setup_filterbanks = 1;
                break;
            }
        }
    }

    int band_marked[KORVA_QUARN_MAX_NUM_BANDS] = {0, 0, 0, 0};
    if (!should_alloc_compressors && !should_setup_compressors) {
        for (int b = 0; b < old->num_bands; ++b)
            band_marked[b] = band_settings_differ(&params->bands[b], &old->bands[b]);
    }

    /* Parts whose slots were out of use missed every change since; they come
     * back into use (count rose again within capacity) and are re-derived. */
    int old_num_channels = old->num_channels;
    for (int b = old->num_bands; b < params->num_bands; ++b)
        band_marked[b] = 1;

    self->params = *params;

    int rc = KORVA_OK;
    if (should_alloc_filterbanks)
        rc = allocate_filterbanks(self);
    else if (should_setup_filterbanks)
        rc = setup_filterbanks(self);
    else if (self->params.num_channels > old_num_channels)
        rc = setup_filterbanks_range(self, old_num_channels, self->params.num_channels);

    if (rc == KORVA_OK && should_alloc_channelptr)
        rc = allocate_channel_ptr(self);

    if (rc == KORVA_OK) {
        if (should_alloc_compressors) {
            rc = allocate_compressors(self);
        } else {
            for (int b = 0; b < self->params.num_bands && rc == KORVA_OK; ++b)
                if (should_setup_compressors || band_marked[b])
                    rc = setup_compressor(self, b);
        }
    }

    if (rc == KORVA_OK && self->params.monitoring_enabled) {
        long long n = self->params.monitoring_include_samples
                          ? (long long)self->params.max_num_samples * self->params.num_channels
                          : 1;
        if (n > self->monitoring_max_num_samples)
            rc = allocate_monitoring(self, n);
    }

    self->err = rc;
    return rc;
}

/* ---- processing ---- */

/* 1 when every one of the n samples is finite: x - x is 0 exactly when x is
 * finite, and a NaN or infinity spreads into the sums. Eight partial sums keep
 * the pass in vector lanes. */
template <typename Count>
int all_finite(const float* x, Count n)
{
    float z[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            z[k] += x[i + k] - x[i + k];
    for (; i < n; ++i)
        z[0] += x[i] - x[i];
    return ((z[0] + z[1]) + (z[2] + z[3])) + ((z[4] + z[5]) + (z[6] + z[7])) == 0.0f;
}

/* out = 0 + band 0 + band 1 + ..., added in band order as a running sum, in
 * one pass over the block; then clipped to [-1, 1] when asked. Each band
 * sample is first multiplied by its compressor's gain (gain[b][i]; 1 for a
 * bypassed band), the same product the compressor would have stored in the
 * band buffer, so compressing and summing take one pass. `Count` is int, or a
 * compile-time constant for full blocks, which the compiler vectorises.
 *
 * Samples of the sum that are not finite (from a non-finite input, or an
 * overflow of a huge finite one) become silence, so that finite input never
 * gives non-finite output; returns 0 when there were any. */
template <typename Count>
int sum_bands(float* out, const float* const* band, const float* const* gain, int num_heard, Count n, int clip)
{
    switch (num_heard) {
    case 0:
        for (int i = 0; i < n; ++i)
            out[i] = 0.0f;
        break;
    case 1:
        for (int i = 0; i < n; ++i)
            out[i] = 0.0f + band[0][i] * gain[0][i];
        break;
    case 2:
        for (int i = 0; i < n; ++i)
            out[i] = 0.0f + band[0][i] * gain[0][i] + band[1][i] * gain[1][i];
        break;
    case 3:
        for (int i = 0; i < n; ++i)
            out[i] = 0.0f + band[0][i] * gain[0][i] + band[1][i] * gain[1][i] + band[2][i] * gain[2][i];
        break;
    default:
        for (int i = 0; i < n; ++i)
            out[i] = 0.0f + band[0][i] * gain[0][i] + band[1][i] * gain[1][i] + band[2][i] * gain[2][i] +
                     band[3][i] * gain[3][i];
        break;
    }
    int finite = all_finite(out, n);
    if (!finite) {
        for (int i = 0; i < n; ++i)
            if (!(out[i] - out[i] == 0.0f))
                out[i] = 0.0f;
    }
    if (clip) {
        for (int i = 0; i < n; ++i) {
            if (out[i] > 1.0f)
                out[i] = 1.0f;
            else if (out[i] < -1.0f)
                out[i] = -1.0f;
        }
    }
    return finite;
}

/* Whether band b's compressor scans the band's own samples, so that its
 * block peak can meter the band: not when bypassed, nor in a sidechain mode
 * (where it may follow a manual level instead). */
int compressor_meters_band(const korva_quarn_params_t* p, int b)
{
    return !p->bands[b].bypass && p->sidechain_mode == korva_quarn_sidechain_mode_off;
}

int process_block(quarn_impl_t* self, int offset, int n)
{
    const korva_quarn_params_t* p = &self->params;
    korva_quarn_monitoring_t* mon = p->monitoring_enabled ? self->monitoring : nullptr;
    int rc;

    for (int c = 0; c < p->num_channels; ++c) {
        korva_filterbank_t* fb = self->filterbanks[c];
        float** bands = nullptr;
        rc = fb->process(fb, self->channel_ptr[c] + offset, n, &bands);
        if (rc != KORVA_OK)
            return rc;
        for (int b = 0; b < p->num_bands; ++b) {
            korva_compressor_t* comp = self->compressors[b];
            rc = comp->set_channel_pointer(comp, c, bands[b]);
            if (rc != KORVA_OK)
                return rc;
        }
        /* A band that its compressor measures is metered from that
         * measurement below; the others are scanned here, before any gain. */
        if (mon) {
            for (int b = 0; b < p->num_bands; ++b) {
                if (!compressor_meters_band(p, b))
                    mon->band_input_levels[b] = korva_level_power(&bands[b], 1, n, mon->band_input_levels[b]);
            }
        }
    }

    int any_solo = 0;
    for (int b = 0; b < p->num_bands; ++b)
        if (p->bands[b].solo)
            any_solo = 1;

    /* Each compressor forms its block's gain ramp; the sum below applies it
     * (a bypassed band keeps gain 1, its samples unchanged). */
    alignas(16) float ramps[KORVA_QUARN_MAX_NUM_BANDS][kBlock + 4];
    for (int b = 0; b < p->num_bands; ++b) {
        korva_compressor_t* comp = self->compressors[b];
        if (!p->bands[b].bypass) {
            rc = korva_compressor_process_ramp(comp, n, ramps[b]);
            if (rc != KORVA_OK)
                return rc;
        } else {
            for (int i = 0; i < n; ++i)
                ramps[b][i] = 1.0f;
        }
        if (mon) {
            /* The compressor's block peak is the same maximum of squares
             * over every channel's band samples (none when n is 0). */
            if (compressor_meters_band(p, b) && n > 0) {
                float peak = korva_compressor_block_peak(comp);
                if (peak > mon->band_input_levels[b])
                    mon->band_input_levels[b] = peak;
            }
            float env = 0.0f;
            rc = comp->get_envelope(comp, &env);
            if (rc != KORVA_OK)
                return rc;
            float gain = 20.0f * log10f(env) - (p->percent_wet / 100.0f) * (p->input_gain_db + p->output_gain_db);
            if (any_solo && !p->bands[b].solo)
                gain = -200.0f;
            else if (p->bands[b].bypass)
                gain = 0.0f;
            mon->band_gains[b] = gain;
        }
    }

    for (int c = 0; c < p->num_channels; ++c) {
        const float* heard[KORVA_QUARN_MAX_NUM_BANDS];
        const float* heard_gain[KORVA_QUARN_MAX_NUM_BANDS];
        int num_heard = 0;
        for (int b = 0; b < p->num_bands; ++b) {
            korva_compressor_t* comp = self->compressors[b];
            float* band = nullptr;
            rc = comp->get_channel_pointer(comp, c, &band);
            if (rc != KORVA_OK)
                return rc;
            if (!any_solo || p->bands[b].solo) {
                heard[num_heard] = band;
                heard_gain[num_heard++] = ramps[b];
            }
        }
        float* out = self->channel_ptr[c] + offset;
        int finite = n == kBlock ? sum_bands(out, heard, heard_gain, num_heard, std::integral_constant<int, kBlock>(),
                                             p->clip_output)
                                 : sum_bands(out, heard, heard_gain, num_heard, n, p->clip_output);
        /* A NaN or infinity in the output comes from the crossovers' memory
         * (where it would stay for good) or from this block's input: the
         * channel's filters start again from silence. Every band carries the
         * input, so the heard sum shows it even while bands are soloed. */
        if (!finite) {
            korva_filterbank_t* fb = self->filterbanks[c];
            rc = fb->reset(fb);
            if (rc != KORVA_OK)
                return rc;
        }
    }
    return KORVA_OK;
}

void meter_before(quarn_impl_t* self, int num_samples)
{
    const korva_quarn_params_t* p = &self->params;
    korva_quarn_monitoring_t* mon = self->monitoring;
    for (int b = 0; b < KORVA_QUARN_MAX_NUM_BANDS; ++b) {
        mon->band_gains[b] = 0.0f;
        mon->band_input_levels[b] = 1e-20f;
    }
    mon->num_channels = p->num_channels;
    mon->sample_rate = p->sample_rate;
    mon->num_output_samples = p->monitoring_include_samples ? num_samples : 0;
    const float peak = korva_level_power(self->channel_ptr, p->num_channels, num_samples, 1e-20f);
    mon->input_level = korva_compressor_level_db(peak);
}

/* Truncates toward zero; only a sample that is not finite, or one whose
 * square overflows (the scale then stands for the loudest level, an amplitude
 * of about 1.8e19), can leave the 16-bit range, and it is stored as 0 rather
 * than converted with undefined behaviour. Written as a select before the
 * conversion so that the loop vectorises. */
int16_t to_sample(float q)
{
    float safe = (q > -32768.0f && q < 32768.0f) ? q : 0.0f;
    return (int16_t)(int)safe;
}

void meter_after(quarn_impl_t* self, int num_samples)
{
    const korva_quarn_params_t* p = &self->params;
    korva_quarn_monitoring_t* mon = self->monitoring;
    float peak = korva_level_power(self->channel_ptr, p->num_channels, num_samples, 1e-20f);
    float scale = peak < 1e-6f ? 3.051851e-8f : sqrtf(peak) / 32767.0f;
    mon->output_sample_scale = scale;
    mon->output_level = korva_compressor_level_db(peak);
    int n = mon->num_output_samples;
    int16_t* samples = korva_quarn_monitoring_samples(mon);
    for (int c = 0; c < p->num_channels; ++c) {
        const float* x = self->channel_ptr[c];
        for (int i = 0; i < n; ++i)
            samples[(size_t)c * n + i] = to_sample(x[i] / scale);
    }
    for (int b = 0; b < p->num_bands; ++b)
        mon->band_input_levels[b] = korva_compressor_level_db(mon->band_input_levels[b]) + p->input_gain_db;
}

int quarn_process(korva_quarn_t* engine, int num_samples)
{
    if (!engine)
        return KORVA_ERR_NULL;
    quarn_impl_t* self = impl(engine);
    if (self->err)
        return self->err;
    const korva_quarn_params_t* p = &self->params;
    if (num_samples < 0 || num_samples > p->max_num_samples)
        return KORVA_ERR_INVALID;
    for (int c = 0; c < p->num_channels; ++c)
        if (!self->channel_ptr[c])
            return KORVA_ERR_NULL;

    FlushDenormals flush;
    int metering = p->monitoring_enabled != 0;
    if (metering)
        meter_before(self, num_samples);

    int rc = KORVA_OK;
    int offset = 0;
    int remaining = num_samples;
    while (rc == KORVA_OK && remaining > kBlock) {
        rc = process_block(self, offset, kBlock);
        offset += kBlock;
        remaining -= kBlock;
    }
    if (rc == KORVA_OK)
        rc = process_block(self, offset, remaining);

    if (rc == KORVA_OK && metering)
        meter_after(self, num_samples);

    /* Every slot, not only those in use: a buffer attached under a larger
     * channel count must not be picked up again when that count returns. */
    for (int c = 0; c < self->channel_cap; ++c)
        self->channel_ptr[c] = nullptr;
    self->err = rc;
    return rc;
}

int quarn_set_channel_pointer(korva_quarn_t* engine, int channel, float* data)
{
    if (!engine || !data)
        return KORVA_ERR_NULL;
    quarn_impl_t* self = impl(engine);
    if (self->err)
        return self->err;
    if (channel < 0 || channel >= self->params.num_channels)
        return KORVA_ERR_INVALID;
    self->channel_ptr[channel] = data;
    return KORVA_OK;
}

int quarn_reset(korva_quarn_t* engine)
{
    if (!engine)
        return KORVA_ERR_NULL;
    quarn_impl_t* self = impl(engine);
    if (self->err)
        return self->err;
    int rc = KORVA_OK;
    for (int c = 0; c < self->params.num_channels && rc == KORVA_OK; ++c)
        rc = self->filterbanks[c]->reset(self->filterbanks[c]);
    for (int b = 0; b < self->params.num_bands && rc == KORVA_OK; ++b)
        rc = self->compressors[b]->reset(self->compressors[b]);
    self->err = rc;
    return rc;
}

int quarn_get_monitoring_data(korva_quarn_t* engine, korva_quarn_monitoring_t** mon, int* size_bytes)
{
    if (!engine || !mon || !size_bytes)
        return KORVA_ERR_NULL;
    quarn_impl_t* self = impl(engine);
    if (self->err)
        return self->err;
    *mon = self->monitoring;
    *size_bytes = self->monitoring
                      ? KORVA_QUARN_MONITORING_HEADER_BYTES +
                            2 * self->monitoring->num_channels * self->monitoring->num_output_samples
                      : 0;
    return KORVA_OK;
}

/* ---- lifetime ---- */

void free_filterbanks(quarn_impl_t* self)
{
    for (int c = 0; c < self->filterbanks_cap; ++c)
        if (self->filterbanks[c])
            self->filterbanks[c]->free(self->filterbanks[c]);
    korva_free(&self->allocator, self->filterbanks);
    self->filterbanks = nullptr;
    self->filterbanks_cap = 0;
}

void free_compressors(quarn_impl_t* self)
{
    for (int b = 0; b < self->compressors_cap; ++b)
        if (self->compressors[b])
            self->compressors[b]->free(self->compressors[b]);
    korva_free(&self->allocator, self->compressors);
    self->compressors = nullptr;
    self->compressors_cap = 0;
}

void free_impl(korva_quarn_t* engine)
{
    if (!engine)
        return;
    quarn_impl_t* self = impl(engine);
    korva_free(&self->allocator, self->channel_ptr);
    free_filterbanks(self);
    free_compressors(self);
    korva_free(&self->allocator, self->monitoring);
    korva_alloc_t allocator = self->allocator;
    korva_free(&allocator, self);
}

void set_defaults(korva_quarn_params_t* p)
{
    p->max_num_samples = 64;
    p->num_channels = 2;
    p->sample_rate = 48000;
    p->percent_wet = 100.0f;
    p->num_bands = KORVA_QUARN_MAX_NUM_BANDS;
    for (int b = 0; b < KORVA_QUARN_MAX_NUM_BANDS; ++b) {
        p->bands[b].ratio = 2.0f;
        p->bands[b].attack_ms = 5.0f;
        p->bands[b].release_ms = 20.0f;
    }
    p->crossovers_hz[0] = 100.0f;
    p->crossovers_hz[1] = 1000.0f;
    p->crossovers_hz[2] = 5000.0f;
    p->sidechain_mode = korva_quarn_sidechain_mode_off;
}

} // namespace

extern "C" korva_quarn_t* korva_quarn_alloc(korva_alloc_t* allocator)
{
    quarn_impl_t* self = static_cast<quarn_impl_t*>(korva_alloc(allocator, sizeof(quarn_impl_t)));
    if (!self)
        return nullptr;
    memset(self, 0, sizeof(*self));
    if (allocator)
        self->allocator = *allocator;
    set_defaults(&self->params);

    int rc = allocate_compressors(self);
    if (rc == KORVA_OK)
        rc = allocate_channel_ptr(self);
    if (rc == KORVA_OK)
        rc = allocate_filterbanks(self);

    self->interface.free = free_impl;
    self->interface.set_params = quarn_set_params;
    self->interface.set_channel_pointer = quarn_set_channel_pointer;
    self->interface.process = quarn_process;
    self->interface.reset = quarn_reset;
    self->interface.get_monitoring_data = quarn_get_monitoring_data;

    if (rc != KORVA_OK) {
        free_impl(&self->interface);
        return nullptr;
    }
    return &self->interface;
}
