#ifndef KORVA_DSP_COMPRESSOR_COMPRESSOR_H
#define KORVA_DSP_COMPRESSOR_COMPRESSOR_H

/* Band compressor: one gain shared by every linked channel, formed once per
 * block from the block's peak power (or a level given from outside) and moved
 * towards its target as an exponential ramp across the block. Input and
 * output gain are folded into that gain, so the gain at rest is their sum. */

#include <float.h>
#include <math.h>

#include "dsp/core/alloc.h"
#include "dsp/core/result.h"
#include "dsp/core/util.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct korva_compressor_params_t {
    int num_channels;         /* linked channels, >= 1 */
    float input_gain_db;      /* applied before the level comparison and to the output */
    float output_gain_db;     /* makeup gain */
    float threshold_db;
    float ratio;              /* x:1, >= 1 */
    float attack_samples;     /* time constant while the gain falls, >= 0.001 */
    float release_samples;    /* time constant while the gain rises or holds, >= 0.001 */
    int use_manual_sidechain; /* nonzero: level from manual_sidechain_db */
    float manual_sidechain_db;/* must be finite even while unused */
} korva_compressor_params_t;

/* 1 when set_params accepts the record's values (it answers -3 otherwise).
 * Shared so that a caller can check a derived record before handing it over. */
static inline int korva_compressor_params_valid(const korva_compressor_params_t* p)
{
    return p->num_channels >= 1 && korva_isfinite(p->threshold_db) &&
           korva_isfinite(p->ratio) && p->ratio >= 1.0f &&
           korva_isfinite(p->attack_samples) && p->attack_samples >= 0.001f &&
           korva_isfinite(p->release_samples) && p->release_samples >= 0.001f &&
           korva_isfinite(p->input_gain_db) && korva_isfinite(p->output_gain_db) &&
           korva_isfinite(p->manual_sidechain_db);
}

/* The loudest level a block can measure, in dB: the level of the largest
 * float, which a peak power that overflows counts as. Whoever judges how low
 * a record can drive the gain must use this very figure: one a little lower
 * lets through records whose gain then underflows. */
static inline float korva_compressor_loudest_level_db(void)
{
    return 10.0f * log10f(FLT_MAX);
}

/* The level in dB of a peak power measured as the compressor measures it;
 * the largest float, which a square that overflows counts as, gives the
 * loudest level exactly, so that every meter reports the very figure the
 * compressor and its validation use. */
static inline float korva_compressor_level_db(float peak_power)
{
    return peak_power < FLT_MAX ? 10.0f * log10f(peak_power) : korva_compressor_loudest_level_db();
}

typedef struct korva_compressor_t korva_compressor_t;

/* Table of operations; first member of the object. */
struct korva_compressor_t {
    void (*free)(korva_compressor_t* c);
    int (*set_params)(korva_compressor_t* c, const korva_compressor_params_t* params);
    /* Attaches the caller's buffer of one channel; the buffer stays the caller's. */
    int (*set_channel_pointer)(korva_compressor_t* c, int channel, float* data);
    /* The buffer last attached (null when none since the channel array grew). */
    int (*get_channel_pointer)(korva_compressor_t* c, int channel, float** out_ptr);
    /* The current linear gain. */
    int (*get_envelope)(korva_compressor_t* c, float* env_out);
    /* Applies one gain ramp to num_samples samples of every channel in place.
     * A peak whose square overflows is taken as the largest float; a sample
     * that is not finite is not measured (a block of nothing else measures
     * silence); a gain that leaves (0, FLT_MAX] returns to its resting value
     * after the block. */
    int (*process)(korva_compressor_t* c, int num_samples);
    /* Returns the gain to its resting value, input + output gain. */
    int (*reset)(korva_compressor_t* c);
};

/* New compressor (2 channels, threshold 0 dB, ratio 2, attack 512 and release
 * 2048 samples) or null. A null allocator record means the standard heap. */
korva_compressor_t* korva_compressor_alloc(korva_alloc_t* allocator);

/* The peak power that the last process call measured over its block (the
 * largest square of the finite samples of all channels, from a floor of
 * 1e-20, a square that overflows counting as FLT_MAX); 1e-20 when it measured
 * none. Always finite. Outside the table: the multiband engine meters its
 * bands with it instead of scanning them a second time. */
float korva_compressor_block_peak(const korva_compressor_t* c);

/* process without touching the samples: measures the block and moves the
 * gain exactly as process does, and writes the gains process would multiply
 * sample i of every channel by into ramp[i] (ramp holds 68 floats;
 * num_samples at most 64, else -3). Outside the table: the multiband engine
 * multiplies the ramp into its sum of the bands instead of a pass of its own.
 * The same results as process: -2 for a null argument or a channel without a
 * buffer, the sticky error, and 0 with nothing written for 0 samples. */
int korva_compressor_process_ramp(korva_compressor_t* c, int num_samples, float* ramp);

#ifdef __cplusplus
}
#endif

#endif
