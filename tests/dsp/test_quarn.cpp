#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "dsp/compressor/compressor.h"
#include "dsp/quarn/quarn.h"
#include "support/block_positions.h"
#include "support/counting_alloc.h"
#include "support/quarn_params.h"
#include "support/x86_kernels.h"

namespace {

using korva_test::CountingAlloc;
using korva_test::quarn_defaults;
using Signal = std::vector<double>;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const double kPi = 3.141592653589793;

// One row of a table of record edits: what the edit is, the edit itself and
// the code the engine must answer the edited record with.
struct RecordEdit {
    const char* what;
    void (*edit)(korva_quarn_params_t&);
    int want;
};

// Settings under which no band compresses: every band then applies exactly
// its static gain.
korva_quarn_params_t quiet_bands(int num_channels, int num_bands, int max_num_samples = 1024)
{
    korva_quarn_params_t p = quarn_defaults();
    p.num_channels = num_channels;
    p.num_bands = num_bands;
    p.max_num_samples = max_num_samples;
    for (auto& b : p.bands)
        b.threshold_db = 100.0f;
    return p;
}

// ---- independent double-precision reference of the crossover tree ----

Signal first_order(const Signal& x, double b0, double b1, double a1)
{
    Signal y(x.size());
    double x1 = 0.0, y1 = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        y[n] = b0 * x[n] + b1 * x1 - a1 * y1;
        x1 = x[n];
        y1 = y[n];
    }
    return y;
}

// Bilinear-transformed pole of the first-order Butterworth at w.
double pole(double w)
{
    double t = std::tan(w / 2.0);
    return (1.0 - t) / (1.0 + t);
}

Signal lr2_lp(const Signal& x, double w)
{
    double z = pole(w), g = (1.0 - z) / 2.0;
    return first_order(first_order(x, g, g, -z), g, g, -z);
}

Signal lr2_hp(const Signal& x, double w)
{
    double z = pole(w), g = (1.0 + z) / 2.0;
    Signal y = first_order(first_order(x, g, -g, -z), g, -g, -z);
    for (double& v : y)
        v = -v;
    return y;
}

Signal lr2_ap(const Signal& x, double w)
{
    double z = pole(w);
    return first_order(x, -z, 1.0, -z);
}

// The bands of the balanced LR2 tree with phase compensation.
std::vector<Signal> reference_bands(const Signal& x, int num_bands, const float* crossovers_hz, int rate)
{
    double w[3];
    for (int i = 0; i < 3; ++i)
        w[i] = 2.0 * kPi * crossovers_hz[i] / rate;
    switch (num_bands) {
    case 1:
        return {x};
    case 2:
        return {lr2_lp(x, w[0]), lr2_hp(x, w[0])};
    case 3:
        return {lr2_ap(lr2_lp(x, w[0]), w[1]), lr2_lp(lr2_hp(x, w[0]), w[1]),
                lr2_hp(lr2_hp(x, w[0]), w[1])};
    default: {
        Signal low = lr2_ap(lr2_lp(x, w[1]), w[2]);
        Signal high = lr2_ap(lr2_hp(x, w[1]), w[0]);
        return {lr2_lp(low, w[0]), lr2_hp(low, w[0]), lr2_lp(high, w[2]), lr2_hp(high, w[2])};
    }
    }
}

// ---- engine driver ----

struct Engine {
    explicit Engine(korva_alloc_t* a = nullptr) : q(korva_quarn_alloc(a)) {}
    ~Engine()
    {
        if (q)
            q->free(q);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    int set(const korva_quarn_params_t& p) { return q->set_params(q, &p); }

    // Processes the channels in place in calls of the given sizes (cycled).
    int run(std::vector<std::vector<float>>& ch, std::vector<int> calls)
    {
        size_t offset = 0, k = 0;
        while (offset < ch[0].size()) {
            int n = int(std::min<size_t>(size_t(calls[k++ % calls.size()]), ch[0].size() - offset));
            for (size_t c = 0; c < ch.size(); ++c)
                if (int rc = q->set_channel_pointer(q, int(c), &ch[c][offset]))
                    return rc;
            if (int rc = q->process(q, n))
                return rc;
            offset += size_t(n);
        }
        return KORVA_OK;
    }

    korva_quarn_monitoring_t* monitoring(int* size = nullptr)
    {
        korva_quarn_monitoring_t* mon = nullptr;
        int bytes = -1;
        EXPECT_EQ(q->get_monitoring_data(q, &mon, &bytes), KORVA_OK);
        if (size)
            *size = bytes;
        return mon;
    }

    korva_quarn_t* q;
};

std::vector<std::vector<float>> noise(int channels, int samples, unsigned seed, float amp = 0.5f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<std::vector<float>> x(size_t(channels), std::vector<float>(static_cast<size_t>(samples)));
    for (auto& c : x)
        for (float& v : c)
            v = d(rng);
    return x;
}

Signal to_double(const std::vector<float>& x)
{
    return Signal(x.begin(), x.end());
}

// Expected output of an engine whose bands apply constant linear gains
// (0 for a band not heard).
Signal weighted_sum(const std::vector<float>& in, const korva_quarn_params_t& p, const std::vector<double>& gains)
{
    std::vector<Signal> bands = reference_bands(to_double(in), p.num_bands, p.crossovers_hz, p.sample_rate);
    Signal y(in.size(), 0.0);
    for (int b = 0; b < p.num_bands; ++b)
        for (size_t i = 0; i < y.size(); ++i)
            y[i] += gains[size_t(b)] * bands[size_t(b)][i];
    return y;
}

void expect_near(const std::vector<float>& got, const Signal& want, double tol, const char* what)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], tol) << what << " sample " << i;
}

double db(double x)
{
    return std::pow(10.0, x / 20.0);
}

// ---- parameters and validation ----

TEST(QuarnParams, NullArgumentsAndDefaults)
{
    CountingAlloc alloc;
    Engine e(alloc.record());
    ASSERT_NE(e.q, nullptr);
    korva_quarn_params_t p = quarn_defaults();
    EXPECT_EQ(e.q->set_params(nullptr, &p), KORVA_ERR_ALLOC);
    EXPECT_EQ(e.q->set_params(e.q, nullptr), KORVA_ERR_ALLOC);
    float buf[4];
    korva_quarn_monitoring_t* mon = nullptr;
    int size = -1;
    EXPECT_EQ(e.q->set_channel_pointer(nullptr, 0, buf), KORVA_ERR_NULL);
    EXPECT_EQ(e.q->set_channel_pointer(e.q, 0, nullptr), KORVA_ERR_NULL);
    EXPECT_EQ(e.q->process(nullptr, 0), KORVA_ERR_NULL);
    EXPECT_EQ(e.q->reset(nullptr), KORVA_ERR_NULL);
    EXPECT_EQ(e.q->get_monitoring_data(nullptr, &mon, &size), KORVA_ERR_NULL);
    EXPECT_EQ(e.q->get_monitoring_data(e.q, nullptr, &size), KORVA_ERR_NULL);
    EXPECT_EQ(e.q->get_monitoring_data(e.q, &mon, nullptr), KORVA_ERR_NULL);
    e.q->free(nullptr);

    // Never enabled: no record.
    EXPECT_EQ(e.monitoring(&size), nullptr);
    EXPECT_EQ(size, 0);

    // The defaults are in force: handing them over changes nothing.
    int allocs = alloc.allocs();
    EXPECT_EQ(e.set(p), KORVA_OK);
    EXPECT_EQ(alloc.allocs(), allocs);
    EXPECT_EQ(e.q->set_channel_pointer(e.q, 2, buf), KORVA_ERR_INVALID);
}

