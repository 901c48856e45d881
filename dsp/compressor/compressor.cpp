#include "dsp/compressor/compressor.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "dsp/compressor/compressor_kernel.h"
#include "dsp/core/util.h"

namespace {

struct comp_impl_t {
    korva_compressor_t interface;
    korva_alloc_t allocator;
    korva_compressor_params_t params;
    int err;
    int channel_cap;
    float** channel_ptr;
    float envelope; /* linear gain */
    float block_peak; /* what the last block measured, for the engine's meters */
};

comp_impl_t* impl(korva_compressor_t* c)
{
    return reinterpret_cast<comp_impl_t*>(c);
}

/* Replaces the channel array by a zeroed one of params.num_channels entries,
 * so growing forgets every attached buffer. */
int allocate_channel_ptr(comp_impl_t* self)
{
    korva_free(&self->allocator, self->channel_ptr);
    size_t n = (size_t)self->params.num_channels;
    self->channel_ptr = static_cast<float**>(korva_alloc(&self->allocator, n * sizeof(float*)));
    if (!self->channel_ptr)
        return KORVA_ERR_ALLOC;
    for (size_t i = 0; i < n; ++i)
        self->channel_ptr[i] = nullptr;
    self->channel_cap = self->params.num_channels;
    return KORVA_OK;
}

void comp_free(korva_compressor_t* c)
{
    if (!c)
        return;
    comp_impl_t* self = impl(c);
    korva_alloc_t allocator = self->allocator;
    korva_free(&allocator, self->channel_ptr);
    korva_free(&allocator, self);
}

int comp_set_params(korva_compressor_t* c, const korva_compressor_params_t* params)
{
    if (!c || !params)
        return KORVA_ERR_NULL;
    comp_impl_t* self = impl(c);
    if (self->err)
        return self->err;
    if (!korva_compressor_params_valid(params))
        return KORVA_ERR_INVALID;

    int grow = params->num_channels > self->channel_cap;

    /* Gain changes act at once rather than through attack or release; the
     * compression part of the gain is kept. */
    if (params->input_gain_db != self->params.input_gain_db ||
        params->output_gain_db != self->params.output_gain_db) {
        float change_db = (params->input_gain_db - self->params.input_gain_db) +
                          params->output_gain_db - self->params.output_gain_db;
        self->envelope = self->envelope * powf(10.0f, change_db / 20.0f);
    }

    self->params = *params;
    self->err = grow ? allocate_channel_ptr(self) : KORVA_OK;
    return self->err;
}

int check_channel(comp_impl_t* self, int channel)
{
    if (self->err)
        return self->err;
    if (channel < 0 || channel >= self->params.num_channels)
        return KORVA_ERR_INVALID;
    return KORVA_OK;
}

int comp_set_channel_pointer(korva_compressor_t* c, int channel, float* data)
{
    if (!c || !data)
        return KORVA_ERR_NULL;
    comp_impl_t* self = impl(c);
    int rc = check_channel(self, channel);
    if (rc == KORVA_OK)
        self->channel_ptr[channel] = data;
    return rc;
}

int comp_get_channel_pointer(korva_compressor_t* c, int channel, float** out_ptr)
{
    if (!c || !out_ptr)
        return KORVA_ERR_NULL;
    comp_impl_t* self = impl(c);
    int rc = check_channel(self, channel);
    if (rc == KORVA_OK)
        *out_ptr = self->channel_ptr[channel];
    return rc;
}

int comp_get_envelope(korva_compressor_t* c, float* env_out)
{
    if (!c || !env_out)
        return KORVA_ERR_NULL;
    comp_impl_t* self = impl(c);
    if (self->err)
        return self->err;
    *env_out = self->envelope;
    return KORVA_OK;
}

/* The gain of an uncompressed signal. */
float resting_gain(const korva_compressor_params_t* p)
{
    return powf(10.0f, (p->input_gain_db + p->output_gain_db) / 20.0f);
}

const int kRampChunk = 64;

/* The checks of process and the gain computer of one block: on success
 * *step is the per-sample factor of the block's ramp (from the stored
 * envelope). *step is left alone when nothing is to be done (0 or negative
 * lengths return 0 with *ran 0). */
int comp_block_step(comp_impl_t* self, int num_samples, float* step, int* ran)
{
    *ran = 0;
    if (self->err)
        return self->err;
    if (num_samples == 0)
        return KORVA_OK;
    const korva_compressor_params_t* p = &self->params;
    for (int ch = 0; ch < p->num_channels; ++ch)
        if (!self->channel_ptr[ch])
            return KORVA_ERR_NULL;
    if (num_samples < 0)
        return KORVA_OK; /* nothing to do; the engine never asks for it */

    float level_db;
    if (p->use_manual_sidechain) {
        level_db = p->manual_sidechain_db;
    } else {
        /* A sample that is not finite gives no level: an infinity would pull
         * the gain that every channel shares down for one channel's fault. A
         * finite sample whose square overflows counts as the loudest level
         * there is, so that the gain computer stays finite. */
        const float peak = korva_level_power(self->channel_ptr, p->num_channels, num_samples, 1e-20f);
        self->block_peak = peak;
        level_db = korva_compressor_level_db(peak);
    }

    float env_db = 20.0f * log10f(self->envelope);

    float reduction_db = 0.0f;
    if (level_db + p->input_gain_db > p->threshold_db) {
        float excess = level_db + p->input_gain_db - p->threshold_db;
        reduction_db = -(excess * (p->ratio - 1.0f)) / p->ratio;
    }
    float target_db = reduction_db + (p->input_gain_db + p->output_gain_db);

    float tau = target_db < env_db ? p->attack_samples : p->release_samples;
    float change_db = (target_db - env_db) * (1.0f - expf((float)(-num_samples) / tau));
    *step = powf(10.0f, (change_db / (float)num_samples) / 20.0f);
    *ran = 1;
    return KORVA_OK;
}

/* g * step^n as the chain of n multiplications that the gain carried to the
 * next block is defined by. The sample gains come from korva_gain_ramp's
 * lanes instead; carrying the chain keeps the attack and release smoothing
 * from adding up the lanes' rounding over many blocks. */
float advance_gain(float g, float step, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        g = g * step * step * step * step; /* left to right: the same chain */
    for (; i < n; ++i)
        g = g * step;
    return g;
}

/* Stores the gain reached after a block. A gain that ran out of range (0 has
 * no level in dB) would turn every later block into NaN: it returns to the
 * resting gain instead. */
void store_envelope(comp_impl_t* self, float g)
{
    if (!(g > 0.0f && g <= FLT_MAX))
        g = resting_gain(&self->params);
    self->envelope = g;
}

int comp_process(korva_compressor_t* c, int num_samples)
{
    if (!c)
        return KORVA_ERR_NULL;
    comp_impl_t* self = impl(c);
    float step = 1.0f;
    int ran = 0;
    int rc = comp_block_step(self, num_samples, &step, &ran);
    if (rc != KORVA_OK || !ran)
        return rc;

    /* The ramp is the same for every channel: form it once per chunk and
     * apply it to every channel. */
    float ramp[kRampChunk + 4];
    float g = self->envelope;
    for (int start = 0; start < num_samples; start += kRampChunk) {
        int n = num_samples - start < kRampChunk ? num_samples - start : kRampChunk;
        korva_gain_ramp(ramp, n, g, step);
        for (int ch = 0; ch < self->params.num_channels; ++ch)
            korva_apply_ramp(self->channel_ptr[ch] + start, ramp, n);
        g = advance_gain(g, step, n);
    }
    store_envelope(self, g);
    return KORVA_OK;
}

int comp_reset(korva_compressor_t* c)
{
    if (!c)
        return KORVA_ERR_NULL;
    comp_impl_t* self = impl(c);
    if (self->err)
        return self->err;
    self->envelope = resting_gain(&self->params);
    return KORVA_OK;
}

} // namespace

