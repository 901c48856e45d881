#ifndef KORVA_DSP_QUARN_QUARN_H
#define KORVA_DSP_QUARN_QUARN_H

/* Multiband engine: splits every processed channel into up to four bands,
 * compresses each band with one gain shared by all channels, and sums the
 * bands back into the channel's buffer in place. */

#include <stdint.h>

#include "dsp/core/alloc.h"
#include "dsp/core/result.h"
#include "dsp/filterbank/filterbank.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KORVA_QUARN_MAX_NUM_BANDS 4

/* 32 bits. C++ fixes the underlying type so that any value a host stores
 * (validation rejects those outside 0..2) is a valid value of the type. */
#ifdef __cplusplus
typedef enum korva_quarn_sidechain_mode_t : int32_t {
#else
typedef enum korva_quarn_sidechain_mode_t {
#endif
    korva_quarn_sidechain_mode_off = 0,             /* every band measures its own level */
    korva_quarn_sidechain_mode_manual_single = 1,   /* every band takes params.manual_sidechain_db */
    korva_quarn_sidechain_mode_manual_multiple = 2, /* every band takes its own band's level */
    korva_quarn_sidechain_mode_num_modes = 3        /* count, not a mode */
} korva_quarn_sidechain_mode_t;

typedef struct korva_quarn_band_params_t {
    float threshold_db;
    float ratio;               /* x:1, >= 1 */
    float gain_db;             /* makeup gain */
    float attack_ms;           /* >= 0.001 */
    float release_ms;          /* >= 0.001 */
    int solo;                  /* nonzero: soloed */
    int bypass;                /* nonzero: passes uncompressed */
    float manual_sidechain_db; /* used in manual_multiple mode */
} korva_quarn_band_params_t;

typedef struct korva_quarn_params_t {
    int max_num_samples;            /* largest num_samples process accepts, >= 1 */
    int num_channels;               /* >= 1 */
    int sample_rate;                /* Hz, >= 1 */
    int monitoring_enabled;         /* nonzero: fill the metering record */
    int monitoring_include_samples; /* nonzero: also copy the output samples */
    float percent_wet;              /* 0..100 */
    float input_gain_db;
    float output_gain_db;
    int clip_output;                /* nonzero: clip the output to [-1, 1] */
    int num_bands;                  /* 1..KORVA_QUARN_MAX_NUM_BANDS */
    korva_quarn_band_params_t bands[KORVA_QUARN_MAX_NUM_BANDS];
    float crossovers_hz[KORVA_QUARN_MAX_NUM_BANDS - 1]; /* 5..20000; i between band i and i+1 */
    korva_quarn_sidechain_mode_t sidechain_mode;
    float manual_sidechain_db;      /* used in manual_single mode */
} korva_quarn_params_t;

/* Metering record; also the monitoring message sent to the authoring tool, so
 * its layout is a wire format: this 56-byte header (little-endian, no padding)
 * followed directly by num_channels x num_output_samples int16 output samples,
 * channel-major (sample i of channel c at c x num_output_samples + i). Reach
 * them with korva_quarn_monitoring_samples(). */
#define KORVA_QUARN_MONITORING_HEADER_BYTES 56

typedef struct korva_quarn_monitoring_t {
    float band_gains[KORVA_QUARN_MAX_NUM_BANDS];        /* dB, without global gains; 0 for unused bands */
    float band_input_levels[KORVA_QUARN_MAX_NUM_BANDS]; /* dB + input gain; 1e-20 for unused bands */
    float input_level;                                  /* dB, -200 for silence */
    float output_level;                                 /* dB, -200 for silence */
    int32_t sample_rate;
    int32_t num_channels;
    int32_t num_output_samples;                         /* per channel; 0 when samples are off */
    float output_sample_scale;                          /* output value = stored sample x scale */
} korva_quarn_monitoring_t;

/* The output samples that follow the header. */
static inline int16_t* korva_quarn_monitoring_samples(korva_quarn_monitoring_t* mon)
{
    return (int16_t*)((unsigned char*)mon + KORVA_QUARN_MONITORING_HEADER_BYTES);
}

static inline const int16_t* korva_quarn_monitoring_samples_const(const korva_quarn_monitoring_t* mon)
{
    return (const int16_t*)((const unsigned char*)mon + KORVA_QUARN_MONITORING_HEADER_BYTES);
}

typedef struct korva_quarn_t korva_quarn_t;

/* Table of operations; it is the first member of the engine, so the engine
 * pointer is the table pointer. Every slot takes the engine first. */
struct korva_quarn_t {
    void (*free)(korva_quarn_t* engine);
    /* Validates and applies a full record, re-deriving only what changed.
     * -1 (not -2) for a null engine or record. */
    int (*set_params)(korva_quarn_t* engine, const korva_quarn_params_t* params);
    /* Attaches one processed channel's buffer for the next process call. */
    int (*set_channel_pointer)(korva_quarn_t* engine, int channel, float* data);
    /* Processes every attached channel in place, then detaches them all. */
    int (*process)(korva_quarn_t* engine, int num_samples);
    /* Clears filter state and returns every band's gain to rest. */
    int (*reset)(korva_quarn_t* engine);
    /* Hands out the metering record (null and 0 bytes before monitoring was
     * ever enabled); valid until the next process, growing set_params or free. */
    int (*get_monitoring_data)(korva_quarn_t* engine, korva_quarn_monitoring_t** mon, int* size_bytes);
};

/* New engine with the defaults in force (48 kHz, 2 channels, 4 bands), or
 * null. `allocator` may be null (standard heap); the engine keeps a copy. */
korva_quarn_t* korva_quarn_alloc(korva_alloc_t* allocator);

/* The frequency in radians per sample that the engine hands its filter banks
 * for a crossover of crossover_hz at sample_rate, kept within
 * [3.1415926e-5, 3.14]. */
static inline float korva_quarn_convert_crossover(float crossover_hz, int sample_rate)
{
    float w = 6.2831855f * crossover_hz / (float)sample_rate;
    if (w < 3.1415926e-5f)
        w = 3.1415926e-5f;
    if (w > 3.14f)
        w = 3.14f;
    return w;
}

/* 1 when the filter banks take crossover_hz at sample_rate once converted.
 * A low crossover at a rate near 1 MHz and above comes out below what they
 * take: the engine refuses the record, and callers that explain a refusal
 * ask the same question. */
static inline int korva_quarn_crossover_splits(float crossover_hz, int sample_rate)
{
    return korva_filterbank_crossover_valid(korva_quarn_convert_crossover(crossover_hz, sample_rate));
}

#ifdef __cplusplus
}