TEST(QuarnParams, ValidationTable)
{
    const RecordEdit cases[] = {
        {"max_num_samples 0", [](korva_quarn_params_t& p) { p.max_num_samples = 0; }, KORVA_ERR_INVALID},
        {"max_num_samples 1", [](korva_quarn_params_t& p) { p.max_num_samples = 1; }, KORVA_OK},
        {"num_channels 0", [](korva_quarn_params_t& p) { p.num_channels = 0; }, KORVA_ERR_INVALID},
        {"sample_rate 0", [](korva_quarn_params_t& p) { p.sample_rate = 0; }, KORVA_ERR_INVALID},
        {"sample_rate 1", [](korva_quarn_params_t& p) { p.sample_rate = 1; p.num_bands = 1; }, KORVA_OK},
        {"wet -0.01", [](korva_quarn_params_t& p) { p.percent_wet = -0.01f; }, KORVA_ERR_INVALID},
        {"wet 100.01", [](korva_quarn_params_t& p) { p.percent_wet = 100.01f; }, KORVA_ERR_INVALID},
        {"wet nan", [](korva_quarn_params_t& p) { p.percent_wet = kNaN; }, KORVA_ERR_INVALID},
        {"wet 0", [](korva_quarn_params_t& p) { p.percent_wet = 0.0f; }, KORVA_OK},
        {"input gain inf", [](korva_quarn_params_t& p) { p.input_gain_db = kInf; }, KORVA_ERR_INVALID},
        {"output gain nan", [](korva_quarn_params_t& p) { p.output_gain_db = kNaN; }, KORVA_ERR_INVALID},
        {"num_bands 0", [](korva_quarn_params_t& p) { p.num_bands = 0; }, KORVA_ERR_INVALID},
        {"num_bands 5", [](korva_quarn_params_t& p) { p.num_bands = 5; }, KORVA_ERR_INVALID},
        {"mode -1", [](korva_quarn_params_t& p) { p.sidechain_mode = korva_quarn_sidechain_mode_t(-1); }, KORVA_ERR_INVALID},
        {"mode 3", [](korva_quarn_params_t& p) { p.sidechain_mode = korva_quarn_sidechain_mode_num_modes; }, KORVA_ERR_INVALID},
        {"mode 2", [](korva_quarn_params_t& p) { p.sidechain_mode = korva_quarn_sidechain_mode_manual_multiple; }, KORVA_OK},
        {"manual level -inf", [](korva_quarn_params_t& p) { p.manual_sidechain_db = -kInf; }, KORVA_ERR_INVALID},
        {"band 3 threshold nan", [](korva_quarn_params_t& p) { p.bands[3].threshold_db = kNaN; }, KORVA_ERR_INVALID},
        {"band 2 ratio 0.99", [](korva_quarn_params_t& p) { p.bands[2].ratio = 0.99f; }, KORVA_ERR_INVALID},
        {"band 0 ratio inf", [](korva_quarn_params_t& p) { p.bands[0].ratio = kInf; }, KORVA_ERR_INVALID},
        {"band 1 gain inf", [](korva_quarn_params_t& p) { p.bands[1].gain_db = kInf; }, KORVA_ERR_INVALID},
        {"band 0 attack 0.0009", [](korva_quarn_params_t& p) { p.bands[0].attack_ms = 0.0009f; }, KORVA_ERR_INVALID},
        {"band 3 release nan", [](korva_quarn_params_t& p) { p.bands[3].release_ms = kNaN; }, KORVA_ERR_INVALID},
        {"band 2 manual level inf", [](korva_quarn_params_t& p) { p.bands[2].manual_sidechain_db = kInf; }, KORVA_ERR_INVALID},
        {"attack and release 0.001",
         [](korva_quarn_params_t& p) { p.bands[0].attack_ms = p.bands[0].release_ms = 0.001f; }, KORVA_OK},
        {"crossover 4.9", [](korva_quarn_params_t& p) { p.crossovers_hz[2] = 4.9f; }, KORVA_ERR_INVALID},
        {"crossover 20000.5", [](korva_quarn_params_t& p) { p.crossovers_hz[0] = 20000.5f; }, KORVA_ERR_INVALID},
        {"crossover nan", [](korva_quarn_params_t& p) { p.crossovers_hz[1] = kNaN; }, KORVA_ERR_INVALID},
        {"crossovers unordered",
         [](korva_quarn_params_t& p) { p.crossovers_hz[0] = 5000; p.crossovers_hz[1] = 100; p.crossovers_hz[2] = 1000; },
         KORVA_OK},
        {"crossovers 5 and 20000 at 32 kHz",
         [](korva_quarn_params_t& p) { p.crossovers_hz[0] = 5; p.crossovers_hz[2] = 20000; p.sample_rate = 32000; },
         KORVA_OK},
        {"one band: the rest is not examined",
         [](korva_quarn_params_t& p) {
             p.num_bands = 1;
             for (int b = 1; b < 4; ++b)
                 p.bands[b].ratio = p.bands[b].threshold_db = p.bands[b].attack_ms = kNaN;
             p.crossovers_hz[0] = p.crossovers_hz[1] = p.crossovers_hz[2] = kNaN;
         },
         KORVA_OK},
        {"two bands: crossover 1 and band 2 not examined",
         [](korva_quarn_params_t& p) {
             p.num_bands = 2;
             p.bands[2].ratio = 0.0f;
             p.crossovers_hz[1] = -1.0f;
         },
         KORVA_OK},
        {"two bands: crossover 0 examined", [](korva_quarn_params_t& p) { p.num_bands = 2; p.crossovers_hz[0] = 1.0f; },
         KORVA_ERR_INVALID},
        {"solo, bypass, clip and monitoring switches take any value",
         [](korva_quarn_params_t& p) {
             p.bands[0].solo = -5;
             p.bands[1].bypass = 77;
             p.clip_output = -1;
             p.monitoring_enabled = 9;
             p.monitoring_include_samples = -9;
         },
         KORVA_OK},
    };
    for (const RecordEdit& tc : cases) {
        SCOPED_TRACE(tc.what);
        Engine e;
        korva_quarn_params_t p = quarn_defaults();
        p.num_channels = 3; // visible afterwards through set_channel_pointer
        tc.edit(p);
        EXPECT_EQ(e.set(p), tc.want);
        float buf[1];
        EXPECT_EQ(e.q->set_channel_pointer(e.q, 2, buf), tc.want == KORVA_OK ? KORVA_OK : KORVA_ERR_INVALID);
        // A rejected record is not kept as an error.
        EXPECT_EQ(e.set(quarn_defaults()), KORVA_OK);
    }
}

// One band at ratio 20 and the shortest attack, which reaches its target
// within a block: the loudest level a block can measure, 10 log10 of the
// largest float (385.318 dB), drives its gain to the smallest normal factor
// at a threshold of -413.2032 dB.
void steepest_band(korva_quarn_params_t& p, float threshold_db)
{
    p.num_bands = 1;
    p.bands[0].ratio = 20.0f;
    p.bands[0].attack_ms = 0.001f;
    p.bands[0].threshold_db = threshold_db;
}

// Records that pass the value checks but that a part would refuse once the
// engine has converted them, or whose gains single precision cannot hold as a
// linear factor. Each is refused with -3 before anything is stored: the engine
// sounds exactly as a twin that never saw it, and the next good record works.
TEST(QuarnParams, RecordsThePartsCannotTakeAreRefusedAndNotKept)
{
    const RecordEdit cases[] = {
        {"ratio 3.4e7 at 100 % wet", [](korva_quarn_params_t& p) { p.bands[1].ratio = 3.4e7f; }, KORVA_ERR_INVALID},
        {"ratio 3.4e7 at 99 % wet",
         [](korva_quarn_params_t& p) { p.bands[1].ratio = 3.4e7f; p.percent_wet = 99.0f; }, KORVA_OK},
        {"attack 3e38 ms", [](korva_quarn_params_t& p) { p.bands[2].attack_ms = 3e38f; }, KORVA_ERR_INVALID},
        {"release 3e38 ms", [](korva_quarn_params_t& p) { p.bands[3].release_ms = 3e38f; }, KORVA_ERR_INVALID},
        {"band gain + output gain 3e38 dB",
         [](korva_quarn_params_t& p) { p.bands[0].gain_db = 3e38f; p.output_gain_db = 3e38f; }, KORVA_ERR_INVALID},
        {"crossover 5 Hz at 999,900 Hz",
         [](korva_quarn_params_t& p) { p.sample_rate = 999900; p.crossovers_hz[0] = 5.0f; }, KORVA_ERR_INVALID},
        {"crossover 5 Hz at 999,800 Hz",
         [](korva_quarn_params_t& p) { p.sample_rate = 999800; p.crossovers_hz[0] = 5.0f; }, KORVA_OK},
        {"attack 0.001 ms at 1 Hz",
         [](korva_quarn_params_t& p) { p.sample_rate = 1; p.num_bands = 1; p.bands[0].attack_ms = 0.001f; },
         KORVA_ERR_INVALID},
        {"attack 1 ms at 1 Hz",
         [](korva_quarn_params_t& p) { p.sample_rate = 1; p.num_bands = 1; p.bands[0].attack_ms = 1.0f; }, KORVA_OK},
        {"band manual level + input gain 4e38 dB",
         [](korva_quarn_params_t& p) {
             p.sidechain_mode = korva_quarn_sidechain_mode_manual_multiple;
             p.bands[2].manual_sidechain_db = 3e38f;
             p.input_gain_db = 1e38f;
             p.output_gain_db = -1e38f;
         },
         KORVA_ERR_INVALID},
        {"output gain -760 dB", [](korva_quarn_params_t& p) { p.output_gain_db = -760.0f; }, KORVA_ERR_INVALID},
        {"output gain +800 dB", [](korva_quarn_params_t& p) { p.output_gain_db = 800.0f; }, KORVA_ERR_INVALID},
        {"input gain -760 dB", [](korva_quarn_params_t& p) { p.input_gain_db = -760.0f; }, KORVA_ERR_INVALID},
        {"band gain +800 dB", [](korva_quarn_params_t& p) { p.bands[3].gain_db = 800.0f; }, KORVA_ERR_INVALID},
        {"output gain -370 dB", [](korva_quarn_params_t& p) { p.output_gain_db = -370.0f; }, KORVA_OK},
        {"output gain +370 dB", [](korva_quarn_params_t& p) { p.output_gain_db = 370.0f; }, KORVA_OK},
        // From rest at +380 dB back to 0 dB is a factor of 1e-19 squared.
        {"output gain +380 dB", [](korva_quarn_params_t& p) { p.output_gain_db = 380.0f; }, KORVA_ERR_INVALID},
        {"output gain -380 dB", [](korva_quarn_params_t& p) { p.output_gain_db = -380.0f; }, KORVA_ERR_INVALID},
        {"output gain -700 dB at 50 % wet: half of it acts",
         [](korva_quarn_params_t& p) { p.output_gain_db = -700.0f; p.percent_wet = 50.0f; }, KORVA_OK},
        // The loudest finite level, 385 dB, would drive the gain to 0.
        {"threshold -1e32 dB", [](korva_quarn_params_t& p) { p.bands[2].threshold_db = -1e32f; }, KORVA_ERR_INVALID},
        {"threshold -1e32 dB at ratio 1", [](korva_quarn_params_t& p) { p.bands[2].threshold_db = -1e32f; p.bands[2].ratio = 1.0f; },
         KORVA_OK},
        {"threshold -300 dB at ratio 1e6",
         [](korva_quarn_params_t& p) { p.bands[2].threshold_db = -300.0f; p.bands[2].ratio = 1e6f; }, KORVA_OK},
        {"manual level 1e32 dB",
         [](korva_quarn_params_t& p) {
             p.sidechain_mode = korva_quarn_sidechain_mode_manual_single;
             p.manual_sidechain_db = 1e32f;
         },
         KORVA_ERR_INVALID},
        {"input gain -800 dB made up by the output gain",
         [](korva_quarn_params_t& p) { p.input_gain_db = -800.0f; p.output_gain_db = 800.0f; }, KORVA_OK},
        {"ratio 20, threshold -413.20 dB", [](korva_quarn_params_t& p) { steepest_band(p, -413.20f); }, KORVA_OK},
        {"ratio 20, threshold -413.21 dB", [](korva_quarn_params_t& p) { steepest_band(p, -413.21f); },
         KORVA_ERR_INVALID},
    };
    const korva_quarn_params_t good = quarn_defaults();
    // One row each, so that a failed assertion ends only its own row.
    auto check = [&](const RecordEdit& tc) {
        Engine e, twin;
        ASSERT_EQ(e.set(good), KORVA_OK);
        ASSERT_EQ(twin.set(good), KORVA_OK);
        auto x = noise(2, 64, 3), y = x;
        ASSERT_EQ(e.run(x, {64}), KORVA_OK);
        ASSERT_EQ(twin.run(y, {64}), KORVA_OK);

        korva_quarn_params_t p = good;
        p.num_channels = 3; // visible afterwards through set_channel_pointer
        tc.edit(p);
        ASSERT_EQ(e.set(p), tc.want);
        if (tc.want != KORVA_OK) {
            float buf[1];
            EXPECT_EQ(e.q->set_channel_pointer(e.q, 2, buf), KORVA_ERR_INVALID);
            // Nothing stored: the old record goes on sounding as before.
            x = noise(2, 200, 4, 0.9f);
            y = x;
            ASSERT_EQ(e.run(x, {64}), KORVA_OK);
            ASSERT_EQ(twin.run(y, {64}), KORVA_OK);
            EXPECT_EQ(x, y);
        }
        // Nothing kept: a good record is taken and gives finite audio.
        ASSERT_EQ(e.set(good), KORVA_OK);
        x = noise(2, 256, 5, 0.9f);
        ASSERT_EQ(e.run(x, {64}), KORVA_OK);
        for (const auto& c : x)
            for (float v : c)
                ASSERT_TRUE(std::isfinite(v));
    };
    for (const RecordEdit& tc : cases) {
        SCOPED_TRACE(tc.what);
        check(tc);
    }
}

