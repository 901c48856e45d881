#include "dsp/filterbank/filterbank.h"

#include <limits.h>
#include <string.h>

#include "dsp/iir/iir.h"

namespace {

const int kInitialMaxSamples = 32;
/* Every crossover is a second-order Linkwitz-Riley pair. */
const int kCrossoverOrder = 2;
/* Largest cascade a branch filter can hold: its LR2 section plus the merged
 * first-order all-passes of at most four crossovers (nine bands). */
const int kBranchDoubles = 9;
const int kBranchOrder = kBranchDoubles - 1;
/* Step by which a crossover whose section would not decay is raised: small,
 * so that the frequency moves as little as it must. */
const double kCrossoverRaise = 1.0 + 1.0 / 512;
/* From this frequency up no crossover's section grows (checked for each
 * float frequency up to the highest crossover; the highest that grows is
 * about 2.61e-4). */
const double kEveryCrossoverDecays = 3e-4;

struct crossover_t {
    int idx;
    crossover_t* parent;
    korva_iir_t* left_filter;
    crossover_t* left_child;
    korva_iir_t* right_filter;
    crossover_t* right_child;
};

struct fb_impl_t {
    korva_filterbank_t interface;
    korva_alloc_t allocator;
    korva_filterbank_params_t params;
    int err;
    int crossovers_cap;
    crossover_t* crossovers;
    crossover_t* root_crossover;
    int output_cap;
    int output_bands_cap;
    float** outputs;
    float* output_mem;
};

fb_impl_t* impl(korva_filterbank_t* fb) { return reinterpret_cast<fb_impl_t*>(fb); }

void slice_outputs(fb_impl_t* self)
{
    for (int band = 0; band < self->params.num_bands; ++band)
        self->outputs[band] = self->output_mem + (size_t)band * self->params.max_samples;
}

int allocate_outputs(fb_impl_t* self)
{
    korva_free(&self->allocator, self->outputs);
    korva_free(&self->allocator, self->output_mem);
    self->outputs = nullptr;
    self->output_mem = nullptr;
    const long long floats = (long long)self->params.num_bands * self->params.max_samples;
    /* The capacity is kept as an int; a larger block cannot be held. */
    if (floats > INT_MAX)
        return KORVA_ERR_ALLOC;
    self->output_mem =
        static_cast<float*>(korva_alloc(&self->allocator, (size_t)floats * sizeof(float)));
    if (self->output_mem == nullptr)
        return KORVA_ERR_ALLOC;
    self->outputs = static_cast<float**>(
        korva_alloc(&self->allocator, (size_t)self->params.num_bands * sizeof(float*)));
    if (self->outputs == nullptr)
        return KORVA_ERR_ALLOC;
    self->output_cap = (int)floats;
    self->output_bands_cap = self->params.num_bands;
    slice_outputs(self);
    return KORVA_OK;
}

/* Grows the node array to n nodes. Existing nodes move with their filters;
 * new nodes get two new filters. The tree links are stale afterwards. */
int grow_crossovers(fb_impl_t* self, int n)
{
    crossover_t* grown =
        static_cast<crossover_t*>(korva_alloc(&self->allocator, (size_t)n * sizeof(crossover_t)));
    if (grown == nullptr)
        return KORVA_ERR_ALLOC;
    memset(grown, 0, (size_t)n * sizeof(crossover_t));
    if (self->crossovers_cap > 0)
        memcpy(grown, self->crossovers, (size_t)self->crossovers_cap * sizeof(crossover_t));
    const int old_cap = self->crossovers_cap;
    korva_free(&self->allocator, self->crossovers);
    self->crossovers = grown;
    self->crossovers_cap = n;
    self->root_crossover = nullptr;
    for (int k = old_cap; k < n; ++k) {
        grown[k].left_filter = korva_iir_alloc(&self->allocator);
        if (grown[k].left_filter == nullptr)
            return KORVA_ERR_ALLOC;
        grown[k].right_filter = korva_iir_alloc(&self->allocator);
        if (grown[k].right_filter == nullptr)
            return KORVA_ERR_ALLOC;
    }
    return KORVA_OK;
}

/* Designs the low-pass branch's LR2 section at *w. Below about 2.6e-4
 * rad/sample its double pole near z = 1 is finer than float resolves, and
 * at some frequencies there the rounded section would grow without bound.
 * A section that does not grow keeps its design; otherwise *w is raised in
 * small steps to the first frequency whose rounded section dies away at
 * least half as fast as designed (a pole left barely inside the circle
 * would hold a low sine's offset for minutes). */
int design_decaying_lowpass(korva_iir_t* left, double* w)
{
    double decay = 0.0;
    for (;;) {
        int result = left->clear(left);
        if (result == KORVA_OK)
            result = left->add_linkwitzriley_lp(left, kCrossoverOrder, *w);
        double b[3];
        double a[3];
        int count = 3;
        if (result == KORVA_OK)
            result = left->get_biquad_coefficients(left, b, a, &count);
        if (result != KORVA_OK || korva_iir_section_decays(a[1], a[2], decay))
            return result;
        /* No section from here up grows: the search never gets here. */
        if (*w >= kEveryCrossoverDecays)
            return KORVA_ERR_INVALID;
        /* Kept a float, as the frequencies in the record are. */
        *w = (float)(*w * kCrossoverRaise);
        /* Below the floor a healthy decay is asked for; above it every
         * section that does not grow is healthy enough (none grows there). */
        decay = *w < kEveryCrossoverDecays ? *w / 2 : 0.0;
    }
}

/* Designs node k (range lo..hi of crossover indices) and its subtree. */
int crossover_setup(fb_impl_t* self, int k, int lo, int hi, crossover_t* parent)
{
    crossover_t* node = &self->crossovers[k];
    node->idx = k;
    node->parent = parent;
    node->left_child = nullptr;
    node->right_child = nullptr;
    double w = (double)self->params.crossover_frequencies[k];

    korva_iir_t* left = node->left_filter;
    korva_iir_t* right = node->right_filter;
    /* The high-pass and the all-passes share the low-pass's frequency, so
     * that the bands still add up to an all-pass. */
    int result = design_decaying_lowpass(left, &w);
    if (result == KORVA_OK)
        result = right->clear(right);
    if (result == KORVA_OK)
        result = right->add_linkwitzriley_hp(right, kCrossoverOrder, w);
    /* Every band that bypasses this crossover higher up the tree gets its
     * all-pass, so that all bands share the same phase. */
    for (crossover_t* a = parent; a != nullptr && result == KORVA_OK; a = a->parent) {
        korva_iir_t* other = k < a->idx ? a->right_filter : a->left_filter;
        result = other->add_linkwitzriley_ap(other, kCrossoverOrder, w);
    }
    if (result != KORVA_OK)
        return result;

    if (k > lo) {
        const int child = lo + (k - lo - 1) / 2;
        node->left_child = &self->crossovers[child];
        result = crossover_setup(self, child, lo, k - 1, node);
        if (result != KORVA_OK)
            return result;
    }
    if (k < hi) {
        const int child = k + (hi - k + 1) / 2;
        node->right_child = &self->crossovers[child];
        result = crossover_setup(self, child, k + 1, hi, node);
    }
    return result;
}

int setup_crossovers(fb_impl_t* self)
{
    self->root_crossover = nullptr;
    const int num_bands = self->params.num_bands;
    if (num_bands < 2)
        return KORVA_OK;
    const int root = (num_bands - 2) / 2;
    self->root_crossover = &self->crossovers[root];
    return crossover_setup(self, root, 0, num_bands - 2, nullptr);
}

int crossover_process(fb_impl_t* self, crossover_t* node, float* in, int num_samples)
{
    float* high = self->outputs[node->idx + 1];
    memcpy(high, in, (size_t)num_samples * sizeof(float));
    int result = node->left_filter->process(node->left_filter, in, num_samples);
    if (result == KORVA_OK)
        result = node->right_filter->process(node->right_filter, high, num_samples);
    if (result == KORVA_OK && node->left_child != nullptr)
        result = crossover_process(self, node->left_child, in, num_samples);
    if (result == KORVA_OK && node->right_child != nullptr)
        result = crossover_process(self, node->right_child, high, num_samples);
    return result;
}

/* Checks shared by both band queries; 0 when the query may proceed. */
int check_band_query(fb_impl_t* self, int band, int capacity)
{
    if (self->err != KORVA_OK)
        return self->err;
    if (band < 0 || band >= self->params.num_bands || capacity < 0)
        return KORVA_ERR_INVALID;
    return KORVA_OK;
}

/* One step of the walk from the root towards `band`: the branch filter taken
 * at `node`, and the node below it. */
korva_iir_t* branch_filter(const crossover_t* node, int band, const crossover_t** next)
{
    if (node->idx < band) {
        *next = node->right_child;
        return node->right_filter;
    }
    *next = node->left_child;
    return node->left_filter;
}

void fb_free(korva_filterbank_t* fb)
{
    if (fb == nullptr)
        return;
    fb_impl_t* self = impl(fb);
    for (int k = 0; k < self->crossovers_cap; ++k) {
        if (self->crossovers[k].left_filter != nullptr)
            self->crossovers[k].left_filter->free(self->crossovers[k].left_filter);
        if (self->crossovers[k].right_filter != nullptr)
            self->crossovers[k].right_filter->free(self->crossovers[k].right_filter);
    }
    korva_free(&self->allocator, self->crossovers);
    korva_free(&self->allocator, self->outputs);
    korva_free(&self->allocator, self->output_mem);
    korva_free(&self->allocator, self);
}

int fb_set_params(korva_filterbank_t* fb, const korva_filterbank_params_t* params)
{
    if (fb == nullptr || params == nullptr)
        return KORVA_ERR_NULL;
    fb_impl_t* self = impl(fb);
    if (self->err != KORVA_OK)
        return self->err;
    const int num_bands = params->num_bands;
    const int max_samples = params->max_samples;
    if (num_bands < 1 || num_bands > KORVA_FILTERBANK_MAX_BANDS || max_samples < 1)
        return KORVA_ERR_INVALID;
    for (int k = 0; k < num_bands - 1; ++k) {
        if (!korva_filterbank_crossover_valid(params->crossover_frequencies[k]))
            return KORVA_ERR_INVALID;
    }

    const korva_filterbank_params_t& old = self->params;
    const bool reallocate = (long long)num_bands * max_samples > self->output_cap ||
                            num_bands > self->output_bands_cap;
    const bool reslice = max_samples != old.max_samples || num_bands != old.num_bands;
    const bool grow = num_bands - 1 > self->crossovers_cap;
    bool rebuild = num_bands != old.num_bands;
    for (int k = 0; k < num_bands - 1 && !rebuild; ++k)
        rebuild = params->crossover_frequencies[k] != old.crossover_frequencies[k];

    self->params = *params;

    int result = KORVA_OK;
    if (reallocate)
        result = allocate_outputs(self);
    else if (reslice)
        slice_outputs(self);
    if (result == KORVA_OK) {
        if (grow) {
            result = grow_crossovers(self, num_bands - 1);
            if (result == KORVA_OK)
                result = setup_crossovers(self);
        } else if (rebuild) {
            result = setup_crossovers(self);
        }
    }
    self->err = result;
    return result;
}

int fb_process(korva_filterbank_t* fb, const float* input, int num_samples, float*** outputs_ptr)
{
    if (fb == nullptr || input == nullptr || outputs_ptr == nullptr)
        return KORVA_ERR_NULL;
    fb_impl_t* self = impl(fb);
    if (self->err != KORVA_OK)
        return self->err;
    if (num_samples == 0) {
        *outputs_ptr = self->outputs;
        return KORVA_OK;
    }
    if (num_samples < 0 || num_samples > self->params.max_samples)
        return KORVA_ERR_INVALID;
    /* memmove: a caller may hand band 0 of the previous block back in. */
    memmove(self->outputs[0], input, (size_t)num_samples * sizeof(float));
    int result = KORVA_OK;
    if (self->root_crossover != nullptr)
        result = crossover_process(self, self->root_crossover, self->outputs[0], num_samples);
    self->err = result;
    *outputs_ptr = self->outputs;
    return result;
}

int fb_reset(korva_filterbank_t* fb)
{
    if (fb == nullptr)
        return KORVA_ERR_NULL;
    fb_impl_t* self = impl(fb);
    if (self->err != KORVA_OK)
        return self->err;
    int result = KORVA_OK;
    for (int k = 0; k < self->params.num_bands - 1 && result == KORVA_OK; ++k) {
        crossover_t* node = &self->crossovers[k];
        result = node->left_filter->reset(node->left_filter);
        if (result == KORVA_OK)
            result = node->right_filter->reset(node->right_filter);
    }
    self->err = result;
    return result;
}

int fb_get_band_coefficients(korva_filterbank_t* fb, int band, double* b, double* a, int* order)
{
    if (fb == nullptr || b == nullptr || a == nullptr || order == nullptr)
        return KORVA_ERR_NULL;
    fb_impl_t* self = impl(fb);
    const int capacity = *order;
    int result = check_band_query(self, band, capacity);
    if (result != KORVA_OK)
        return result;
    *order = 0;
    b[0] = 1.0;
    a[0] = 1.0;
    const crossover_t* node = self->root_crossover;
    while (node != nullptr) {
        korva_iir_t* filter = branch_filter(node, band, &node);
        double fb_b[kBranchDoubles];
        double fb_a[kBranchDoubles];
        int filter_order = kBranchOrder;
        result = filter->get_coefficients(filter, fb_b, fb_a, &filter_order);
        if (result != KORVA_OK)
            return result;
        const int n = *order;
        if (n + filter_order > capacity)
            return KORVA_ERR_TOO_SMALL;
        for (int i = n + 1; i <= n + filter_order; ++i)
            b[i] = a[i] = 0.0;
        *order = n + filter_order;
        for (int i = *order; i >= 0; --i) {
            double acc_b = b[i] * fb_b[0];
            double acc_a = a[i] * fb_a[0];
            for (int j = 1; j <= filter_order && j <= i; ++j) {
                acc_b += b[i - j] * fb_b[j];
                acc_a += a[i - j] * fb_a[j];
            }
            b[i] = acc_b;
            a[i] = acc_a;
        }
    }
    return KORVA_OK;
}

int fb_get_band_biquad_coefficients(korva_filterbank_t* fb, int band, double* b, double* a,
                                    int* array_sizes)
{
    if (fb == nullptr || b == nullptr || a == nullptr || array_sizes == nullptr)
        return KORVA_ERR_NULL;
    fb_impl_t* self = impl(fb);
    const int capacity = *array_sizes;
    int result = check_band_query(self, band, capacity);
    if (result != KORVA_OK)
        return result;
    *array_sizes = 0;
    const crossover_t* node = self->root_crossover;
    while (node != nullptr) {
        korva_iir_t* filter = branch_filter(node, band, &node);
        double fb_b[kBranchDoubles];
        double fb_a[kBranchDoubles];
        int count = kBranchDoubles;
        result = filter->get_biquad_coefficients(filter, fb_b, fb_a, &count);
        if (result != KORVA_OK)
            return result;
        if (*array_sizes + count > capacity)
            return KORVA_ERR_TOO_SMALL;
        memcpy(b + *array_sizes, fb_b, (size_t)count * sizeof(double));
        memcpy(a + *array_sizes, fb_a, (size_t)count * sizeof(double));
        *array_sizes += count;
    }
    return KORVA_OK;
}

} // namespace

extern "C" korva_filterbank_t* korva_filterbank_alloc(korva_alloc_t* allocator)
{
    fb_impl_t* self = static_cast<fb_impl_t*>(korva_alloc(allocator, sizeof(fb_impl_t)));
    if (self == nullptr)
        return nullptr;
    memset(self, 0, sizeof(*self));
    if (allocator != nullptr)
        self->allocator = *allocator;
    self->params.num_bands = 1;
    self->params.max_samples = kInitialMaxSamples;
    korva_filterbank_t* t = &self->interface;
    t->free = fb_free;
    /* One band needs no crossover nodes, so only the band buffers. */
    if (allocate_outputs(self) != KORVA_OK) {
        fb_free(t);
        return nullptr;
    }
    t->set_params = fb_set_params;
    t->process = fb_process;
    t->reset = fb_reset;
    t->get_band_coefficients = fb_get_band_coefficients;
    t->get_band_biquad_coefficients = fb_get_band_biquad_coefficients;
    return t;
}