#include <cstddef>

static_assert(sizeof(korva_quarn_sidechain_mode_t) == 4, "sidechain mode is 32 bits");
static_assert(sizeof(korva_quarn_band_params_t) == 32, "band record size");
static_assert(offsetof(korva_quarn_params_t, bands) == 40, "parameter record layout");
static_assert(offsetof(korva_quarn_params_t, crossovers_hz) == 168, "parameter record layout");
static_assert(offsetof(korva_quarn_params_t, sidechain_mode) == 180, "parameter record layout");
static_assert(sizeof(korva_quarn_params_t) == 188, "parameter record size");

static_assert(offsetof(korva_quarn_monitoring_t, band_gains) == 0, "monitoring layout");
static_assert(offsetof(korva_quarn_monitoring_t, band_input_levels) == 16, "monitoring layout");
static_assert(offsetof(korva_quarn_monitoring_t, input_level) == 32, "monitoring layout");
static_assert(offsetof(korva_quarn_monitoring_t, output_level) == 36, "monitoring layout");
static_assert(offsetof(korva_quarn_monitoring_t, sample_rate) == 40, "monitoring layout");
static_assert(offsetof(korva_quarn_monitoring_t, num_channels) == 44, "monitoring layout");
static_assert(offsetof(korva_quarn_monitoring_t, num_output_samples) == 48, "monitoring layout");
static_assert(offsetof(korva_quarn_monitoring_t, output_sample_scale) == 52, "monitoring layout");
static_assert(sizeof(korva_quarn_monitoring_t) == KORVA_QUARN_MONITORING_HEADER_BYTES,
              "monitoring header is 56 bytes, samples follow directly");
#endif

#endif