// At the limit validation allows, the loudest block drives the gain to its
// target, just above the smallest normal factor, and it stays there: a gain
// that underflowed would be back at its resting 0 dB.
TEST(QuarnParams, TheLowestGainValidationAllowsIsReachedAndHeld)
{
    Engine e;
    korva_quarn_params_t p = quarn_defaults();
    p.monitoring_enabled = 1;
    steepest_band(p, -413.20f);
    ASSERT_EQ(e.set(p), KORVA_OK);
    std::vector<std::vector<float>> x(2, std::vector<float>(64));
    for (int i = 0; i < 64; ++i)
        x[0][i] = x[1][i] = i % 2 ? 3e38f : -3e38f;
    ASSERT_EQ(e.run(x, {64}), KORVA_OK);
    const double loudest_db = 10.0 * std::log10(double(std::numeric_limits<float>::max()));
    const double target_db = -(loudest_db + 413.20) * 19.0 / 20.0;
    EXPECT_NEAR(e.monitoring()->band_gains[0], target_db, 0.01);
    EXPECT_LT(target_db, -758.59);
}

// ---- re-derivation and allocation ----

TEST(QuarnParams, ReconfigurationAllocatesOnlyToGrow)
{
    CountingAlloc alloc;
    Engine e(alloc.record());
    korva_quarn_params_t p = quiet_bands(2, 4, 256);
    ASSERT_EQ(e.set(p), KORVA_OK);

    auto allocs_of = [&](const korva_quarn_params_t& next) {
        int before = alloc.allocs();
        EXPECT_EQ(e.set(next), KORVA_OK);
        return alloc.allocs() - before;
    };

    EXPECT_EQ(allocs_of(p), 0);
    korva_quarn_params_t q = p;
    q.crossovers_hz[1] = 2000.0f;
    q.bands[1].ratio = 8.0f;
    q.input_gain_db = 3.0f;
    q.sample_rate = 44100;
    EXPECT_EQ(allocs_of(q), 0);
    q.num_bands = 2;
    EXPECT_EQ(allocs_of(q), 0);
    q.num_bands = 4;
    EXPECT_EQ(allocs_of(q), 0);

    q.num_channels = 6; // four new filter banks and larger arrays
    EXPECT_GT(allocs_of(q), 0);
    q.num_channels = 2;
    EXPECT_EQ(allocs_of(q), 0);
    q.num_channels = 6;
    EXPECT_EQ(allocs_of(q), 0);

    q.monitoring_enabled = 1; // header-only record
    EXPECT_EQ(allocs_of(q), 1);
    q.monitoring_include_samples = 1; // room for 6 x 256 samples
    EXPECT_EQ(allocs_of(q), 1);
    q.max_num_samples = 64;
    q.monitoring_enabled = 0;
    EXPECT_EQ(allocs_of(q), 0);
    q.monitoring_enabled = 1;
    EXPECT_EQ(allocs_of(q), 0);

    // Processing never allocates, with or without metering.
    auto x = noise(6, 64, 1);
    int before = alloc.allocs();
    ASSERT_EQ(e.run(x, {64}), KORVA_OK);
    q.monitoring_enabled = 0;
    ASSERT_EQ(e.set(q), KORVA_OK);
    ASSERT_EQ(e.run(x, {64}), KORVA_OK);
    ASSERT_EQ(e.q->reset(e.q), KORVA_OK);
    EXPECT_EQ(alloc.allocs(), before);
}

// Handing over an unchanged record between calls must leave the sound exactly
// as if it had not been handed over (no filter or gain re-derived).
TEST(QuarnParams, UnchangedRecordChangesNothing)
{
    korva_quarn_params_t p = quarn_defaults();
    p.max_num_samples = 200;
    p.input_gain_db = 2.0f;
    p.bands[2].threshold_db = -30.0f;
    p.crossovers_hz[1] = 700.0f;
    Engine a, b;
    ASSERT_EQ(a.set(p), KORVA_OK);
    ASSERT_EQ(b.set(p), KORVA_OK);
    auto xa = noise(2, 1000, 5, 0.9f), xb = xa;
    ASSERT_EQ(a.run(xa, {200}), KORVA_OK);
    size_t offset = 0;
    while (offset < xb[0].size()) {
        ASSERT_EQ(b.set(p), KORVA_OK);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(b.q->set_channel_pointer(b.q, c, &xb[size_t(c)][offset]), KORVA_OK);
        ASSERT_EQ(b.q->process(b.q, 200), KORVA_OK);
        offset += 200;
    }
    EXPECT_EQ(xa, xb);
}

// Parts that were out of use come back with the record in force: bands
// 4 -> 2 -> 4 with band settings and the channel count changed in between.
TEST(QuarnParams, BandsComingBackAreRederived)
{
    Engine e;
    korva_quarn_params_t p = quiet_bands(2, 4);
    ASSERT_EQ(e.set(p), KORVA_OK);
    p.num_bands = 2;
    ASSERT_EQ(e.set(p), KORVA_OK);
    p.bands[3].gain_db = 6.0f;
    p.bands[2].gain_db = -3.0f;
    p.num_channels = 6; // bands 2 and 3 idle while the channel count grows
    ASSERT_EQ(e.set(p), KORVA_OK);
    p.num_bands = 4;
    ASSERT_EQ(e.set(p), KORVA_OK);
    ASSERT_EQ(e.q->reset(e.q), KORVA_OK);

    auto x = noise(6, 300, 11);
    auto in = x;
    ASSERT_EQ(e.run(x, {256}), KORVA_OK);
    for (int c = 0; c < 6; ++c)
        expect_near(x[size_t(c)], weighted_sum(in[size_t(c)], p, {1.0, 1.0, db(-3.0), db(6.0)}), 1e-4, "channel");
}

// Channels 6 -> 2 -> 6 with the crossovers moved in between: the filter banks
// of channels 2..5 must split at the new frequencies.
TEST(QuarnParams, ChannelsComingBackAreRederived)
{
    Engine e;
    korva_quarn_params_t p = quiet_bands(6, 4);
    for (int b = 0; b < 4; ++b)
        p.bands[b].gain_db = float(-4 * b); // makes the split audible, not only the all-pass
    ASSERT_EQ(e.set(p), KORVA_OK);
    p.num_channels = 2;
    ASSERT_EQ(e.set(p), KORVA_OK);
    p.crossovers_hz[0] = 300.0f;
    p.crossovers_hz[2] = 9000.0f;
    ASSERT_EQ(e.set(p), KORVA_OK);
    p.num_channels = 6;
    ASSERT_EQ(e.set(p), KORVA_OK);
    ASSERT_EQ(e.q->reset(e.q), KORVA_OK);

    auto x = noise(6, 300, 12);
    auto in = x;
    ASSERT_EQ(e.run(x, {300}), KORVA_OK);
    for (int c = 0; c < 6; ++c)
        expect_near(x[size_t(c)], weighted_sum(in[size_t(c)], p, {1.0, db(-4), db(-8), db(-12)}), 1e-4, "channel");
}