extern "C" float korva_finite_peak_power(const float* x, int n, float floor)
{
    float peak = floor;
    for (int i = 0; i < n; ++i) {
        if (!korva_isfinite(x[i]))
            continue;
        const float s = x[i] * x[i];
        if (s > peak)
            peak = s <= FLT_MAX ? s : FLT_MAX;
    }
    return peak;
}

extern "C" korva_compressor_t* korva_compressor_alloc(korva_alloc_t* allocator)
{
    comp_impl_t* self = static_cast<comp_impl_t*>(korva_alloc(allocator, sizeof(comp_impl_t)));
    if (!self)
        return nullptr;
    memset(self, 0, sizeof(*self));
    if (allocator)
        self->allocator = *allocator;

    self->params.num_channels = 2;
    self->params.threshold_db = 0.0f;
    self->params.ratio = 2.0f;
    self->params.attack_samples = 512.0f;
    self->params.release_samples = 2048.0f;
    int rc = allocate_channel_ptr(self);

    self->envelope = 1.0f;
    self->block_peak = 1e-20f;
    self->interface.free = comp_free;
    self->interface.set_params = comp_set_params;
    self->interface.set_channel_pointer = comp_set_channel_pointer;
    self->interface.get_channel_pointer = comp_get_channel_pointer;
    self->interface.get_envelope = comp_get_envelope;
    self->interface.process = comp_process;
    self->interface.reset = comp_reset;

    if (rc != KORVA_OK) {
        comp_free(&self->interface);
        return nullptr;
    }
    return &self->interface;
}

extern "C" float korva_compressor_block_peak(const korva_compressor_t* c)
{
    return reinterpret_cast<const comp_impl_t*>(c)->block_peak;
}

extern "C" int korva_compressor_process_ramp(korva_compressor_t* c, int num_samples, float* ramp)
{
    if (!c || !ramp)
        return KORVA_ERR_NULL;
    comp_impl_t* self = impl(c);
    if (num_samples > kRampChunk)
        return KORVA_ERR_INVALID;
    float step = 1.0f;
    int ran = 0;
    int rc = comp_block_step(self, num_samples, &step, &ran);
    if (rc != KORVA_OK || !ran)
        return rc;
    korva_gain_ramp(ramp, num_samples, self->envelope, step);
    store_envelope(self, advance_gain(self->envelope, step, num_samples));
    return KORVA_OK;
}
