/*
 * Checks the block compressor in two ways: its per-sample kernels against plain scalar loops, and
 * its whole processing against a double-precision model. Peak power and the gain ramp are compared
 * exactly with simple loops, and with the SSE2 and AVX forms bit for bit where the processor has
 * them. The compressor object is driven through its function table. set_params comes first, then
 * set_channel_pointer for every channel, then process on blocks of samples in place, while
 * get_envelope reads the linear gain carried from block to block. Further tests cover parameter
 * validation, null arguments, zero-length blocks, non-finite and overflowing input, growing and
 * shrinking the channel array, and allocator failure that leaves the object refusing every later
 * call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dsp/compressor/compressor.h"
#include "dsp/compressor/compressor_kernel.h"
#include "dsp/core/cpu.h"
#include "support/counting_alloc.h"
#include "support/x86_kernels.h"

namespace {

using korva_test::CountingAlloc;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The record is value-initialised, so threshold, both gains and the manual level are 0 and the
// manual level is off. With two channels, ratio 2, attack 512 and release 2048, this matches what
// DefaultsCompressAsDocumented expects of a new compressor.
korva_compressor_params_t defaults()
{
    korva_compressor_params_t p{};
    p.num_channels = 2;
    p.ratio = 2.0f;
    p.attack_samples = 512.0f;
    p.release_samples = 2048.0f;
    return p;
}

// Two linked channels that compress above -20 dB at 4:1.
korva_compressor_params_t compressing(float attack_samples)
{
    korva_compressor_params_t p = defaults();
    p.threshold_db = -20.0f;
    p.ratio = 4.0f;
    p.attack_samples = attack_samples;
    return p;
}

// Owns a compressor and frees it only if allocation succeeded. A test that frees by hand sets c to
// null. envelope() returns -1 and fails the test if get_envelope reports an error.
struct Compressor {
    explicit Compressor(korva_alloc_t* a = nullptr) : c(korva_compressor_alloc(a)) {}
    ~Compressor()
    {
        if (c)
            c->free(c);
    }
    float envelope() const
    {
        float e = -1.0f;
        EXPECT_EQ(c->get_envelope(c, &e), KORVA_OK);
        return e;
    }
    korva_compressor_t* c;
};

// Straightforward double-precision model of the block gain computer and ramp.
struct ReferenceCompressor {
    korva_compressor_params_t p;
    // Linear gain carried between blocks; 1.0 is 0 dB.
    double envelope = 1.0;

    // One level is measured for all channels, so they are linked. It is the largest finite square
    // in the block, floored at 1e-20, which is -200 dB, so silence still has a finite log. The
    // manual level replaces it when enabled. Example: level -6 dB, threshold -20 dB and ratio 4
    // give an excess of 14 dB and a reduction of 10.5 dB.
    void process(std::vector<std::vector<float>>& ch, size_t offset, int n)
    {
        double level_db;
        if (p.use_manual_sidechain) {
            level_db = p.manual_sidechain_db;
        } else {
            // A sample that is not finite is not measured.
            double peak = 1e-20;
            for (auto& x : ch)
                for (int i = 0; i < n; ++i)
                    if (std::isfinite(x[offset + i]))
                        peak = std::max(peak, double(x[offset + i]) * x[offset + i]);
            level_db = 10.0 * std::log10(peak);
        }
        double env_db = 20.0 * std::log10(envelope);
        double excess = level_db + p.input_gain_db - p.threshold_db;
        double reduction = excess > 0 ? -excess * (1.0 - 1.0 / p.ratio) : 0.0;
        // Both gains are added, so with no reduction the gain rests at input plus output gain.
        // MatchesReferenceModel therefore starts at +1.5 dB, from +3 and -1.5.
        double target = reduction + p.input_gain_db + p.output_gain_db;
        // Attack when the gain has to fall, release when it has to rise.
        double tau = target < env_db ? p.attack_samples : p.release_samples;
        // Over n samples the block covers the fraction 1 - exp(-n/tau) of the gap in dB. For
        // example, 64 samples at tau 512 cover about 11.75%.
        double change = (target - env_db) * (1.0 - std::exp(-n / tau));
        for (auto& x : ch)
            for (int i = 0; i < n; ++i)
                x[offset + i] = float(x[offset + i] * envelope * std::pow(10.0, change * i / n / 20.0));
        envelope *= std::pow(10.0, change / 20.0);
    }
};

// ---- the per-sample kernels, against plain scalar code ----

TEST(CompressorKernel, PeakPowerIsTheLargestSquareAndSkipsNaN)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    for (int n = 0; n <= 70; ++n) {
        std::vector<float> x(size_t(n) + 1); // a real pointer for n = 0 too
        for (float& v : x)
            v = d(rng);
        if (n > 2)
            x[size_t(n) / 2] = kNaN;
        for (float floor : {1e-20f, 3.0f}) {
            float want = floor;
            for (int i = 0; i < n; ++i)
                if (x[size_t(i)] * x[size_t(i)] > want)
                    want = x[size_t(i)] * x[size_t(i)];
            EXPECT_EQ(korva_peak_power(x.data(), n, floor), want) << n << " " << floor;
#if defined(__SSE2__)
            EXPECT_EQ(korva_peak_power_sse2(x.data(), n, floor), want) << n << " " << floor;
            // The AVX form is called only when the processor flag says it is supported.
            if (korva_cpu_avx) {
                EXPECT_EQ(korva_peak_power_avx(x.data(), n, floor), want) << n << " " << floor;
            }
#endif
        }
    }
}

#if defined(__SSE2__)
// The AVX scan and the SSE2 baseline against a plain scan, bit for bit, with
// the special values at every position of blocks that fill both of the AVX
// form's eight-lane loops, its four-lane loop and the tail, in pairs, with
// special floors, in both floating-point modes: a NaN square never replaces
// the running maximum, and a maximum taken in another order may not pick
// another zero or NaN.
TEST(CompressorKernel, PeakPowerAvxGivesTheSse2BitsForSpecialValues)
{
    if (!korva_cpu_avx)
        GTEST_SKIP() << "no AVX on this processor";
    using korva_test::bits_of;
    // Every special value is also tried as the floor, next to the two ordinary floors.
    const std::vector<korva_test::SpecialValue> values = korva_test::special_values();
    std::vector<float> floors = {1e-20f, 3.0f};
    for (const auto& v : values)
        floors.push_back(v.value);
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    // The scope sets each floating-point mode for the loop's body and restores the previous one
    // afterwards.
    for (unsigned mode : {korva_test::kDefaultMode, korva_test::kFlushMode}) {
        korva_test::FpModeScope scope(mode);
        for (int n : {1, 4, 7, 16, 23, 35}) {
            for (bool zeros : {false, true}) {
                std::vector<float> background(static_cast<size_t>(n));
                for (size_t i = 0; i < background.size(); ++i)
                    background[i] = zeros ? (i % 2 ? -0.0f : 0.0f) : d(rng);
                for (float floor : floors)
                    for (const auto& v : values)
                        for (const auto& w : values)
                            for (int i = 0; i < n; ++i)
                                for (int j = i; j < n; j += 3) {
                                    std::vector<float> x = background;
                                    x[size_t(i)] = v.value;
                                    x[size_t(j)] = w.value;
                                    // Denormals-are-zero reads a subnormal floor as a zero of
                                    // its sign (told by its bits: a comparison would read it so too).
                                    const bool subnormal = (bits_of(floor) & 0x7F800000u) == 0 && (bits_of(floor) & 0x007FFFFFu) != 0;
                                    // The expected value starts from the floor as the mode reads
                                    // it, then applies the same s*s > want scan in order. The
                                    // results are then compared as bits, not as floats.
                                    float want = mode == korva_test::kFlushMode && subnormal
                                                     ? std::copysign(0.0f, floor)
                                                     : floor;
                                    for (float s : x)
                                        want = s * s > want ? s * s : want;
                                    const float sse2 = korva_peak_power_sse2(x.data(), n, floor);
                                    const float avx = korva_peak_power_avx(x.data(), n, floor);
                                    // ASSERT stops at the first mismatch, and the report prints
                                    // all three results as hex bits.
                                    ASSERT_TRUE(bits_of(sse2) == bits_of(want) && bits_of(avx) == bits_of(want))
                                        << korva_test::mode_name(mode) << ", n " << n << ", floor " << floor << ", "
                                        << v.name << " at " << i << ", " << w.name << " at " << j << std::hex << ": SSE2 0x"
                                        << bits_of(sse2) << ", AVX 0x" << bits_of(avx) << ", want 0x" << bits_of(want);
                                }
            }
        }
    }
}
#endif

// The lanes advance by step^4 = (step^2)^2 from g, g*step, g*step^2,
// g*step^3; every target forms the same products.
TEST(CompressorKernel, GainRampLanes)
{
    for (float step : {1.0f, 0.9993f, 1.0021f}) {
        for (int n : {0, 1, 5, 63, 64}) {
            // korva_gain_ramp writes n + 1 values, indices 0 to n, so the buffer has room beyond
            // 64.
            float ramp[68];
            const float g = 0.7f;
            korva_gain_ramp(ramp, n, g, step);
            const float s2 = step * step, s3 = s2 * step, s4 = s2 * s2;
            float lanes[4] = {g * 1.0f, g * step, g * s2, g * s3};
            // i runs to n inclusive, so n = 64 checks 65 values. The lanes keep advancing past n
            // so that each one stays in step with its own products.
            for (int i = 0; i <= n; i += 4) {
                for (int k = 0; k < 4; ++k) {
                    if (i + k <= n) {
                        EXPECT_EQ(ramp[i + k], lanes[k]) << "step " << step << " n " << n << " i " << i + k;
                    }
                    lanes[k] = lanes[k] * s4;
                }
            }
            for (int i = 0; i <= n; ++i)
                EXPECT_NEAR(ramp[i], g * std::pow(double(step), i), 1e-6) << i;
        }
    }
    std::vector<float> x = {1.0f, -2.0f, 3.0f, 0.5f, 4.0f}, r = {0.5f, 0.25f, 2.0f, 1.0f, -1.0f};
    korva_apply_ramp(x.data(), r.data(), 5);
    // In place and element by element: 1·0.5, -2·0.25, 3·2, 0.5·1 and 4·-1.
    EXPECT_EQ(x, (std::vector<float>{0.5f, -0.5f, 6.0f, 0.5f, -4.0f}));
}

// The engine's fused path: the ramp times the samples is what process
// stores, the gain moves the same, and the samples are left alone.
TEST(CompressorKernel, ProcessRampMatchesProcess)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    korva_compressor_params_t p = defaults();
    p.threshold_db = -12.0f;
    p.attack_samples = 40.0f;
    p.release_samples = 300.0f;
    Compressor a, b;
    ASSERT_EQ(a.c->set_params(a.c, &p), KORVA_OK);
    ASSERT_EQ(b.c->set_params(b.c, &p), KORVA_OK);
    // The block lengths include repeats, 1, 0 and an odd 33. The 17-sample block is scaled to 0.01
    // so that the gain rises there while the other blocks compress.
    for (int n : {64, 64, 17, 1, 64, 0, 33}) {
        std::vector<std::vector<float>> x(2, std::vector<float>(64));
        for (auto& ch : x)
            for (float& v : ch)
                v = d(rng) * (n == 17 ? 0.01f : 1.0f);
        auto y = x;
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(a.c->set_channel_pointer(a.c, c, x[size_t(c)].data()), KORVA_OK);
            ASSERT_EQ(b.c->set_channel_pointer(b.c, c, y[size_t(c)].data()), KORVA_OK);
        }
        float ramp[68];
        ASSERT_EQ(a.c->process(a.c, n), KORVA_OK);
        ASSERT_EQ(korva_compressor_process_ramp(b.c, n, ramp), KORVA_OK);
        // The two envelopes must be equal exactly, since both paths are expected to move the gain
        // the same.
        EXPECT_EQ(a.envelope(), b.envelope()) << n;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) {
                float before = y[size_t(c)][size_t(i)];
                // Exact equality: process must store the same float product, sample times ramp[i],
                // while process_ramp leaves y untouched.
                ASSERT_EQ(x[size_t(c)][size_t(i)], before * ramp[i]) << n << " " << i;
            }
    }
    float ramp[68];
    // 65 exceeds the 64-sample limit of the ramp form. A null object or a null ramp buffer gives
    // KORVA_ERR_NULL.
    EXPECT_EQ(korva_compressor_process_ramp(b.c, 65, ramp), KORVA_ERR_INVALID);
    EXPECT_EQ(korva_compressor_process_ramp(nullptr, 1, ramp), KORVA_ERR_NULL);
    EXPECT_EQ(korva_compressor_process_ramp(b.c, 1, nullptr), KORVA_ERR_NULL);
}

TEST(Compressor, DefaultsAndChannelAttachment)
{
    Compressor k;
    ASSERT_NE(k.c, nullptr);
    EXPECT_EQ(k.envelope(), 1.0f);

    // out starts non-null, so the null result proves the getter wrote it.
    float sentinel;
    float* out = &sentinel;
    EXPECT_EQ(k.c->get_channel_pointer(k.c, 1, &out), KORVA_OK);
    EXPECT_EQ(out, nullptr);

    float buf[4] = {};
    // With the default two channels only indices 0 and 1 are valid; -1 and 2 are rejected by both
    // the setter and the getter.
    for (int bad : {-1, 2}) {
        EXPECT_EQ(k.c->set_channel_pointer(k.c, bad, buf), KORVA_ERR_INVALID);
        EXPECT_EQ(k.c->get_channel_pointer(k.c, bad, &out), KORVA_ERR_INVALID);
    }
    EXPECT_EQ(k.c->set_channel_pointer(k.c, 1, buf), KORVA_OK);
    EXPECT_EQ(k.c->get_channel_pointer(k.c, 1, &out), KORVA_OK);
    EXPECT_EQ(out, buf);
}

// A new compressor works with its documented defaults (threshold 0 dB, ratio
// 2, attack 512 and release 2048 samples, gains 0 dB) before any set_params.
TEST(Compressor, DefaultsCompressAsDocumented)
{
    Compressor k;
    ReferenceCompressor ref;
    ref.p = defaults();
    std::mt19937 rng(3);
    // Samples in ±4 peak at about +12 dB, above the 0 dB threshold.
    std::uniform_real_distribution<float> sample(-4.0f, 4.0f); // up to +12 dB
    std::vector<std::vector<float>> out(2, std::vector<float>(3000));
    for (auto& ch : out)
        for (float& v : ch)
            v = sample(rng);
    // The last 1000 samples are scaled by 0.01, so their level sits about 40 dB lower, below the
    // threshold, and the gain releases.
    for (size_t i = 2000; i < 3000; ++i)
        out[0][i] = out[1][i] = 0.01f * out[0][i]; // then release
    std::vector<std::vector<float>> want = out;
    // Thirty 100-sample blocks, made by moving the channel pointers along the same buffers.
    // Tolerances are relative, at 2e-5.
    for (size_t offset = 0; offset < 3000; offset += 100) {
        ASSERT_EQ(k.c->set_channel_pointer(k.c, 0, &out[0][offset]), KORVA_OK);
        ASSERT_EQ(k.c->set_channel_pointer(k.c, 1, &out[1][offset]), KORVA_OK);
        ASSERT_EQ(k.c->process(k.c, 100), KORVA_OK);
        ref.process(want, offset, 100);
        EXPECT_NEAR(k.envelope(), ref.envelope, 2e-5 * ref.envelope) << offset;
    }
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < 3000; ++i)
            ASSERT_NEAR(out[ch][i], want[ch][i], 2e-5 * std::fabs(want[ch][i]) + 1e-9) << ch << " " << i;
}

TEST(Compressor, NullArguments)
{
    Compressor k;
    korva_compressor_params_t p = defaults();
    float buf[1];
    float* ptr;
    float env;
    EXPECT_EQ(k.c->set_params(nullptr, &p), KORVA_ERR_NULL);
    EXPECT_EQ(k.c->set_params(k.c, nullptr), KORVA_ERR_NULL);
    EXPECT_EQ(k.c->set_channel_pointer(nullptr, 0, buf), KORVA_ERR_NULL);
    EXPECT_EQ(k.c->set_channel_pointer(k.c, 0, nullptr), KORVA_ERR_NULL);
    EXPECT_EQ(k.c->get_channel_pointer(nullptr, 0, &ptr), KORVA_ERR_NULL);
    EXPECT_EQ(k.c->get_channel_pointer(k.c, 0, nullptr), KORVA_ERR_NULL);
    EXPECT_EQ(k.c->get_envelope(nullptr, &env), KORVA_ERR_NULL);
    EXPECT_EQ(k.c->get_envelope(k.c, nullptr), KORVA_ERR_NULL);
    EXPECT_EQ(k.c->process(nullptr, 1), KORVA_ERR_NULL);
    EXPECT_EQ(k.c->reset(nullptr), KORVA_ERR_NULL);
    // Called with null to check that it returns without crashing.
    k.c->free(nullptr);
}

TEST(Compressor, RejectsInvalidParametersWithoutChange)
{
    struct Case {
        const char* what;
        void (*edit)(korva_compressor_params_t&);
    };
    const Case cases[] = {
        {"num_channels 0", [](korva_compressor_params_t& p) { p.num_channels = 0; }},
        {"threshold inf", [](korva_compressor_params_t& p) { p.threshold_db = kInf; }},
        {"threshold nan", [](korva_compressor_params_t& p) { p.threshold_db = kNaN; }},
        {"ratio below 1", [](korva_compressor_params_t& p) { p.ratio = 0.999f; }},
        {"ratio nan", [](korva_compressor_params_t& p) { p.ratio = kNaN; }},
        {"ratio inf", [](korva_compressor_params_t& p) { p.ratio = kInf; }},
        {"attack too short", [](korva_compressor_params_t& p) { p.attack_samples = 0.00099f; }},
        {"attack inf", [](korva_compressor_params_t& p) { p.attack_samples = kInf; }},
        {"release too short", [](korva_compressor_params_t& p) { p.release_samples = 0.0f; }},
        {"release nan", [](korva_compressor_params_t& p) { p.release_samples = kNaN; }},
        {"input gain -inf", [](korva_compressor_params_t& p) { p.input_gain_db = -kInf; }},
        {"output gain nan", [](korva_compressor_params_t& p) { p.output_gain_db = kNaN; }},
        {"manual level inf while unused", [](korva_compressor_params_t& p) { p.manual_sidechain_db = kInf; }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        Compressor k;
        korva_compressor_params_t p = defaults();
        // Each case also carries these two edits. A record applied partly would then show as an
        // envelope other than 1.0, or as channel 2 being accepted.
        p.num_channels = 3;          // would grow the channel array
        p.output_gain_db = 6.0f;     // would rescale the envelope
        tc.edit(p);
        EXPECT_EQ(k.c->set_params(k.c, &p), KORVA_ERR_INVALID);
        EXPECT_EQ(k.envelope(), 1.0f);
        float buf[1];
        EXPECT_EQ(k.c->set_channel_pointer(k.c, 2, buf), KORVA_ERR_INVALID);
        // Not sticky: a valid record is accepted afterwards.
        korva_compressor_params_t ok = defaults();
        // A rejected record leaves the object usable, unlike a failed allocation (see
        // FailedGrowthIsSticky).
        EXPECT_EQ(k.c->set_params(k.c, &ok), KORVA_OK);
    }

    // Boundary values that are accepted: ratio exactly 1, attack and release of 0.001 where
    // 0.00099 was rejected, and any nonzero use_manual_sidechain such as -7. An infinite manual
    // level was rejected above even while the manual level was off.
    Compressor k;
    korva_compressor_params_t edge = defaults();
    edge.ratio = 1.0f;
    edge.attack_samples = 0.001f;
    edge.release_samples = 0.001f;
    edge.use_manual_sidechain = -7;
    EXPECT_EQ(k.c->set_params(k.c, &edge), KORVA_OK);
}

// Random blocks of varying length through two linked channels, with gains,
// manual level switching and parameter changes between blocks, against the
// double-precision model.
TEST(Compressor, MatchesReferenceModel)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    const int lengths[] = {64, 1, 17, 64, 200, 3, 64, 64, 128, 33};
    // Sum of lengths: 64+1+17+64+200+3+64+64+128+33 = 638.
    const int total = 638;
    std::vector<std::vector<float>> signal(2, std::vector<float>(total));
    for (int i = 0; i < total; ++i) {
        // A loud burst in the middle so that both attack and release act.
        float amp = (i > 150 && i < 400) ? 1.0f : 0.05f;
        signal[0][i] = amp * sample(rng);
        signal[1][i] = 0.3f * amp * sample(rng);
    }

    Compressor k;
    ReferenceCompressor ref;
    ref.p = compressing(40.0f);
    ref.p.release_samples = 300.0f;
    ref.p.input_gain_db = 3.0f;
    ref.p.output_gain_db = -1.5f;
    ASSERT_EQ(k.c->set_params(k.c, &ref.p), KORVA_OK);
    // set_params with +3 dB input and -1.5 dB output moves the envelope at once to +1.5 dB, so the
    // model starts there.
    ref.envelope = std::pow(10.0, 1.5 / 20.0);

    std::vector<std::vector<float>> out = signal, want = signal;
    size_t offset = 0;
    for (int block = 0; block < 10; ++block) {
        // From block 6 on, the manual level is -5 dB; with +3 dB input gain it is compared as -2
        // dB against -20 dB. That is an excess of 18 dB and a reduction of 13.5 dB at 4:1.
        if (block == 6) { // manual level: the samples no longer matter
            ref.p.use_manual_sidechain = 1;
            ref.p.manual_sidechain_db = -5.0f;
            ASSERT_EQ(k.c->set_params(k.c, &ref.p), KORVA_OK);
        }
        int n = lengths[block];
        ASSERT_EQ(k.c->set_channel_pointer(k.c, 0, &out[0][offset]), KORVA_OK);
        ASSERT_EQ(k.c->set_channel_pointer(k.c, 1, &out[1][offset]), KORVA_OK);
        ASSERT_EQ(k.c->process(k.c, n), KORVA_OK);
        ref.process(want, offset, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(out[ch][offset + i], want[ch][offset + i],
                            2e-5 * std::fabs(want[ch][offset + i]) + 1e-9)
                    << "block " << block << " ch " << ch << " i " << i;
        EXPECT_NEAR(k.envelope(), ref.envelope, 2e-5 * ref.envelope) << "block " << block;
        offset += size_t(n);
    }
    EXPECT_LT(ref.envelope, 0.9); // the model did compress
}

TEST(Compressor, ZeroAndNegativeLengthsChangeNothing)
{
    Compressor k;
    korva_compressor_params_t p = defaults();
    p.output_gain_db = 6.0f; // envelope now away from rest of any target
    ASSERT_EQ(k.c->set_params(k.c, &p), KORVA_OK);
    float env = k.envelope();
    // A zero length returns KORVA_OK and changes nothing, even with no channel attached.
    EXPECT_EQ(k.c->process(k.c, 0), KORVA_OK); // no channel attached
    EXPECT_EQ(k.envelope(), env);

    float a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4};
    EXPECT_EQ(k.c->set_channel_pointer(k.c, 0, a), KORVA_OK);
    EXPECT_EQ(k.c->process(k.c, 4), KORVA_ERR_NULL); // channel 1 missing
    // With channel 1 missing even -3 gives KORVA_ERR_NULL, so the channel check comes before the
    // length is looked at. Neither call touches samples or the envelope.
    EXPECT_EQ(k.c->process(k.c, -3), KORVA_ERR_NULL);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(k.envelope(), env);

    EXPECT_EQ(k.c->set_channel_pointer(k.c, 1, b), KORVA_OK);
    // With every channel attached, a negative length returns KORVA_OK and does nothing.
    EXPECT_EQ(k.c->process(k.c, -3), KORVA_OK);
    EXPECT_EQ(a[3], 4.0f);
    EXPECT_EQ(k.envelope(), env);
}

// When the gain already sits at its target the step is exactly 1: samples are
// only scaled by the envelope. Covers a level exactly at the threshold and a
// ratio of 1, which never reduces.
TEST(Compressor, NoReductionAtThresholdOrRatioOne)
{
    struct Case {
        float ratio, threshold_db, amplitude;
    };
    // Case one: threshold 0 dB and peaks of exactly 1.0 give an excess of 0, so there is no
    // reduction. Case two: at ratio 1 the factor 1 - 1/ratio is 0. The peak sits at index 5,
    // between samples of 0.5 with alternating signs.
    const Case cases[] = {{4.0f, 0.0f, 1.0f}, {1.0f, -40.0f, 1.0f}};
    for (const Case& tc : cases) {
        Compressor k;
        korva_compressor_params_t p = defaults();
        p.num_channels = 1;
        p.ratio = tc.ratio;
        p.threshold_db = tc.threshold_db;
        ASSERT_EQ(k.c->set_params(k.c, &p), KORVA_OK);
        float x[64];
        for (int i = 0; i < 64; ++i)
            x[i] = (i % 2 ? -1.0f : 1.0f) * tc.amplitude * (i == 5 ? 1.0f : 0.5f);
        float orig[64];
        std::copy(x, x + 64, orig);
        ASSERT_EQ(k.c->set_channel_pointer(k.c, 0, x), KORVA_OK);
        ASSERT_EQ(k.c->process(k.c, 64), KORVA_OK);
        // Exact equality shows a per-sample step of exactly 1 and an envelope left at 1.0.
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(x[i], orig[i]);
        EXPECT_EQ(k.envelope(), 1.0f);
    }
}

TEST(Compressor, SilenceReleasesTowardsRestingGain)
{
    Compressor k;
    korva_compressor_params_t p = defaults();
    p.num_channels = 1;
    // An attack of one sample carries the gain almost all the way to its target in one block.
    p.attack_samples = 1.0f;
    ASSERT_EQ(k.c->set_params(k.c, &p), KORVA_OK);
    std::vector<float> x(64, 1.0f);
    // 2.0 is +6.02 dB; at ratio 2 half of that comes off, so the target is about -3 dB.
    x[3] = 2.0f; // +6 dB over the 0 dB threshold: the gain falls
    ASSERT_EQ(k.c->set_channel_pointer(k.c, 0, x.data()), KORVA_OK);
    ASSERT_EQ(k.c->process(k.c, 64), KORVA_OK);
    float before = k.envelope();
    ASSERT_LT(before, 1.0f);

    // A silent block measures -200 dB: no reduction, so the gain rises
    // towards 0 dB with the release constant.
    std::vector<float> silence(100, 0.0f);
    ASSERT_EQ(k.c->set_channel_pointer(k.c, 0, silence.data()), KORVA_OK);
    ASSERT_EQ(k.c->process(k.c, 100), KORVA_OK);
    double env_db = 20.0 * std::log10(double(before));
    // The target is 0 dB, so the dB value of the gain shrinks by exp(-100/2048), with the release
    // constant.
    double want_db = env_db * std::exp(-100.0 / 2048.0);
    EXPECT_NEAR(20.0 * std::log10(double(k.envelope())), want_db, 1e-4);
    for (float v : silence)
        EXPECT_EQ(v, 0.0f);
}

// Levels and gains out of float range must not turn later blocks into NaN.
TEST(Compressor, OverflowingLevelOrGainStaysFinite)
{
    // A block whose squared peak overflows counts as the largest level:
    // the gain falls and stays finite, and so do the samples.
    Compressor k;
    korva_compressor_params_t p = defaults();
    p.num_channels = 1;
    ASSERT_EQ(k.c->set_params(k.c, &p), KORVA_OK);
    // 1e20 squared overflows float. The test expects that level to count as the float maximum.
    std::vector<float> x(64, 1e20f);
    ASSERT_EQ(k.c->set_channel_pointer(k.c, 0, x.data()), KORVA_OK);
    ASSERT_EQ(k.c->process(k.c, 64), KORVA_OK);
    float env = k.envelope();
    EXPECT_GT(env, 0.0f);
    EXPECT_LT(env, 1.0f);
    double level_db = 10.0 * std::log10(double(std::numeric_limits<float>::max()));
    // 10·log10(FLT_MAX) is about 385.3 dB, so at ratio 2 the target is about -192.7 dB. 64 samples
    // at attack 512 cover about 11.75% of that, roughly -22.6 dB.
    double want_db = -level_db / 2.0 * (1.0 - std::exp(-64.0 / 512.0)); // ratio 2 over 0 dB
    EXPECT_NEAR(20.0 * std::log10(double(env)), want_db, 1e-3);
    for (float v : x)
        ASSERT_TRUE(std::isfinite(v));

    // A reduction beyond the float range drives the gain to 0, which has no
    // level in dB: the gain returns to rest (here 0 dB) instead.
    p.threshold_db = -1000.0f;
    p.ratio = 1000.0f;
    p.attack_samples = 0.001f;
    ASSERT_EQ(k.c->set_params(k.c, &p), KORVA_OK);
    x.assign(64, 1.0f);
    ASSERT_EQ(k.c->process(k.c, 64), KORVA_OK);
    EXPECT_EQ(k.envelope(), 1.0f);
    x.assign(64, 1.0f);
    ASSERT_EQ(k.c->process(k.c, 64), KORVA_OK);
    for (float v : x)
        ASSERT_TRUE(std::isfinite(v));
}

// A NaN or an infinity in one channel gives no level, wherever it lies in
// the block: the shared gain follows the finite samples alone, so the other
// channel comes out as the model says, in the block with the bad sample and
// after it.
TEST(Compressor, SamplesThatAreNotFiniteGiveNoLevel)
{
    struct Case {
        const char* what;
        float value;
        int first, count; // in channel 0 of the second block
    };
    const Case cases[] = {
        {"infinity first", kInf, 0, 1},
        {"-infinity inside", -kInf, 30, 1},
        {"infinity last", kInf, 63, 1},
        {"NaN last", kNaN, 63, 1},
        {"the whole block infinite", kInf, 0, 64},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    const int n = 64, blocks = 4;
    std::vector<std::vector<float>> signal(2, std::vector<float>(size_t(n * blocks)));
    for (auto& x : signal)
        for (float& v : x)
            v = sample(rng);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<float>> out = signal;
        for (int i = c.first; i < c.first + c.count; ++i)
            out[0][size_t(n + i)] = c.value;
        std::vector<std::vector<float>> want = out;
        Compressor k;
        ReferenceCompressor ref;
        // Attack 64 with samples up to ±0.5, about -6 dB, over a -20 dB threshold: the gain
        // compresses. Only channel 1 is compared, since channel 0 holds the bad sample. The model
        // leaves every non-finite sample out of the level. A block that is wholly infinite
        // therefore measures the -200 dB floor.
        ref.p = compressing(64.0f);
        ASSERT_EQ(k.c->set_params(k.c, &ref.p), KORVA_OK);
        for (int block = 0; block < blocks; ++block) {
            const size_t offset = size_t(block * n);
            ASSERT_EQ(k.c->set_channel_pointer(k.c, 0, &out[0][offset]), KORVA_OK);
            ASSERT_EQ(k.c->set_channel_pointer(k.c, 1, &out[1][offset]), KORVA_OK);
            ASSERT_EQ(k.c->process(k.c, n), KORVA_OK);
            ref.process(want, offset, n);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(out[1][offset + size_t(i)], want[1][offset + size_t(i)],
                            2e-5 * std::fabs(want[1][offset + size_t(i)]) + 1e-9)
                    << "block " << block << " i " << i;
            EXPECT_NEAR(k.envelope(), ref.envelope, 2e-5 * ref.envelope) << "block " << block;
        }
        EXPECT_LT(ref.envelope, 0.9); // the model did compress
    }
}

TEST(Compressor, GainChangesRescaleAtOnceAndResetRestores)
{
    Compressor k;
    korva_compressor_params_t p = defaults();
    p.num_channels = 1;
    p.threshold_db = -30.0f;
    p.ratio = 10.0f;
    p.attack_samples = 1.0f;
    ASSERT_EQ(k.c->set_params(k.c, &p), KORVA_OK);
    std::vector<float> x(64, 0.9f);
    ASSERT_EQ(k.c->set_channel_pointer(k.c, 0, x.data()), KORVA_OK);
    ASSERT_EQ(k.c->process(k.c, 64), KORVA_OK);
    float compressed = k.envelope();
    ASSERT_LT(compressed, 0.5f);

    p.output_gain_db = 6.0f;
    ASSERT_EQ(k.c->set_params(k.c, &p), KORVA_OK);
    // Raising the output gain by 6 dB multiplies the envelope by 10^(6/20) at once, before any
    // block is processed.
    EXPECT_NEAR(k.envelope(), compressed * std::pow(10.0, 6.0 / 20.0), 1e-6);
    p.input_gain_db = -2.0f;
    // The totals go from +6 dB (0 + 6) to +5 dB (-2 + 7), so the rescale is by -1 dB and the
    // envelope ends 5 dB above the compressed value.
    p.output_gain_db = 7.0f; // change -2 + 1 = -1 dB
    ASSERT_EQ(k.c->set_params(k.c, &p), KORVA_OK);
    EXPECT_NEAR(k.envelope(), compressed * std::pow(10.0, 5.0 / 20.0), 1e-6);

    ASSERT_EQ(k.c->reset(k.c), KORVA_OK);
    // reset returns the gain to its resting value, input plus output gain (+5 dB), not to 1.0.
    EXPECT_NEAR(k.envelope(), std::pow(10.0, 5.0 / 20.0), 1e-6);
}

TEST(Compressor, ManualLevelIgnoresSamples)
{
    Compressor loud, quiet;
    korva_compressor_params_t p = defaults();
    p.num_channels = 1;
    p.use_manual_sidechain = 1;
    p.manual_sidechain_db = -10.0f;
    p.input_gain_db = 4.0f; // compared level -6 dB against threshold -20 dB
    p.threshold_db = -20.0f;
    ASSERT_EQ(loud.c->set_params(loud.c, &p), KORVA_OK);
    ASSERT_EQ(quiet.c->set_params(quiet.c, &p), KORVA_OK);
    std::vector<float> a(64, 1.0f), b(64, 0.0f);
    ASSERT_EQ(loud.c->set_channel_pointer(loud.c, 0, a.data()), KORVA_OK);
    ASSERT_EQ(quiet.c->set_channel_pointer(quiet.c, 0, b.data()), KORVA_OK);
    ASSERT_EQ(loud.c->process(loud.c, 64), KORVA_OK);
    ASSERT_EQ(quiet.c->process(quiet.c, 64), KORVA_OK);
    // With the manual level on, full-scale and silent input give the same gain.
    EXPECT_EQ(loud.envelope(), quiet.envelope());
    double env_db = 4.0; // the input gain rescaled the envelope
    // The manual level -10 dB plus the 4 dB input gain is compared as -6 dB, an excess of 14 dB
    // over -20 dB. At ratio 2 that halves to -7 dB, and the 4 dB input gain is added back to give
    // -3 dB. The gain starts at +4 dB after set_params, so attack applies.
    double target = -14.0 * 0.5 + 4.0;
    double want = env_db + (target - env_db) * (1.0 - std::exp(-64.0 / 512.0));
    EXPECT_NEAR(20.0 * std::log10(double(loud.envelope())), want, 1e-4);
}

TEST(Compressor, GrowingForgetsBuffersShrinkingKeepsThem)
{
    CountingAlloc alloc;
    Compressor k(alloc.record());
    float a[8] = {}, b[8] = {}, c[8] = {};
    korva_compressor_params_t p = defaults();
    ASSERT_EQ(k.c->set_channel_pointer(k.c, 0, a), KORVA_OK);
    ASSERT_EQ(k.c->set_channel_pointer(k.c, 1, b), KORVA_OK);

    p.num_channels = 3;
    // Growing past the capacity forgets every attached pointer, so channel 0 reads null and all
    // channels must be attached again. process fails until channel 2 is attached too.
    ASSERT_EQ(k.c->set_params(k.c, &p), KORVA_OK);
    float* got = a;
    EXPECT_EQ(k.c->get_channel_pointer(k.c, 0, &got), KORVA_OK);
    EXPECT_EQ(got, nullptr);
    ASSERT_EQ(k.c->set_channel_pointer(k.c, 0, a), KORVA_OK);
    ASSERT_EQ(k.c->set_channel_pointer(k.c, 1, b), KORVA_OK);
    EXPECT_EQ(k.c->process(k.c, 8), KORVA_ERR_NULL);
    ASSERT_EQ(k.c->set_channel_pointer(k.c, 2, c), KORVA_OK);
    EXPECT_EQ(k.c->process(k.c, 8), KORVA_OK);

    int allocs = alloc.allocs();
    p.num_channels = 2;
    // Shrinking keeps the existing pointers but puts channel 2 out of range. Growing back within
    // the capacity makes channel 2's old pointer visible again with no new allocation.
    ASSERT_EQ(k.c->set_params(k.c, &p), KORVA_OK);
    EXPECT_EQ(k.c->get_channel_pointer(k.c, 1, &got), KORVA_OK);
    EXPECT_EQ(got, b);
    EXPECT_EQ(k.c->set_channel_pointer(k.c, 2, c), KORVA_ERR_INVALID);
    p.num_channels = 3; // within capacity again: no allocation, buffers kept
    ASSERT_EQ(k.c->set_params(k.c, &p), KORVA_OK);
    EXPECT_EQ(k.c->get_channel_pointer(k.c, 2, &got), KORVA_OK);
    EXPECT_EQ(got, c);
    EXPECT_EQ(k.c->process(k.c, 8), KORVA_OK);
    EXPECT_EQ(alloc.allocs(), allocs);
}

TEST(Compressor, ConstructorFailureLeaksNothing)
{
    // Fails one allocation by number, from the first upwards. The loop stops at the first n for
    // which construction succeeds, and the test requires that to be 3. Every failed attempt must
    // leave nothing allocated and free nothing the allocator did not hand out.
    for (int n = 1;; ++n) {
        CountingAlloc alloc;
        alloc.failAt(n);
        korva_compressor_t* c = korva_compressor_alloc(alloc.record());
        if (c) {
            EXPECT_EQ(n, 3); // the record and the channel array
            c->free(c);
            EXPECT_EQ(alloc.live(), 0u);
            break;
        }
        EXPECT_EQ(alloc.live(), 0u) << "n " << n;
        EXPECT_EQ(alloc.foreignFrees(), 0);
    }
}

TEST(Compressor, FailedGrowthIsSticky)
{
    CountingAlloc alloc;
    Compressor k(alloc.record());
    korva_compressor_params_t p = defaults();
    float buf[4] = {};
    ASSERT_EQ(k.c->set_channel_pointer(k.c, 0, buf), KORVA_OK);
    ASSERT_EQ(k.c->set_channel_pointer(k.c, 1, buf), KORVA_OK);

    p.num_channels = 4;
    p.output_gain_db = 6.0f;
    alloc.failAt(1);
    // Growth to four channels fails with KORVA_ERR_ALLOC.
    EXPECT_EQ(k.c->set_params(k.c, &p), KORVA_ERR_ALLOC);
    alloc.failAt(0);

    korva_compressor_params_t ok = defaults();
    float env = 0.0f;
    float* ptr = nullptr;
    // After the failed growth every call returns KORVA_ERR_ALLOC, even a valid record, process(0)
    // and reset, and none writes its output. Only free still works, and it releases everything.
    EXPECT_EQ(k.c->set_params(k.c, &ok), KORVA_ERR_ALLOC);
    EXPECT_EQ(k.c->set_channel_pointer(k.c, 0, buf), KORVA_ERR_ALLOC);
    EXPECT_EQ(k.c->get_channel_pointer(k.c, 0, &ptr), KORVA_ERR_ALLOC);
    EXPECT_EQ(k.c->get_envelope(k.c, &env), KORVA_ERR_ALLOC);
    EXPECT_EQ(k.c->process(k.c, 4), KORVA_ERR_ALLOC);
    EXPECT_EQ(k.c->process(k.c, 0), KORVA_ERR_ALLOC);
    EXPECT_EQ(k.c->reset(k.c), KORVA_ERR_ALLOC);
    EXPECT_EQ(ptr, nullptr);
    EXPECT_EQ(env, 0.0f);
    k.c->free(k.c);
    // Nulled so that the wrapper's destructor does not free the object a second time.
    k.c = nullptr;
    EXPECT_EQ(alloc.live(), 0u);
    EXPECT_EQ(alloc.foreignFrees(), 0);
}

TEST(Compressor, NullAllocatorUsesHeap)
{
    // With a null allocator the compressor is still created and can grow to five channels.
    Compressor k(nullptr);
    ASSERT_NE(k.c, nullptr);
    korva_compressor_params_t p = defaults();
    p.num_channels = 5;
    EXPECT_EQ(k.c->set_params(k.c, &p), KORVA_OK);
}

} // namespace