// A setting changed alone between two calls must reach the parts that use it:
// the engine then sounds exactly as one that re-derived everything, which a
// round trip through another sample rate forces (a rate change touches every
// filter bank and compressor, and with the gains unchanged moves no gain).
TEST(QuarnParams, EverySettingChangedAloneTakesEffect)
{
    using Edit = void (*)(korva_quarn_params_t&);
    struct Case {
        const char* what;
        korva_quarn_sidechain_mode_t mode;
        Edit edit;
    };
    const korva_quarn_sidechain_mode_t off = korva_quarn_sidechain_mode_off;
    const korva_quarn_sidechain_mode_t single = korva_quarn_sidechain_mode_manual_single;
    const korva_quarn_sidechain_mode_t multiple = korva_quarn_sidechain_mode_manual_multiple;
    const Case cases[] = {
        {"band 1 threshold", off, [](korva_quarn_params_t& p) { p.bands[1].threshold_db = -40.0f; }},
        {"band 1 ratio", off, [](korva_quarn_params_t& p) { p.bands[1].ratio = 12.0f; }},
        {"band 1 gain", off, [](korva_quarn_params_t& p) { p.bands[1].gain_db = 4.0f; }},
        {"band 1 attack", off, [](korva_quarn_params_t& p) { p.bands[1].attack_ms = 0.2f; }},
        {"band 1 release", off, [](korva_quarn_params_t& p) { p.bands[1].release_ms = 100.0f; }},
        {"band 1 manual level", multiple, [](korva_quarn_params_t& p) { p.bands[1].manual_sidechain_db = 0.0f; }},
        {"band 2 solo", off, [](korva_quarn_params_t& p) { p.bands[2].solo = 1; }},
        {"band 3 bypass", off, [](korva_quarn_params_t& p) { p.bands[3].bypass = 1; }},
        {"record-wide manual level", single, [](korva_quarn_params_t& p) { p.manual_sidechain_db = 0.0f; }},
        {"sidechain mode", off, [](korva_quarn_params_t& p) { p.sidechain_mode = korva_quarn_sidechain_mode_manual_single; }},
        {"crossover 1", off, [](korva_quarn_params_t& p) { p.crossovers_hz[1] = 2500.0f; }},
        {"wet", off, [](korva_quarn_params_t& p) { p.percent_wet = 60.0f; }},
        {"input gain", off, [](korva_quarn_params_t& p) { p.input_gain_db = 3.0f; }},
        {"output gain", off, [](korva_quarn_params_t& p) { p.output_gain_db = -3.0f; }},
        {"sample rate", off, [](korva_quarn_params_t& p) { p.sample_rate = 44100; }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        korva_quarn_params_t before = quarn_defaults();
        before.max_num_samples = 256;
        before.sidechain_mode = tc.mode;
        before.manual_sidechain_db = -30.0f;
        for (auto& b : before.bands) {
            b.threshold_db = -24.0f;
            b.ratio = 3.0f;
            b.attack_ms = 1.0f;
            b.release_ms = 30.0f;
            b.manual_sidechain_db = -30.0f;
        }
        korva_quarn_params_t after = before;
        tc.edit(after);
        korva_quarn_params_t detour = after;
        detour.sample_rate = after.sample_rate == 44100 ? 32000 : 44100;

        // Noise, then a louder stretch and a quiet one, so that attack and
        // release both act after the change.
        auto first = noise(2, 512, 21, 0.5f);
        auto second = noise(2, 1024, 22, 0.9f);
        for (auto& c : second)
            for (size_t i = 512; i < c.size(); ++i)
                c[i] *= 0.01f;

        Engine direct, full, unchanged;
        for (Engine* e : {&direct, &full, &unchanged})
            ASSERT_EQ(e->set(before), KORVA_OK);
        auto xd = first, xf = first, xu = first;
        ASSERT_EQ(direct.run(xd, {256}), KORVA_OK);
        ASSERT_EQ(full.run(xf, {256}), KORVA_OK);
        ASSERT_EQ(unchanged.run(xu, {256}), KORVA_OK);
        ASSERT_EQ(direct.set(after), KORVA_OK);
        ASSERT_EQ(full.set(detour), KORVA_OK);
        ASSERT_EQ(full.set(after), KORVA_OK);
        xd = second, xf = second, xu = second;
        ASSERT_EQ(direct.run(xd, {256}), KORVA_OK);
        ASSERT_EQ(full.run(xf, {256}), KORVA_OK);
        ASSERT_EQ(unchanged.run(xu, {256}), KORVA_OK);
        EXPECT_EQ(xd, xf);
        EXPECT_NE(xd, xu); // the change is audible
    }
}

// ---- audio ----

TEST(QuarnAudio, NeutralSettingsGiveTheAllPassSum)
{
    struct Case {
        int bands;
        float crossovers[3];
        int rate;
    };
    const Case cases[] = {
        {4, {100, 1000, 5000}, 48000},
        {4, {5000, 100, 1000}, 44100},
        {3, {250, 4000, 0}, 48000},
        {2, {1200, 0, 0}, 96000},
        {2, {20000, 0, 0}, 32000}, // above Nyquist: lands at 3.14 rad/sample
        {1, {0, 0, 0}, 48000},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.bands << " bands");
        korva_quarn_params_t p = quiet_bands(2, tc.bands);
        p.sample_rate = tc.rate;
        std::copy(tc.crossovers, tc.crossovers + 3, p.crossovers_hz);
        Engine e;
        ASSERT_EQ(e.set(p), KORVA_OK);
        auto x = noise(2, 700, 3);
        std::fill(x[0].begin(), x[0].end(), 0.0f);
        x[0][0] = 1.0f; // impulse on channel 0, noise on channel 1
        auto in = x;
        ASSERT_EQ(e.run(x, {256, 65, 1}), KORVA_OK);
        for (int c = 0; c < 2; ++c) {
            Signal want = to_double(in[size_t(c)]);
            for (int k = 0; k < tc.bands - 1; ++k)
                want = lr2_ap(want, std::min(2.0 * kPi * tc.crossovers[k] / tc.rate, 3.14));
            expect_near(x[size_t(c)], want, 1e-4, "all-pass");
        }
    }
}

// The lowest crossovers at rates up to 2 MHz, every ratio 1: the bands must
// still add up to about the input. Below about 2.6e-4 rad/sample a
// crossover's double pole near z = 1 is finer than single precision
// resolves, and a rounded section can grow by hundreds of dB per second.
// Each row gets 2^18 samples of noise and of a sine at the crossover (at
// 768 kHz a third of a second, in which every row that grew before passes
// 20 dB on one of the two at least). The bound leaves room for what a sound all-pass sum does
// too: phase dispersion lifts a noise peak by up to 7 dB, and a crossover
// that float can only just hold keeps a sine's start as an offset that
// fades over minutes (up to 7.5 dB). A record is refused at set-up only
// where the crossover lies below the lowest the filter bank takes,
// 3.142e-5 rad/sample.
TEST(QuarnAudio, LowCrossoversAtHighRatesStayBounded)
{
    const int rates[] = {44100, 48000, 192000, 384000, 400000, 500000, 600000, 640000, 768000, 1000000, 2000000};
    const float crossovers[] = {5.0f, 8.0f, 10.0f, 15.0f};
    const long samples = 1L << 18;
    const int call = 1024;
    for (int rate : rates)
        for (float hz : crossovers)
            for (int bands = 2; bands <= 4; ++bands) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, crossover " << hz << " Hz, " << bands << " bands");
                korva_quarn_params_t p = quiet_bands(1, bands, call);
                p.sample_rate = rate;
                p.crossovers_hz[0] = hz;
                for (auto& b : p.bands)
                    b.ratio = 1.0f;
                Engine e;
                if (2.0 * kPi * hz / rate < 3.142e-5) {
                    EXPECT_EQ(e.set(p), KORVA_ERR_INVALID);
                    EXPECT_EQ(e.set(quiet_bands(1, bands, call)), KORVA_OK) << "the refusal is not kept";
                    continue;
                }
                ASSERT_EQ(e.set(p), KORVA_OK);
                for (const char* signal : {"noise", "sine"}) {
                    ASSERT_EQ(e.q->reset(e.q), KORVA_OK);
                    std::mt19937 rng(11);
                    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
                    const bool sine = signal[0] == 's';
                    std::vector<std::vector<float>> x(1, std::vector<float>(size_t(call)));
                    double in_peak = 0.0, out_peak = 0.0;
                    for (long done = 0; done < samples; done += call) {
                        for (int i = 0; i < call; ++i) {
                            const double t = double(done + i) / rate;
                            x[0][size_t(i)] = sine ? float(0.5 * std::sin(2.0 * kPi * hz * t)) : d(rng);
                            in_peak = std::max(in_peak, std::fabs(double(x[0][size_t(i)])));
                        }
                        ASSERT_EQ(e.run(x, {call}), KORVA_OK);
                        for (float v : x[0])
                            out_peak = std::isfinite(v) ? std::max(out_peak, std::fabs(double(v))) : HUGE_VAL;
                    }
                    EXPECT_LT(20.0 * std::log10(out_peak / in_peak), 10.0) << signal << ": output peak over input peak, dB";
                }
            }
}

// Solo and bypass as heard and as metered. Bands get distinct makeup gains
// so that every band's share of the output is visible.
TEST(QuarnAudio, SoloAndBypass)
{
    struct Case {
        const char* what;
        int bands;
        int solo[4];
        int bypass[4];
        std::vector<double> heard; // linear gain each band is heard with
        float metered[4];
    };
    // Heard with band gain + input gain + output gain (+1 dB below).
    const double g0 = db(3), g1 = db(-4), g2 = db(5);
    const Case cases[] = {
        {"none", 3, {0, 0, 0, 0}, {0, 0, 0, 0}, {g0, g1, g2}, {2, -5, 4, 0}},
        {"band 1 soloed, band 2 bypassed", 3, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, g1, 0}, {-200, -5, -200, 0}},
        {"bands 0 and 1 soloed, band 0 bypassed", 3, {1, 1, 0, 0}, {1, 0, 0, 0}, {1.0, g1, 0}, {0, -5, -200, 0}},
        {"band 2 bypassed", 3, {0, 0, 0, 0}, {0, 0, 1, 0}, {g0, g1, 1.0}, {2, -5, 0, 0}},
        {"soloed band out of use is ignored", 2, {0, 0, 1, 0}, {0, 0, 0, 0}, {g0, g1}, {2, -5, 0, 0}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        korva_quarn_params_t p = quiet_bands(2, tc.bands);
        p.monitoring_enabled = 1;
        p.input_gain_db = 1.5f; // not part of the metered band gain
        p.output_gain_db = -0.5f;
        p.crossovers_hz[1] = 3000.0f;
        const float gains[4] = {2, -5, 4, 0};
        for (int b = 0; b < 4; ++b) {
            p.bands[b].gain_db = gains[b];
            p.bands[b].solo = tc.solo[b];
            p.bands[b].bypass = tc.bypass[b];
        }
        Engine e;
        ASSERT_EQ(e.set(p), KORVA_OK);
        auto x = noise(2, 500, 4);
        auto in = x;
        ASSERT_EQ(e.run(x, {500}), KORVA_OK);
        for (int c = 0; c < 2; ++c)
            expect_near(x[size_t(c)], weighted_sum(in[size_t(c)], p, tc.heard), 1e-4, "output");
        korva_quarn_monitoring_t* mon = e.monitoring();
        ASSERT_NE(mon, nullptr);
        for (int b = 0; b < 4; ++b)
            EXPECT_NEAR(mon->band_gains[b], tc.metered[b], 1e-4) << "band " << b;
    }
}

TEST(QuarnAudio, ClipAtExactlyOne)
{
    korva_quarn_params_t p = quiet_bands(1, 1);
    p.input_gain_db = 6.0f;
    p.clip_output = 1;
    Engine e;
    ASSERT_EQ(e.set(p), KORVA_OK);
    std::vector<std::vector<float>> x = {{0.85f, -0.85f, 0.25f, -0.25f, 0.0f, 0.5f}};
    ASSERT_EQ(e.run(x, {6}), KORVA_OK);
    const double g = db(6.0);
    EXPECT_EQ(x[0][0], 1.0f);
    EXPECT_EQ(x[0][1], -1.0f);
    EXPECT_NEAR(x[0][2], 0.25 * g, 1e-6);
    EXPECT_NEAR(x[0][3], -0.25 * g, 1e-6);
    EXPECT_EQ(x[0][4], 0.0f);
    EXPECT_NEAR(x[0][5], 0.5 * g, 1e-6); // 0.998: below the clip
}

TEST(QuarnAudio, ZeroWetIsUnityWhateverTheSettings)
{
    korva_quarn_params_t p = quarn_defaults();
    p.max_num_samples = 512;
    p.percent_wet = 0.0f;
    p.input_gain_db = 9.0f;
    p.output_gain_db = -4.0f;
    for (auto& b : p.bands) {
        b.threshold_db = -60.0f;
        b.ratio = 20.0f;
        b.gain_db = 12.0f;
        b.attack_ms = 0.01f;
    }
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        p.sidechain_mode = korva_quarn_sidechain_mode_t(mode);
        Engine e;
        ASSERT_EQ(e.set(p), KORVA_OK);
        auto x = noise(2, 900, 6, 1.0f);
        auto in = x;
        ASSERT_EQ(e.run(x, {512, 100}), KORVA_OK);
        for (int c = 0; c < 2; ++c)
            expect_near(x[size_t(c)], weighted_sum(in[size_t(c)], p, {1, 1, 1, 1}), 2e-4, "output");
    }
}

// Per-block model of the gain computer and ramp, driven by the reference
// bands, for the engine's derived compressor settings.
struct ReferenceBandGain {
    double threshold, ratio, attack, release, in, out, manual;
    bool use_manual;
    double env, lowest;

    ReferenceBandGain(const korva_quarn_params_t& p, int b)
    {
        const korva_quarn_band_params_t& band = p.bands[b];
        double w = p.percent_wet / 100.0;
        threshold = band.threshold_db;
        ratio = 1.0 / (1.0 - w * (1.0 - 1.0 / band.ratio));
        attack = band.attack_ms * p.sample_rate / 1000.0;
        release = band.release_ms * p.sample_rate / 1000.0;
        in = p.input_gain_db;
        out = w * (band.gain_db + p.output_gain_db) - p.input_gain_db * (1.0 - w);
        use_manual = p.sidechain_mode != korva_quarn_sidechain_mode_off;
        manual = (p.sidechain_mode == korva_quarn_sidechain_mode_manual_single ? p.manual_sidechain_db
                                                                               : band.manual_sidechain_db) +
                 p.input_gain_db;
        env = db(in + out); // the settings arrive as one change from 0 dB
        lowest = env;
    }

    // Gains for samples [start, start + n) of the band signals of all channels.
    std::vector<double> block(const std::vector<Signal>& chans, size_t start, int n)
    {
        double level = manual;
        if (!use_manual) {
            double peak = 1e-20;
            for (const Signal& s : chans)
                for (int i = 0; i < n; ++i)
                    peak = std::max(peak, s[start + size_t(i)] * s[start + size_t(i)]);
            level = 10.0 * std::log10(peak);
        }
        double env_db = 20.0 * std::log10(env);
        double excess = level + in - threshold;
        double target = (excess > 0 ? -excess * (ratio - 1.0) / ratio : 0.0) + in + out;
        double tau = target < env_db ? attack : release;
        double change = (target - env_db) * (1.0 - std::exp(-n / tau));
        std::vector<double> g(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            g[size_t(i)] = env * db(change * i / n);
        env *= db(change);
        lowest = std::min(lowest, env / db(in + out));
        return g;
    }
};

TEST(QuarnAudio, CompressionMatchesBlockModel)
{
    struct Case {
        const char* what;
        bool set;
        korva_quarn_params_t p;
        std::vector<int> calls;
    };
    korva_quarn_params_t custom = quarn_defaults();
    custom.max_num_samples = 300;
    custom.num_bands = 3;
    custom.percent_wet = 75.0f;
    custom.input_gain_db = 3.0f;
    custom.output_gain_db = -2.0f;
    custom.crossovers_hz[0] = 400.0f;
    custom.crossovers_hz[1] = 3000.0f;
    custom.bands[0] = {-20.0f, 4.0f, 2.0f, 1.0f, 10.0f, 0, 0, 0.0f};
    custom.bands[1] = {-12.0f, 3.0f, -1.0f, 0.5f, 30.0f, 0, 0, 0.0f};
    custom.bands[2] = {-30.0f, 8.0f, 0.0f, 3.0f, 5.0f, 0, 0, 0.0f};
    korva_quarn_params_t manual = custom;
    manual.sidechain_mode = korva_quarn_sidechain_mode_manual_multiple;
    manual.bands[0].manual_sidechain_db = -5.0f;
    manual.bands[1].manual_sidechain_db = -40.0f;
    manual.bands[2].manual_sidechain_db = 0.0f;
    korva_quarn_params_t single = custom;
    single.sidechain_mode = korva_quarn_sidechain_mode_manual_single;
    single.manual_sidechain_db = -18.0f;
    korva_quarn_params_t dflt = quarn_defaults();
    dflt.max_num_samples = 64;
    const Case cases[] = {
        {"defaults of a new engine", false, dflt, {64}},
        {"measured levels", true, custom, {300, 65, 1, 128}},
        {"manual level per band", true, manual, {300}},
        {"one manual level", true, single, {200, 63}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        korva_quarn_params_t p = tc.p;
        p.monitoring_enabled = tc.set; // metering must not change the sound
        Engine e;
        if (tc.set) {
            ASSERT_EQ(e.set(p), KORVA_OK);
        }
        // Quiet, a loud burst, quiet again: attack and release both act.
        auto x = noise(2, 1500, 8, 0.05f);
        for (int c = 0; c < 2; ++c)
            for (size_t i = 400; i < 900; ++i)
                x[size_t(c)][i] *= 40.0f;
        auto in = x;
        ASSERT_EQ(e.run(x, tc.calls), KORVA_OK);

        std::vector<std::vector<Signal>> bands; // [channel][band]
        for (int c = 0; c < 2; ++c)
            bands.push_back(reference_bands(to_double(in[size_t(c)]), p.num_bands, p.crossovers_hz, p.sample_rate));
        std::vector<Signal> want(2, Signal(in[0].size(), 0.0));
        double lowest = 1.0;
        const double w = p.percent_wet / 100.0;
        for (int b = 0; b < p.num_bands; ++b) {
            ReferenceBandGain model(p, b);
            std::vector<Signal> chans = {bands[0][size_t(b)], bands[1][size_t(b)]};
            size_t start = 0, k = 0;
            double last_peak = 0.0;
            while (start < in[0].size()) {
                size_t call = std::min<size_t>(size_t(tc.calls[k++ % tc.calls.size()]), in[0].size() - start);
                last_peak = 1e-20;
                for (const Signal& s : chans)
                    for (size_t i = start; i < start + call; ++i)
                        last_peak = std::max(last_peak, s[i] * s[i]);
                for (size_t done = 0; done < call;) {
                    int n = int(std::min<size_t>(64, call - done));
                    std::vector<double> g = model.block(chans, start + done, n);
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < n; ++i)
                            want[size_t(c)][start + done + size_t(i)] += g[size_t(i)] * chans[size_t(c)][start + done + size_t(i)];
                    done += size_t(n);
                }
                start += call;
            }
            lowest = std::min(lowest, model.lowest);
            if (tc.set) {
                // The record shows the gain at the end of the last call, without
                // the global gains, and that call's peak band level + input gain.
                korva_quarn_monitoring_t* mon = e.monitoring();
                ASSERT_NE(mon, nullptr);
                EXPECT_NEAR(mon->band_gains[b], 20.0 * std::log10(model.env) - w * (p.input_gain_db + p.output_gain_db),
                            2e-3)
                    << "band " << b;
                EXPECT_NEAR(mon->band_input_levels[b], 10.0 * std::log10(last_peak) + p.input_gain_db, 2e-3)
                    << "band " << b;
            }
        }
        for (int c = 0; c < 2; ++c)
            expect_near(x[size_t(c)], want[size_t(c)], 4e-4, "output");
        EXPECT_LT(lowest, db(-2.0)); // some band did compress
    }
}

// ---- processing calls ----

TEST(QuarnProcess, CountsAndAttachments)
{
    Engine e;
    korva_quarn_params_t p = quiet_bands(2, 4, 100);
    ASSERT_EQ(e.set(p), KORVA_OK);
    std::vector<float> a(101, 0.5f), b(101, 0.25f);
    ASSERT_EQ(e.q->set_channel_pointer(e.q, 0, a.data()), KORVA_OK);
    EXPECT_EQ(e.q->set_channel_pointer(e.q, 2, b.data()), KORVA_ERR_INVALID);
    EXPECT_EQ(e.q->set_channel_pointer(e.q, -1, b.data()), KORVA_ERR_INVALID);
    EXPECT_EQ(e.q->process(e.q, 10), KORVA_ERR_NULL); // channel 1 missing, not kept
    ASSERT_EQ(e.q->set_channel_pointer(e.q, 1, b.data()), KORVA_OK);
    EXPECT_EQ(e.q->process(e.q, 101), KORVA_ERR_INVALID);
    EXPECT_EQ(e.q->process(e.q, -1), KORVA_ERR_INVALID);
    EXPECT_EQ(a[0], 0.5f);
    EXPECT_EQ(e.q->process(e.q, 0), KORVA_OK); // attachments kept until now
    EXPECT_EQ(a[0], 0.5f);
    EXPECT_EQ(e.q->process(e.q, 0), KORVA_ERR_NULL); // detached by the last call
    ASSERT_EQ(e.q->set_channel_pointer(e.q, 0, a.data()), KORVA_OK);
    ASSERT_EQ(e.q->set_channel_pointer(e.q, 1, b.data()), KORVA_OK);
    EXPECT_EQ(e.q->process(e.q, 100), KORVA_OK);
    EXPECT_NE(a[0], 0.5f);
    EXPECT_EQ(a[100], 0.5f);
}

// A process call detaches every channel, also those beyond the channel count
// in force: an attachment left from an earlier, larger count must not be
// used once that count returns.
TEST(QuarnProcess, ChannelsOutOfUseAreDetachedToo)
{
    Engine e;
    korva_quarn_params_t p = quiet_bands(4, 4, 64);
    ASSERT_EQ(e.set(p), KORVA_OK);
    std::vector<std::vector<float>> old(4, std::vector<float>(64, 0.5f));
    for (int c = 0; c < 4; ++c)
        ASSERT_EQ(e.q->set_channel_pointer(e.q, c, old[size_t(c)].data()), KORVA_OK);
    ASSERT_EQ(e.q->process(e.q, 65), KORVA_ERR_INVALID); // attachments stay

    p.num_channels = 2;
    ASSERT_EQ(e.set(p), KORVA_OK);
    auto x = noise(2, 64, 13);
    ASSERT_EQ(e.run(x, {64}), KORVA_OK);

    p.num_channels = 4;
    ASSERT_EQ(e.set(p), KORVA_OK);
    for (int c = 0; c < 2; ++c)
        ASSERT_EQ(e.q->set_channel_pointer(e.q, c, x[size_t(c)].data()), KORVA_OK);
    EXPECT_EQ(e.q->process(e.q, 64), KORVA_ERR_NULL);
    for (int c = 2; c < 4; ++c)
        EXPECT_EQ(old[size_t(c)], std::vector<float>(64, 0.5f)) << c;
}

// The call is cut into blocks of 64 samples and the last block holds the
// rest: 128 = 64 + 64 and 65 = 64 + 1 sound like those calls made singly.
TEST(QuarnProcess, BlocksOf64)
{
    korva_quarn_params_t p = quarn_defaults();
    p.max_num_samples = 130;
    for (auto& b : p.bands) {
        b.threshold_db = -30.0f;
        b.attack_ms = 0.5f;
        b.release_ms = 2.0f;
    }
    const std::vector<int> whole[] = {{128}, {65}, {130}};
    const std::vector<int> split[] = {{64}, {64, 1}, {64, 64, 2}};
    for (int k = 0; k < 3; ++k) {
        Engine a, b;
        ASSERT_EQ(a.set(p), KORVA_OK);
        ASSERT_EQ(b.set(p), KORVA_OK);
        auto xa = noise(2, 780, 9, 1.0f), xb = xa;
        ASSERT_EQ(a.run(xa, whole[k]), KORVA_OK);
        ASSERT_EQ(b.run(xb, split[k]), KORVA_OK);
        EXPECT_EQ(xa, xb) << whole[k][0];
    }
    // And a differently cut call does sound different (the block is the
    // compressors' time step).
    Engine a, b;
    ASSERT_EQ(a.set(p), KORVA_OK);
    ASSERT_EQ(b.set(p), KORVA_OK);
    auto xa = noise(2, 780, 9, 1.0f), xb = xa;
    ASSERT_EQ(a.run(xa, {64}), KORVA_OK);
    ASSERT_EQ(b.run(xb, {32}), KORVA_OK);
    EXPECT_NE(xa, xb);
}

TEST(QuarnProcess, ResetReturnsGainsToRest)
{
    korva_quarn_params_t p = quarn_defaults();
    p.max_num_samples = 256;
    p.monitoring_enabled = 1;
    p.bands[1].threshold_db = -40.0f;
    p.bands[1].gain_db = 0.0f;
    Engine e;
    ASSERT_EQ(e.set(p), KORVA_OK);
    auto x = noise(2, 256, 10, 1.0f);
    ASSERT_EQ(e.run(x, {256}), KORVA_OK);
    ASSERT_LT(e.monitoring()->band_gains[1], -3.0f);
    ASSERT_EQ(e.q->reset(e.q), KORVA_OK);
    std::vector<std::vector<float>> empty(2, std::vector<float>(1));
    for (int c = 0; c < 2; ++c)
        ASSERT_EQ(e.q->set_channel_pointer(e.q, c, empty[size_t(c)].data()), KORVA_OK);
    ASSERT_EQ(e.q->process(e.q, 0), KORVA_OK);
    for (int b = 0; b < 4; ++b)
        EXPECT_NEAR(e.monitoring()->band_gains[b], 0.0f, 1e-5);
    // Filter memory is cleared too: an impulse now gives the all-pass response
    // from silence.
    auto y = std::vector<std::vector<float>>(2, std::vector<float>(200, 0.0f));
    y[0][0] = y[1][0] = 0.01f;
    ASSERT_EQ(e.run(y, {200}), KORVA_OK);
    Signal want(200, 0.0);
    want[0] = 0.01;
    for (int k = 0; k < 3; ++k)
        want = lr2_ap(want, 2.0 * kPi * p.crossovers_hz[k] / p.sample_rate);
    expect_near(y[1], want, 1e-6, "impulse");
}

// One bad host buffer (non-finite samples, or finite ones whose squares
// overflow) must not leave the engine producing NaN: from the next buffer on
// the output is finite again and, once the crossovers and gains have settled,
// the same as that of an engine that never saw the bad buffer. A huge finite
// input gives finite output even in the bad buffer itself.
TEST(QuarnRecovery, BadBufferThenFiniteInput)
{
    struct Case {
        const char* what;
        float value;       // written into channel 0 of the second buffer
        int first, count;  // at these samples, alternating in sign
        bool both_channels;
        bool solo_band0;   // band 0 soloed during the bad buffer only
    };
    const Case cases[] = {
        {"one NaN sample", kNaN, 10, 1, false, false},
        {"one NaN sample, unheard bands", kNaN, 10, 1, false, true},
        {"one infinite sample", kInf, 100, 1, false, false},
        {"a block at 1e20", 1e20f, 64, 64, false, false},
        {"a block at 3e38 on both channels", 3e38f, 0, 64, true, false},
        {"a block at 3e38, unheard bands", 3e38f, 0, 64, true, true},
    };
    const int frames = 256, buffers = 200; // about a second
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        korva_quarn_params_t p = quarn_defaults();
        p.max_num_samples = frames;
        p.monitoring_enabled = 1;
        for (auto& b : p.bands)
            b.threshold_db = -20.0f; // the noise compresses
        korva_quarn_params_t solo = p;
        solo.bands[0].solo = 1;
        Engine hit, clean;
        ASSERT_EQ(hit.set(p), KORVA_OK);
        ASSERT_EQ(clean.set(p), KORVA_OK);
        for (int n = 0; n < buffers; ++n) {
            auto x = noise(2, frames, unsigned(100 + n));
            auto y = x;
            bool bad = n == 1;
            if (bad) {
                for (int i = 0; i < k.count; ++i) {
                    float v = i % 2 ? -k.value : k.value;
                    x[0][size_t(k.first + i)] = v;
                    if (k.both_channels)
                        x[1][size_t(k.first + i)] = v;
                }
                y = x;
                for (auto& c : y)
                    for (float& v : c)
                        if (!std::isfinite(v) || std::fabs(v) > 1.0f)
                            v = 0.0f;
            }
            ASSERT_EQ(hit.set(bad && k.solo_band0 ? solo : p), KORVA_OK);
            ASSERT_EQ(clean.set(bad && k.solo_band0 ? solo : p), KORVA_OK);
            bool finite_in = std::isfinite(k.value);
            ASSERT_EQ(hit.run(x, {frames}), KORVA_OK);
            ASSERT_EQ(clean.run(y, {frames}), KORVA_OK);
            if (bad && !finite_in)
                continue;
            if (n > 1) {
                for (int b = 0; b < 4; ++b)
                    ASSERT_TRUE(std::isfinite(hit.monitoring()->band_gains[b])) << "buffer " << n << " band " << b;
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                    ASSERT_TRUE(std::isfinite(x[size_t(c)][size_t(i)]))
                        << "buffer " << n << " channel " << c << " sample " << i;
            if (n < buffers - 20)
                continue;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                    ASSERT_NEAR(x[size_t(c)][size_t(i)], y[size_t(c)][size_t(i)], 1e-4)
                        << "buffer " << n << " channel " << c << " sample " << i;
        }
    }
}

// The block kernels this processor runs: on x86-64 the SSE2 baseline and,
// where the processor has it, AVX; elsewhere the target's own.
struct Kernel {
    const char* name;
    bool baseline; // run with the AVX forms switched off
};

std::vector<Kernel> kernels_here()
{
#if defined(__SSE2__)
    std::vector<Kernel> k = {{"SSE2", true}};
    if (korva_cpu_avx)
        k.push_back({"AVX", false});
    return k;
#elif defined(__ARM_NEON)
    return {{"NEON", false}};
#else
    return {{"scalar", false}};
#endif
}

// Runs the engine on the given kernel while it lives.
class KernelScope {
public:
    explicit KernelScope(const Kernel& kernel)
    {
#if defined(__SSE2__)
        if (kernel.baseline)
            baseline_.reset(new korva_test::BaselineKernels);
#else
        (void)kernel;
#endif
    }

private:
#if defined(__SSE2__)
    std::unique_ptr<korva_test::BaselineKernels> baseline_;
#endif
};

// A NaN or an infinity in one channel is a fault of that channel alone,
// wherever it falls in the 64-sample block (in one of the filter step's
// six-sample groups, at a group's end, or in the last four samples, which the
// scalar recurrence runs): the other channel comes out as if there had been
// none, and the bad channel is lost for that block only and sounds again
// right after it, as filters that start from silence there. No band compresses the noise, so the
// reference is the all-pass sum of the bands.
TEST(QuarnRecovery, OneBadSampleChangesNoOtherChannel)
{
    const int frames = 256, block = 5; // the bad block lies in the second buffer
    korva_quarn_params_t p = quiet_bands(2, 4, frames);
    const auto all_pass = [&](const std::vector<float>& x) {
        Signal y = to_double(x);
        for (int k = 0; k < 3; ++k)
            y = lr2_ap(y, 2.0 * kPi * p.crossovers_hz[k] / p.sample_rate);
        return y;
    };
    const auto in = noise(2, 8 * frames, 29);
    const Signal want_other = all_pass(in[1]);
    std::vector<float> restarted = in[0];
    std::fill(restarted.begin(), restarted.begin() + 64 * (block + 1), 0.0f);
    const Signal want_after = all_pass(restarted);
    const Signal want_before = all_pass(in[0]);
    for (const Kernel& kernel : kernels_here()) {
        for (const korva_test::BlockPosition& c : korva_test::block_positions()) {
            for (float value : {kInf, -kInf, kNaN}) {
                SCOPED_TRACE(::testing::Message() << kernel.name << ", " << value << " " << c.where);
                KernelScope scope(kernel);
                auto x = in;
                x[0][size_t(64 * block + c.position)] = value;
                Engine e;
                ASSERT_EQ(e.set(p), KORVA_OK);
                ASSERT_EQ(e.run(x, {frames}), KORVA_OK);
                expect_near(x[1], want_other, 1e-4, "other channel");
                const size_t lost = size_t(64 * block), back = size_t(64 * (block + 1));
                expect_near({x[0].begin(), x[0].begin() + long(lost)}, {want_before.begin(), want_before.begin() + long(lost)},
                            1e-4, "bad channel before its block");
                expect_near({x[0].begin() + long(back), x[0].end()}, {want_after.begin() + long(back), want_after.end()}, 1e-4,
                            "bad channel after its block");
                for (size_t i = lost; i < back; ++i)
                    EXPECT_TRUE(std::isfinite(x[0][i])) << "bad channel, sample " << i;
            }
        }
    }
}

// Processing never allocates: not with metering, solo or bypass, not for
// any block length, and not while it recovers from a bad buffer.
#if defined(__SSE2__)
// The engine on the AVX kernels and on the SSE2 baseline gives the same
// output and metering record, bit for bit, for a buffer with an infinity,
// NaN, overflowing, subnormal value or signed zero at any position of the
// first two filter steps, inside a later block or at the end, and for the
// buffers of the recovery after it.
TEST(QuarnKernels, AvxAndSse2GiveTheSameBitsForSpecialSamples)
{
    if (!korva_cpu_avx)
        GTEST_SKIP() << "no AVX on this processor";
    const int frames = 256, buffers = 4;
    std::vector<int> positions;
    for (int i = 0; i < 14; ++i)
        positions.push_back(i);
    positions.push_back(68);
    positions.push_back(frames - 1);
    for (int num_bands : {1, 2, 4}) {
        korva_quarn_params_t p = quarn_defaults();
        p.max_num_samples = frames;
        p.num_bands = num_bands;
        p.monitoring_enabled = 1;
        p.monitoring_include_samples = 1;
        for (auto& b : p.bands) {
            b.threshold_db = -18.0f;
            b.ratio = 4.0f;
            b.attack_ms = 1.0f;
        }
        for (const auto& v : korva_test::special_values()) {
            for (int pos : positions) {
                SCOPED_TRACE(::testing::Message() << num_bands << " bands, " << v.name << " at " << pos);
                Engine baseline, avx;
                ASSERT_EQ(baseline.set(p), KORVA_OK);
                ASSERT_EQ(avx.set(p), KORVA_OK);
                auto x = noise(2, frames * buffers, 41);
                x[0][size_t(frames + pos)] = v.value;
                x[1][size_t(2 * frames - 1 - pos)] = v.value;
                auto y = x;
                // Runs one buffer of a stereo signal in place.
                const auto run = [&](Engine& e, std::vector<std::vector<float>>& signal, size_t offset) {
                    std::vector<std::vector<float>> part;
                    for (const auto& channel : signal)
                        part.emplace_back(channel.begin() + long(offset), channel.begin() + long(offset) + frames);
                    ASSERT_EQ(e.run(part, {frames}), KORVA_OK);
                    for (size_t c = 0; c < signal.size(); ++c)
                        std::copy(part[c].begin(), part[c].end(), signal[c].begin() + long(offset));
                };
                for (int k = 0; k < buffers; ++k) {
                    const size_t offset = size_t(k * frames);
                    {
                        korva_test::BaselineKernels scope;
                        ASSERT_NO_FATAL_FAILURE(run(baseline, x, offset));
                    }
                    ASSERT_NO_FATAL_FAILURE(run(avx, y, offset));
                    for (size_t c = 0; c < 2; ++c) {
                        const long i = korva_test::first_bit_difference(&x[c][offset], &y[c][offset], frames);
                        ASSERT_LT(i, 0) << "buffer " << k << " channel " << c << " sample " << i << ": SSE2 "
                                        << x[c][offset + size_t(i)] << ", AVX " << y[c][offset + size_t(i)];
                    }
                    int size_baseline = 0, size_avx = 0;
                    const korva_quarn_monitoring_t* a = baseline.monitoring(&size_baseline);
                    const korva_quarn_monitoring_t* b = avx.monitoring(&size_avx);
                    ASSERT_EQ(size_baseline, size_avx);
                    ASSERT_EQ(std::memcmp(a, b, size_t(size_avx)), 0) << "metering record of buffer " << k;
                }
            }
        }
    }
}
#endif

TEST(QuarnProcess, AllocatesNothing)
{
    CountingAlloc alloc;
    Engine e(alloc.record());
    korva_quarn_params_t p = quarn_defaults();
    p.max_num_samples = 1024;
    p.monitoring_enabled = 1;
    p.monitoring_include_samples = 1;
    p.bands[1].solo = 1;
    p.bands[1].bypass = 1;
    p.bands[2].threshold_db = -30.0f;
    ASSERT_EQ(e.set(p), KORVA_OK);
    const int before = alloc.allocs();
    auto x = noise(2, 4096, 21);
    x[0][700] = kNaN;
    x[1][1500] = 1e20f;
    ASSERT_EQ(e.run(x, {1024, 1, 63, 64, 65, 1000}), KORVA_OK);
    p.bands[1].solo = 0;
    ASSERT_EQ(e.set(p), KORVA_OK);
    x = noise(2, 4096, 22);
    ASSERT_EQ(e.run(x, {1024, 0, 191, 192, 193}), KORVA_OK);
    EXPECT_EQ(alloc.allocs(), before);
}

unsigned long long fp_mode()
{
#if defined(__SSE2__)
    return _mm_getcsr() & ~0x3Fu; // without the sticky exception flags
#elif defined(__aarch64__)
    unsigned long long fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
#else
    return 0;
#endif
}

// Processing flushes denormals (they slow decaying tails down) but hands the
// caller's floating-point mode back unchanged, and a tail on zero input ends
// in exact zeros.
TEST(QuarnProcess, DenormalTailEndsInZerosAndModeIsRestored)
{
    korva_quarn_params_t p = quiet_bands(1, 4, 256);
    Engine e;
    ASSERT_EQ(e.set(p), KORVA_OK);
    unsigned long long before = fp_mode();
    std::vector<std::vector<float>> x(1, std::vector<float>(48000, 0.0f));
    x[0][0] = 1e-30f;
    ASSERT_EQ(e.run(x, {256}), KORVA_OK);
    EXPECT_EQ(fp_mode(), before);
    for (size_t i = 47000; i < x[0].size(); ++i)
        ASSERT_EQ(x[0][i], 0.0f) << i;
}

// ---- metering ----

TEST(QuarnMetering, SilenceAndBandsOutOfUse)
{
    korva_quarn_params_t p = quiet_bands(2, 2, 100);
    p.monitoring_enabled = 1;
    p.monitoring_include_samples = 1;
    p.input_gain_db = 3.0f;
    p.sample_rate = 44100;
    Engine e;
    ASSERT_EQ(e.set(p), KORVA_OK);
    for (int n : {100, 0}) {
        SCOPED_TRACE(n);
        std::vector<std::vector<float>> x(2, std::vector<float>(100, 0.0f));
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(e.q->set_channel_pointer(e.q, c, x[size_t(c)].data()), KORVA_OK);
        ASSERT_EQ(e.q->process(e.q, n), KORVA_OK);
        int size = 0;
        korva_quarn_monitoring_t* mon = e.monitoring(&size);
        ASSERT_NE(mon, nullptr);
        EXPECT_EQ(size, 56 + 2 * 2 * n);
        EXPECT_FLOAT_EQ(mon->input_level, -200.0f);
        EXPECT_FLOAT_EQ(mon->output_level, -200.0f);
        EXPECT_FLOAT_EQ(mon->band_input_levels[0], -197.0f);
        EXPECT_FLOAT_EQ(mon->band_input_levels[1], -197.0f);
        EXPECT_EQ(mon->band_input_levels[2], 1e-20f);
        EXPECT_EQ(mon->band_input_levels[3], 1e-20f);
        EXPECT_NEAR(mon->band_gains[0], 0.0f, 1e-5);
        EXPECT_EQ(mon->band_gains[2], 0.0f);
        EXPECT_EQ(mon->output_sample_scale, 3.051851e-8f);
        EXPECT_EQ(mon->sample_rate, 44100);
        EXPECT_EQ(mon->num_channels, 2);
        EXPECT_EQ(mon->num_output_samples, n);
        const int16_t* s = korva_quarn_monitoring_samples(mon);
        for (int i = 0; i < 2 * n; ++i)
            ASSERT_EQ(s[i], 0);
    }
}

// Output samples and levels for calls of 64, 65 and 128 samples: the record
// covers the whole call, channel-major, whatever the blocks inside.
TEST(QuarnMetering, LevelsAndSamplesPerCall)
{
    korva_quarn_params_t p = quiet_bands(2, 1, 128);
    p.monitoring_enabled = 1;
    p.monitoring_include_samples = 1;
    Engine e;
    ASSERT_EQ(e.set(p), KORVA_OK);
    const int sizes[] = {64, 65, 128};
    for (int n : sizes) {
        SCOPED_TRACE(n);
        // A sine on channel 0 whose peak of exactly -1 falls into the last
        // block, a quieter one on channel 1.
        std::vector<std::vector<float>> x(2, std::vector<float>(size_t(n)));
        static const float quarter[4] = {0.0f, 1.0f, 0.0f, -1.0f};
        for (int i = 0; i < n; ++i) {
            x[0][size_t(i)] = 0.5f * quarter[i % 4];
            x[1][size_t(i)] = 0.25f * float(std::sin(0.3 * i));
        }
        x[0][size_t(n - 3)] = -1.0f;
        auto in = x;
        ASSERT_EQ(e.run(x, {n}), KORVA_OK);
        EXPECT_EQ(x, in); // one band at 0 dB passes unchanged
        int size = 0;
        korva_quarn_monitoring_t* mon = e.monitoring(&size);
        EXPECT_EQ(size, 56 + 4 * n);
        EXPECT_EQ(mon->num_output_samples, n);
        EXPECT_EQ(mon->output_sample_scale, 1.0f / 32767.0f);
        EXPECT_FLOAT_EQ(mon->input_level, 0.0f);
        EXPECT_FLOAT_EQ(mon->output_level, 0.0f);
        EXPECT_FLOAT_EQ(mon->band_input_levels[0], 0.0f);
        const int16_t* s = korva_quarn_monitoring_samples(mon);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) {
                double want = std::trunc(double(x[size_t(c)][size_t(i)]) * 32767.0);
                ASSERT_LE(std::fabs(s[c * n + i] - want), 1.0) << c << " " << i;
            }
        EXPECT_LE(s[n - 3], -32766);
    }

    // A quiet call keeps the fixed scale: an amplitude of 1e-3 maps to 32767.
    std::vector<std::vector<float>> q(2, std::vector<float>(10, 5e-4f));
    ASSERT_EQ(e.run(q, {10}), KORVA_OK);
    korva_quarn_monitoring_t* mon = e.monitoring();
    EXPECT_EQ(mon->output_sample_scale, 3.051851e-8f);
    EXPECT_NEAR(korva_quarn_monitoring_samples(mon)[0], 16383, 1);

    // Samples switched off: header only, the levels still measured.
    p.monitoring_include_samples = 0;
    ASSERT_EQ(e.set(p), KORVA_OK);
    ASSERT_EQ(e.run(q, {10}), KORVA_OK);
    int size = 0;
    mon = e.monitoring(&size);
    EXPECT_EQ(size, 56);
    EXPECT_EQ(mon->num_output_samples, 0);
    EXPECT_NEAR(mon->input_level, 20.0 * std::log10(5e-4), 1e-3);

    // Metering off: the last record filled is still handed out, untouched.
    p.monitoring_enabled = 0;
    ASSERT_EQ(e.set(p), KORVA_OK);
    std::vector<std::vector<float>> loud(2, std::vector<float>(10, 0.9f));
    ASSERT_EQ(e.run(loud, {10}), KORVA_OK);
    EXPECT_EQ(e.monitoring(&size), mon);
    EXPECT_NEAR(mon->input_level, 20.0 * std::log10(5e-4), 1e-3);
}

// Every level of the record is finite whatever a sample holds and wherever it
// falls in the 64-sample block: a sample that is not finite gives no level,
// and a finite one whose square overflows counts as the loudest level the
// compressors use. Bands are metered both ways: from their compressor's
// measurement, and by the engine's own scan (a bypassed band, manual levels).
// One band carries the input's own samples, so its level is known exactly.
TEST(QuarnMetering, EveryLevelIsFiniteWhereverABadSampleFalls)
{
    const double largest = std::numeric_limits<float>::max();
    const double loudest = 10.0 * std::log10(largest);
    struct Setup {
        const char* what;
        int num_bands;
        bool engine_scans; // band 1 bypassed, every band on a manual level
    };
    const Setup setups[] = {
        {"four bands", 4, false}, {"four bands the engine scans", 4, true}, {"one band", 1, false}};
    const int frames = 256, block = 1;
    const float input_gain_db = 6.0f;
    const auto in = noise(2, 2 * frames, 53);
    for (const Kernel& kernel : kernels_here()) {
        for (const Setup& s : setups) {
            korva_quarn_params_t p = quarn_defaults();
            p.max_num_samples = frames;
            p.num_bands = s.num_bands;
            p.monitoring_enabled = 1;
            p.monitoring_include_samples = 1;
            p.input_gain_db = input_gain_db;
            for (auto& b : p.bands)
                b.threshold_db = -20.0f;
            if (s.engine_scans) {
                p.bands[1].bypass = 1;
                p.sidechain_mode = korva_quarn_sidechain_mode_manual_multiple;
            }
            for (const korva_test::BlockPosition& at : korva_test::block_positions()) {
                for (float value : {kInf, -kInf, kNaN, 3e38f, -3e38f}) {
                    SCOPED_TRACE(::testing::Message() << kernel.name << ", " << s.what << ", " << value << " "
                                                      << at.where);
                    KernelScope scope(kernel);
                    Engine e;
                    ASSERT_EQ(e.set(p), KORVA_OK);
                    auto x = in;
                    x[0][size_t(64 * block + at.position)] = value;
                    // The buffer with the sample, then a clean one.
                    for (int call = 0; call < 2; ++call) {
                        SCOPED_TRACE(call == 0 ? "its buffer" : "the buffer after");
                        std::vector<std::vector<float>> part;
                        for (const auto& channel : x)
                            part.emplace_back(channel.begin() + call * frames, channel.begin() + (call + 1) * frames);
                        double peak = 1e-20; // of the finite samples, an overflow counting as the largest float
                        for (const auto& channel : part)
                            for (float v : channel)
                                if (std::isfinite(v))
                                    peak = std::max(peak, std::min(double(v) * v, largest));
                        ASSERT_EQ(e.run(part, {frames}), KORVA_OK);
                        const korva_quarn_monitoring_t* mon = e.monitoring();
                        std::vector<std::pair<std::string, float>> levels = {
                            {"input level", mon->input_level},
                            {"output level", mon->output_level},
                            {"output sample scale", mon->output_sample_scale}};
                        for (int b = 0; b < 4; ++b)
                            levels.push_back({"band gain " + std::to_string(b), mon->band_gains[b]});
                        for (int b = 0; b < s.num_bands; ++b)
                            levels.push_back({"band level " + std::to_string(b), mon->band_input_levels[b]});
                        for (const auto& level : levels)
                            EXPECT_TRUE(std::isfinite(level.second)) << level.first << " " << level.second;
                        EXPECT_NEAR(mon->input_level, 10.0 * std::log10(peak), 1e-4);
                        EXPECT_LE(mon->output_level, loudest + 1e-4);
                        for (int b = 0; b < s.num_bands; ++b)
                            EXPECT_LE(mon->band_input_levels[b], loudest + input_gain_db + 1e-4) << "band " << b;
                        if (s.num_bands == 1) {
                            EXPECT_EQ(mon->band_input_levels[0], mon->input_level + input_gain_db);
                        }
                        if (call == 0 && std::isfinite(value)) {
                            EXPECT_EQ(mon->input_level, korva_compressor_loudest_level_db());
                        }
                        // A sample that is not finite gives no level, in a band
                        // the engine scans as in one its compressor measures:
                        // the band reads the noise around it (the crossovers
                        // may lift a peak by a few dB), not the loudest level.
                        if (!std::isfinite(value)) {
                            for (int b = 0; b < s.num_bands; ++b)
                                EXPECT_LT(mon->band_input_levels[b], mon->input_level + input_gain_db + 12.0)
                                    << "band " << b;
                        }
                    }
                }
            }
        }
    }
}

// ---- failures ----

TEST(QuarnFailure, ConstructorFailureLeaksNothing)
{
    for (int n = 1;; ++n) {
        CountingAlloc alloc;
        alloc.failAt(n);
        korva_quarn_t* q = korva_quarn_alloc(alloc.record());
        if (q) {
            q->free(q);
            EXPECT_EQ(alloc.live(), 0u);
            EXPECT_GT(n, 8);
            break;
        }
        EXPECT_EQ(alloc.live(), 0u) << "n " << n;
        EXPECT_EQ(alloc.foreignFrees(), 0) << "n " << n;
    }
}

// Every allocation a growing reconfiguration makes, failed in turn: -1, kept,
// answered by every operation but free, and nothing leaks.
TEST(QuarnFailure, FailedReconfigurationIsSticky)
{
    korva_quarn_params_t big = quiet_bands(6, 4, 256);
    big.monitoring_enabled = 1;
    big.monitoring_include_samples = 1;
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        CountingAlloc alloc;
        korva_quarn_t* q = korva_quarn_alloc(alloc.record());
        ASSERT_NE(q, nullptr);
        korva_quarn_params_t start = quiet_bands(2, 4, 64);
        ASSERT_EQ(q->set_params(q, &start), KORVA_OK);
        alloc.failAt(n);
        int rc = q->set_params(q, &big);
        alloc.failAt(0);
        if (rc == KORVA_OK) {
            q->free(q);
            EXPECT_EQ(alloc.live(), 0u);
            EXPECT_GT(n, 6);
            break;
        }
        EXPECT_EQ(rc, KORVA_ERR_ALLOC);
        float buf[64] = {};
        korva_quarn_monitoring_t* mon = nullptr;
        int size = 0;
        EXPECT_EQ(q->set_params(q, &start), KORVA_ERR_ALLOC);
        EXPECT_EQ(q->set_channel_pointer(q, 0, buf), KORVA_ERR_ALLOC);
        EXPECT_EQ(q->process(q, 0), KORVA_ERR_ALLOC);
        EXPECT_EQ(q->reset(q), KORVA_ERR_ALLOC);
        EXPECT_EQ(q->get_monitoring_data(q, &mon, &size), KORVA_ERR_ALLOC);
        q->free(q);
        EXPECT_EQ(alloc.live(), 0u);
        EXPECT_EQ(alloc.foreignFrees(), 0);
    }
}

} // namespace

