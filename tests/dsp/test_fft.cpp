/*
 * Checks the FFT context, the FFT module registration and the scalar and four-lane transforms
 * against a direct double-precision DFT. `FftTest` creates a context and attaches `Heap` before
 * any module is registered, so every module allocation is counted, and `TearDown` reports leaks.
 * `Fft` wraps an object for one test body and releases it through its op table. `FftVariant` runs
 * each transform test twice, once with the scalar registration and once with the four-lane
 * registration. Further tests read the internal bit-reversal and twiddle tables directly and
 * inject an allocation failure at each step of creation and growth.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "dsp/fft/context.h"
#include "dsp/fft/fft.h"
#include "dsp/fft/fft_impl.h"

namespace {

using cdouble = std::complex<double>;

#if defined(__SSE__) || defined(_M_X64)
constexpr bool kHasFourLane = true;
#else
constexpr bool kHasFourLane = false; // the four-lane registration keeps the scalar variant
#endif

// Context memory callbacks that count and track what module code allocates.
// The context hands its own record and table to `free` as well, though they
// come from the standard heap: those are counted as foreign and released.
struct Heap {
    int allocs = 0; // attempts, failed ones included
    int frees = 0;
    int foreign = 0;
    int failAt = 0; // fail the allocation with this number (0: never)
    std::set<void*> live;

    // The count is relative to attempts so far. For example, with `allocs` at 5, `failNth(2)` sets
    // `failAt` to 7, so the seventh attempt returns null. A value of zero or less disables
    // failure.
    void failNth(int n) { failAt = n > 0 ? allocs + n : 0; }

    static void* alloc(void* self, size_t bytes)
    {
        Heap* h = static_cast<Heap*>(self);
        // The counter rises before the check, so failed attempts are counted too.
        if (++h->allocs == h->failAt)
            return nullptr;
        // At least one byte is requested, because `malloc(0)` may return null and that would look
        // like an injected failure.
        void* p = std::malloc(bytes ? bytes : 1);
        h->live.insert(p);
        return p;
    }
    static void release(void* self, void* p)
    {
        Heap* h = static_cast<Heap*>(self);
        ++h->frees;
        // A pointer that `alloc` never handed out is counted as foreign but still released.
        if (h->live.erase(p) == 0)
            ++h->foreign;
        std::free(p);
    }
    void attach(korva_context_t* ctx)
    {
        // These callbacks serve only memory requested through the context. The context record
        // itself already exists when they are attached.
        ctx->alloc = &Heap::alloc;
        ctx->free = &Heap::release;
        ctx->allocator = this;
    }
};

// Owns an FFT object for the length of a test body.
struct Fft {
    korva_fft_object_t* p = nullptr;
    // Accepts whatever `create` returned, including null, and the destructor skips null.
    explicit Fft(void* object) : p(static_cast<korva_fft_object_t*>(object)) {}
    ~Fft()
    {
        if (p)
            p->ops->free(p);
    }
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    int configure(bool real, int n)
    {
        // The configuration fields are in the order real flag, then length.
        const korva_fft_config_t cfg = {real ? 1 : 0, n};
        return p->ops->configure(p, &cfg);
    }
    int forward(const float* in, float* out) { return p->ops->forward(p, in, out); }
    int inverse(const float* in, float* out) { return p->ops->inverse(p, in, out); }
};

// Direct DFT in double precision; sign -1 forward, +1 inverse, unscaled.
std::vector<cdouble> dft(const std::vector<cdouble>& x, int sign)
{
    const size_t n = x.size();
    std::vector<cdouble> out(n);
    const double pi = std::acos(-1.0);
    for (size_t k = 0; k < n; ++k) {
        cdouble sum = 0.0;
        for (size_t i = 0; i < n; ++i) {
            // Reducing `k*i` modulo `n` before the conversion keeps the angle inside one turn and
            // preserves precision. For n = 1024 and k = i = 1023, the product 1046529 reduces to
            // 1.
            const double angle = sign * 2.0 * pi * (double)((k * i) % n) / (double)n;
            sum += x[i] * cdouble(std::cos(angle), std::sin(angle));
        }
        out[k] = sum;
    }
    return out;
}

std::vector<float> randomFloats(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (float& f : v)
        f = dist(rng);
    return v;
}

std::vector<cdouble> toComplex(const std::vector<float>& interleaved)
{
    std::vector<cdouble> c(interleaved.size() / 2);
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = cdouble(interleaved[2 * i], interleaved[2 * i + 1]);
    return c;
}

std::vector<cdouble> realToComplex(const std::vector<float>& x)
{
    return std::vector<cdouble>(x.begin(), x.end());
}

// The packed half spectrum of N real values: X[0], X[N/2], re/im of 1..N/2-1.
std::vector<double> packed(const std::vector<cdouble>& spectrum)
{
    // For real input, X[0] and X[N/2] have zero imaginary parts, so they share slots 0 and 1. For
    // n = 4 the result is {Re X0, Re X2, Re X1, Im X1}.
    const size_t n = spectrum.size();
    std::vector<double> p(n);
    p[0] = spectrum[0].real();
    // With n = 1 there is no X[N/2], so only slot 0 is filled.
    if (n >= 2)
        p[1] = spectrum[n / 2].real();
    for (size_t k = 1; k < n / 2; ++k) {
        p[2 * k] = spectrum[k].real();
        p[2 * k + 1] = spectrum[k].imag();
    }
    return p;
}

std::vector<double> flatten(const std::vector<cdouble>& c)
{
    std::vector<double> f;
    for (const cdouble& v : c) {
        f.push_back(v.real());
        f.push_back(v.imag());
    }
    return f;
}

double norm(const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v)
        s += x * x;
    return std::sqrt(s);
}

// Single-precision transform error grows with log2(N) and the signal's norm.
void expectClose(const std::vector<float>& got, const std::vector<double>& want, double inputNorm, int n)
{
    ASSERT_EQ(got.size(), want.size());
    // The tolerance is 1e-6 × (log2 n + 1) × input norm. For n = 1024 that is 1.1e-5 times the
    // norm. The tiny addend keeps the tolerance above zero for an all-zero input.
    const double tol = 1e-6 * (std::log2((double)n) + 1.0) * (inputNorm + 1e-30);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], tol) << "element " << i;
}

class FftTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = korva_context_alloc();
        ASSERT_NE(ctx, nullptr);
        heap.attach(ctx);
    }
    void TearDown() override
    {
        korva_context_free(ctx);
        // Runs after the context and every module it owns are freed, so any block still live is a
        // leak.
        EXPECT_TRUE(heap.live.empty()) << heap.live.size() << " blocks leaked";
    }
    // Reads the FFT slot directly as the FFT module record, bypassing any lookup call.
    korva_fft_t* module() { return reinterpret_cast<korva_fft_t*>(ctx->modules[KORVA_MODULE_FFT]); }

    Heap heap;
    korva_context_t* ctx = nullptr;
};

// ---------------------------------------------------------------- context

TEST_F(FftTest, NewContextHasItsTableAndEmptySlots)
{
    EXPECT_EQ(ctx->ops->free, &korva_context_free);
    EXPECT_EQ(ctx->ops->create, &korva_context_create);
    for (korva_module_t* m : ctx->modules)
        EXPECT_EQ(m, nullptr);
    // Creating from an empty slot yields null rather than failing in some other way.
    EXPECT_EQ(korva_context_create(ctx, KORVA_MODULE_FFT), nullptr); // nothing installed yet
}

TEST_F(FftTest, CreateRejectsIndicesOutsideTheSlots)
{
    ASSERT_EQ(korva_fft_register(ctx), KORVA_OK);
    // Out-of-range indices are rejected. The in-range slots other than the FFT slot stay empty, so
    // creating from them yields null as well.
    for (int index : {-1, 5, INT_MIN, INT_MAX, 0, 1, 3, 4})
        EXPECT_EQ(korva_context_create(ctx, index), nullptr) << index;
    EXPECT_EQ(korva_context_create(nullptr, KORVA_MODULE_FFT), nullptr);
    // Creation through the context's op table reaches the same function as the direct call.
    Fft fft(ctx->ops->create(ctx, KORVA_MODULE_FFT));
    EXPECT_NE(fft.p, nullptr);
}

struct FakeModule {
    korva_module_t head;
    std::vector<int>* log;
    int id;
    static void destroy(korva_module_t* m)
    {
        FakeModule* self = reinterpret_cast<FakeModule*>(m);
        self->log->push_back(self->id);
    }
    static void* create(korva_module_t*) { return nullptr; }
};

TEST(FftContext, FreeDestroysEveryInstalledModuleOnceInSlotOrder)
{
    korva_context_t* ctx = korva_context_alloc();
    ASSERT_NE(ctx, nullptr);
    std::vector<int> log;
    // Each id equals its slot number so the log shows destruction order. The modules are installed
    // out of slot order to show that freeing walks the slots, not the install order.
    FakeModule fakes[3] = {{{&FakeModule::destroy, &FakeModule::create}, &log, 4},
                           {{&FakeModule::destroy, &FakeModule::create}, &log, 0},
                           {{&FakeModule::destroy, &FakeModule::create}, &log, 2}};
    ctx->modules[4] = &fakes[0].head;
    ctx->modules[0] = &fakes[1].head;
    ctx->modules[2] = &fakes[2].head;
    korva_context_free(ctx);
    EXPECT_EQ(log, (std::vector<int>{0, 2, 4}));
    // Freeing a null context must do nothing.
    korva_context_free(nullptr);
}

TEST_F(FftTest, FreeReleasesTheFftModuleTableAndContextThroughTheCallbacks)
{
    ASSERT_EQ(korva_fft_register(ctx), KORVA_OK);
    // Registration allocates only the module record through the callbacks.
    EXPECT_EQ(heap.live.size(), 1u);
    korva_context_free(ctx);
    ctx = nullptr;
    EXPECT_TRUE(heap.live.empty());
    EXPECT_EQ(heap.frees, 3);   // module record, table, context
    EXPECT_EQ(heap.foreign, 2); // table and context come from the standard heap
}

TEST_F(FftTest, MemoryOperationsPassNullThrough)
{
    ctx->mem_free(ctx, nullptr);
    EXPECT_EQ(heap.frees, 0);
    void* p = ctx->mem_alloc(ctx, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap.allocs, 1);
    // With a null context there is no allocator to use, so the block is left live and freed on the
    // next line.
    ctx->mem_free(nullptr, p); // no context: nothing is released
    EXPECT_EQ(heap.frees, 0);
    ctx->mem_free(ctx, p);
    EXPECT_EQ(heap.frees, 1);
    // Allocation with no context returns null without calling the callback.
    EXPECT_EQ(ctx->mem_alloc(nullptr, 16), nullptr);
    EXPECT_EQ(heap.allocs, 1);
}

// ------------------------------------------------------------ registration

TEST_F(FftTest, RegisterInstallsOnceAndFourLaneReplacesOnlyTheTransforms)
{
    EXPECT_EQ(korva_fft_register(nullptr), KORVA_ERR_NULL);
    EXPECT_EQ(korva_fft_register_sse(nullptr), KORVA_ERR_NULL);
    ASSERT_EQ(korva_fft_register(ctx), KORVA_OK);
    korva_fft_t* record = module();
    ASSERT_NE(record, nullptr);
    // The copy keeps the scalar entries for comparison after the four-lane registration rewrites
    // the record in place.
    const korva_fft_t scalar = *record;
    EXPECT_EQ(scalar.ops.owner, ctx);

    // Registering again keeps the existing record and allocates nothing.
    EXPECT_EQ(korva_fft_register(ctx), KORVA_OK);
    EXPECT_EQ(module(), record);
    EXPECT_EQ(heap.allocs, 1);

    ASSERT_EQ(korva_fft_register_sse(ctx), KORVA_OK);
    EXPECT_EQ(module(), record);
    EXPECT_EQ(heap.allocs, 1);
    EXPECT_EQ(record->module.destroy, scalar.module.destroy);
    EXPECT_EQ(record->module.create, scalar.module.create);
    EXPECT_EQ(record->ops.free, scalar.ops.free);
    EXPECT_EQ(record->ops.owner, ctx);
    EXPECT_EQ(record->ops.bit_reverse, scalar.ops.bit_reverse);
    // Only configure, forward and inverse change, and only when the four-lane variant is compiled.
    // Otherwise the record stays identical to the scalar one.
    EXPECT_EQ(record->ops.configure != scalar.ops.configure, kHasFourLane);
    EXPECT_EQ(record->ops.forward != scalar.ops.forward, kHasFourLane);
    EXPECT_EQ(record->ops.inverse != scalar.ops.inverse, kHasFourLane);
}

TEST_F(FftTest, ObjectsPointIntoTheirModuleRecord)
{
    ASSERT_EQ(korva_fft_register(ctx), KORVA_OK);
    Fft fft(korva_context_create(ctx, KORVA_MODULE_FFT));
    ASSERT_NE(fft.p, nullptr);
    // Objects point at the op table inside the module record instead of holding a copy.
    EXPECT_EQ(fft.p->ops, &module()->ops);
    EXPECT_EQ(korva_fft_get_module(fft.p), module());
    EXPECT_EQ(korva_fft_get_context(fft.p), ctx);
    EXPECT_EQ(korva_fft_get_module(nullptr), nullptr);
    EXPECT_EQ(korva_fft_get_context(nullptr), nullptr);
    // Null arguments to create, destroy and free are accepted without effect.
    EXPECT_EQ(module()->module.create(nullptr), nullptr);
    module()->module.destroy(nullptr);
    fft.p->ops->free(nullptr);
}

TEST_F(FftTest, BitReverse)
{
    ASSERT_EQ(korva_fft_register(ctx), KORVA_OK);
    struct Case {
        int index;
        unsigned n;
        int want;
    };
    // The index is reversed within log2(n) bits. For example, 6 = 110b in three bits becomes 011b
    // = 3, and 0x2aa in ten bits becomes 0x155. With n of 0 or 1 there are no bits, so the result
    // is 0.
    const Case cases[] = {{6, 8, 3}, {5, 1, 0}, {0, 0, 0}, {1, 2, 1}, {1, 4, 2},
                          {3, 4, 3}, {1, 1024, 512}, {0x2aa, 1024, 0x155}, {1, 1u << 20, 1 << 19}};
    for (const Case& c : cases)
        EXPECT_EQ(module()->ops.bit_reverse(c.index, c.n), c.want) << c.index << " " << c.n;
}

// ---------------------------------------------------------------- variants

class FftVariant : public FftTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        FftTest::SetUp();
        // The parameter chooses which registration fills the module slot. Every later `create`
        // uses it.
        ASSERT_EQ(GetParam() ? korva_fft_register_sse(ctx) : korva_fft_register(ctx), KORVA_OK);
    }
    // The four-lane registration keeps the scalar code when the variant is not compiled, so
    // behaviour differs only when both are true.
    bool fourLane() const { return GetParam() && kHasFourLane; }
    void* create() { return korva_context_create(ctx, KORVA_MODULE_FFT); }

    // Complex forward of the given size is correct (the object's current
    // configuration must be complex n).
    void expectComplexForward(Fft& fft, int n, unsigned seed)
    {
        // Complex input is interleaved, so n points take 2n floats.
        const std::vector<float> in = randomFloats(2 * (size_t)n, seed);
        std::vector<float> out(2 * (size_t)n);
        ASSERT_EQ(fft.forward(in.data(), out.data()), KORVA_OK);
        expectClose(out, flatten(dft(toComplex(in), -1)), norm(flatten(toComplex(in))), n);
    }
    void expectRealForward(Fft& fft, int n, unsigned seed)
    {
        const std::vector<float> in = randomFloats((size_t)n, seed);
        std::vector<float> out((size_t)n);
        ASSERT_EQ(fft.forward(in.data(), out.data()), KORVA_OK);
        // The real forward output is compared in the packed layout, with a tolerance scaled by the
        // real input's norm.
        expectClose(out, packed(dft(realToComplex(in), -1)), norm(std::vector<double>(in.begin(), in.end())), n);
    }
};

INSTANTIATE_TEST_SUITE_P(Scalar, FftVariant, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(FourLane, FftVariant, ::testing::Values(true));

TEST_P(FftVariant, MatchesDirectDftForEverySizeUpTo1024)
{
    Fft fft(create());
    ASSERT_NE(fft.p, nullptr);
    for (int n = 1; n <= 1024; n *= 2) {
        SCOPED_TRACE("N = " + std::to_string(n));
        // Each transform in one iteration uses its own seed offset, so forward, inverse and real
        // checks never share input.
        const unsigned seed = (unsigned)n;

        ASSERT_EQ(fft.configure(false, n), KORVA_OK);
        expectComplexForward(fft, n, seed);
        {
            const std::vector<float> in = randomFloats(2 * (size_t)n, seed + 1);
            std::vector<float> out(2 * (size_t)n);
            ASSERT_EQ(fft.inverse(in.data(), out.data()), KORVA_OK);
            expectClose(out, flatten(dft(toComplex(in), +1)), norm(flatten(toComplex(in))), n);
        }

        ASSERT_EQ(fft.configure(true, n), KORVA_OK);
        expectRealForward(fft, n, seed + 2);

        // Real inverse of a packed spectrum gives N·x.
        const std::vector<float> x = randomFloats((size_t)n, seed + 3);
        const std::vector<double> spectrum = packed(dft(realToComplex(x), -1));
        const std::vector<float> in(spectrum.begin(), spectrum.end());
        std::vector<double> want(x.begin(), x.end());
        for (double& v : want)
            v *= n;
        // The output is prefilled with 7 so that any write by a rejected call shows up.
        std::vector<float> out((size_t)n, 7.0f);
        if (fourLane()) {
            // The four-lane variant has no real inverse. It must report unavailable and leave the
            // output untouched, so the in-place check is skipped.
            EXPECT_EQ(fft.inverse(in.data(), out.data()), KORVA_ERR_UNAVAILABLE);
            EXPECT_EQ(out, std::vector<float>((size_t)n, 7.0f));
            continue;
        }
        ASSERT_EQ(fft.inverse(in.data(), out.data()), KORVA_OK);
        expectClose(out, want, norm(spectrum), n);
        std::vector<float> inPlace = in;
        // In-place use with the same buffer for input and output must give the same result.
        ASSERT_EQ(fft.inverse(inPlace.data(), inPlace.data()), KORVA_OK);
        expectClose(inPlace, want, norm(spectrum), n);
    }
}

TEST_P(FftVariant, CreatedComplex64ReconfiguresToReal64)
{
    Fft fft(create());
    ASSERT_NE(fft.p, nullptr);
    expectComplexForward(fft, 64, 11); // the configuration a new object has
    ASSERT_EQ(fft.configure(true, 64), KORVA_OK);
    std::vector<float> x(64), out(64);
    for (int i = 0; i < 64; ++i)
        x[i] = (float)std::cos(2.0 * std::acos(-1.0) * 4.0 * i / 64.0);
    ASSERT_EQ(fft.forward(x.data(), out.data()), KORVA_OK);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(out[i], i == 8 ? 32.0f : 0.0f, 2e-5f) << i;
}

TEST_P(FftVariant, ImpulseAndSingleToneLandInTheirBins)
{
    Fft fft(create());
    ASSERT_NE(fft.p, nullptr);
    const int n = 64;
    const double pi = std::acos(-1.0);

    // A real impulse: X[0] = X[N/2] = 1 and every other bin 1 + 0j.
    ASSERT_EQ(fft.configure(true, n), KORVA_OK);
    std::vector<float> impulse((size_t)n, 0.0f), out((size_t)n);
    impulse[0] = 1.0f;
    ASSERT_EQ(fft.forward(impulse.data(), out.data()), KORVA_OK);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(out[i], (i < 3 || i % 2 == 0) ? 1.0f : 0.0f, 1e-6f) << i;

    // e^(+j2π·3n/N) puts N at bin 3 and nothing elsewhere.
    ASSERT_EQ(fft.configure(false, n), KORVA_OK);
    std::vector<float> tone(2 * (size_t)n), spectrum(2 * (size_t)n);
    for (int i = 0; i < n; ++i) {
        tone[2 * i] = (float)std::cos(2.0 * pi * 3.0 * i / n);
        tone[2 * i + 1] = (float)std::sin(2.0 * pi * 3.0 * i / n);
    }
    ASSERT_EQ(fft.forward(tone.data(), spectrum.data()), KORVA_OK);
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(spectrum[2 * k], k == 3 ? 64.0f : 0.0f, 2e-5f) << k;
        EXPECT_NEAR(spectrum[2 * k + 1], 0.0f, 2e-5f) << k;
    }
}

TEST_P(FftVariant, ImpulseAtTheLargestSizeGivesAllOnes)
{
    Fft fft(create());
    ASSERT_NE(fft.p, nullptr);
    const int n = 1 << 20;
    ASSERT_EQ(fft.configure(false, n), KORVA_OK);
    // 2^20 points is the largest accepted size, since 2^21 is rejected. The output is prefilled
    // with 5 so that unwritten elements fail the exact comparison.
    std::vector<float> in(2 * (size_t)n, 0.0f), out(2 * (size_t)n, 5.0f);
    in[0] = 1.0f;
    ASSERT_EQ(fft.forward(in.data(), out.data()), KORVA_OK);
    for (size_t k = 0; k < (size_t)n; ++k) {
        ASSERT_EQ(out[2 * k], 1.0f) << k;
        ASSERT_EQ(out[2 * k + 1], 0.0f) << k;
    }
}

TEST_P(FftVariant, RejectsNullArgumentsAndBadSizesKeepingTheConfiguration)
{
    Fft fft(create());
    ASSERT_NE(fft.p, nullptr);
    std::vector<float> buf(128);
    const korva_fft_config_t good = {0, 64};
    EXPECT_EQ(fft.p->ops->configure(nullptr, &good), KORVA_ERR_NULL);
    EXPECT_EQ(fft.p->ops->configure(fft.p, nullptr), KORVA_ERR_NULL);
    for (auto op : {fft.p->ops->forward, fft.p->ops->inverse}) {
        EXPECT_EQ(op(nullptr, buf.data(), buf.data() + 64), KORVA_ERR_NULL);
        EXPECT_EQ(op(fft.p, nullptr, buf.data()), KORVA_ERR_NULL);
        EXPECT_EQ(op(fft.p, buf.data(), nullptr), KORVA_ERR_NULL);
    }
    for (bool real : {false, true})
        for (int size : {0, 3, 6, 96, -4, -64, 1 << 21, INT_MIN, INT_MAX}) {
            EXPECT_EQ(fft.configure(real, size), KORVA_ERR_INVALID) << real << " " << size;
        }
    // After all the rejections, the complex-64 configuration from creation still transforms
    // correctly.
    expectComplexForward(fft, 64, 3);
}

TEST_P(FftVariant, FourLaneAndScalarAgreeOnRealForward4096)
{
    // The scalar reference object lives in a second context.
    korva_context_t* other = korva_context_alloc();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(korva_fft_register(other), KORVA_OK);
    {
        Fft fft(create());
        Fft scalar(korva_context_create(other, KORVA_MODULE_FFT));
        ASSERT_NE(fft.p, nullptr);
        ASSERT_NE(scalar.p, nullptr);
        ASSERT_EQ(fft.configure(true, 4096), KORVA_OK);
        ASSERT_EQ(scalar.configure(true, 4096), KORVA_OK);
        const std::vector<float> in = randomFloats(4096, 99);
        std::vector<float> got(4096), want(4096);
        ASSERT_EQ(fft.forward(in.data(), got.data()), KORVA_OK);
        ASSERT_EQ(scalar.forward(in.data(), want.data()), KORVA_OK);
        expectClose(got, std::vector<double>(want.begin(), want.end()),
                    norm(std::vector<double>(in.begin(), in.end())), 4096);
    }
    korva_context_free(other);
}

TEST_P(FftVariant, ReconfiguringWithinTheTablesAllocatesNothing)
{
    Fft fft(create());
    ASSERT_NE(fft.p, nullptr);
    const int before = heap.allocs;
    // Every configuration fits the size-64 tables allocated at creation, so switching mode or
    // shrinking reuses them and allocates nothing.
    for (auto cfg : {std::make_pair(false, 64), {true, 64}, {false, 64}, {false, 16}, {true, 32}, {true, 64}})
        ASSERT_EQ(fft.configure(cfg.first, cfg.second), KORVA_OK);
    EXPECT_EQ(heap.allocs, before);
    expectRealForward(fft, 64, 5);

    ASSERT_EQ(fft.configure(true, 1024), KORVA_OK); // larger: the tables grow
    EXPECT_GT(heap.allocs, before);
    const int grown = heap.allocs;
    ASSERT_EQ(fft.configure(false, 64), KORVA_OK);
    ASSERT_EQ(fft.configure(true, 1024), KORVA_OK);
    // Once grown, the tables keep their capacity. Shrinking and growing back to 1024 allocates
    // nothing.
    EXPECT_EQ(heap.allocs, grown);
    expectRealForward(fft, 1024, 6);
}

TEST_P(FftVariant, EveryAllocationFailureIsReportedAndLeaksNothing)
{
    // Creation: the object and its two tables.
    for (int nth = 1; nth <= 3; ++nth) {
        // Creation makes three allocations. Failing any one of them must return null and release
        // the earlier ones, leaving only the module record live.
        heap.failNth(nth);
        EXPECT_EQ(create(), nullptr) << nth;
        EXPECT_EQ(heap.live.size(), 1u) << nth; // only the module record
    }
    heap.failNth(0);
    Fft fft(create());
    ASSERT_NE(fft.p, nullptr);

    // Growing reconfiguration: both tables; the old configuration stays usable.
    const size_t live = heap.live.size();
    for (int nth = 1; nth <= 2; ++nth) {
        heap.failNth(nth);
        // Growing to 4096 allocates two tables. Failing either one reports an allocation error,
        // frees nothing extra and keeps the complex-64 configuration working.
        EXPECT_EQ(fft.configure(true, 4096), KORVA_ERR_ALLOC) << nth;
        EXPECT_EQ(heap.live.size(), live) << nth;
        heap.failNth(0);
        expectComplexForward(fft, 64, 21);
    }
    ASSERT_EQ(fft.configure(true, 4096), KORVA_OK);
    expectRealForward(fft, 4096, 22);
}

// The four-lane tables have a fixed layout: per stage h = 4, 8, ... blocks of
// four cosines then four sines of W^(j·N/(2h)); in real mode the stages stop
// at N/4 and the split section follows, W^(4j+4) .. W^(4j+1) per block.
TEST_F(FftTest, FourLaneTableLayout)
{
    if (!kHasFourLane)
        GTEST_SKIP() << "no four-lane variant on this processor";
    ASSERT_EQ(korva_fft_register_sse(ctx), KORVA_OK);
    Fft fft(korva_context_create(ctx, KORVA_MODULE_FFT));
    ASSERT_NE(fft.p, nullptr);
    for (bool real : {false, true})
        for (int n : {8, 16, 64, 256}) {
            SCOPED_TRACE(std::string(real ? "real " : "complex ") + std::to_string(n));
            ASSERT_EQ(fft.configure(real, n), KORVA_OK);
            const fft_impl_t* impl = korva_fft_impl(fft.p);

            // Real mode transforms N/2 complex points, so the bit-reversal table is sized for
            // that.
            const int points = real ? n / 2 : n;
            // The four-lane table holds only the first half of the reversed indices.
            ASSERT_EQ(impl->bitrev_len, points / 2);
            for (int i = 0; i < points / 2; ++i) {
                int reversed = 0;
                // Reverses i within log2(points) bits. For points = 8, i = 1 maps to 4 and i = 3
                // maps to 6.
                for (int bit = 1, top = points / 2; bit < points; bit *= 2, top /= 2)
                    if (i & bit)
                        reversed |= top;
                EXPECT_EQ(impl->bitrev[i], reversed) << i;
            }

            std::vector<int> lanes; // f of each lane, in table order
            // For complex n = 16, h runs 4 and 8. At h = 4, f = j·16/8 gives lanes 0, 2, 4, 6.
            for (int h = 4; h <= (real ? n / 4 : n / 2); h *= 2)
                for (int j = 0; j < h; ++j)
                    lanes.push_back(j * n / (2 * h));
            // For real n = 16, j = 0 gives lanes 4, 3, 2, 1 and j = 1 gives 8, 7, 6, 5. The loop
            // stops at j = 2 because 9 is not below 8.
            for (int j = 0; real && 4 * j + 1 < n / 2; ++j)
                for (int lane = 0; lane < 4; ++lane)
                    lanes.push_back(4 * j + 4 - lane);
            // The table length is 2n floats for both modes. Only the lanes listed above are
            // checked, and they must fit within the capacity.
            ASSERT_EQ(impl->twiddles_len, 2 * n);
            ASSERT_LE(2 * lanes.size(), (size_t)impl->twiddles_cap);
            for (size_t i = 0; i < lanes.size(); ++i) {
                // Each block is eight floats, four cosines then four sines. Lane i sits in block
                // i/4 at position i%4.
                const float* block = impl->twiddles + 8 * (i / 4);
                const double angle = -2.0 * std::acos(-1.0) * lanes[i] / n;
                EXPECT_NEAR(block[i % 4], std::cos(angle), 1e-6) << "lane " << i;
                EXPECT_NEAR(block[4 + i % 4], std::sin(angle), 1e-6) << "lane " << i;
            }
        }
}

// The scalar tables: M bit-reversal entries (M = N/2 points in real mode, N
// in complex mode) and the N/2 twiddles W^k as (cos, sin) pairs, shared by
// both modes of one N.
TEST_F(FftTest, ScalarTableLayout)
{
    ASSERT_EQ(korva_fft_register(ctx), KORVA_OK);
    Fft fft(korva_context_create(ctx, KORVA_MODULE_FFT));
    ASSERT_NE(fft.p, nullptr);
    for (bool real : {false, true})
        for (int n : {2, 8, 64, 256}) {
            SCOPED_TRACE(std::string(real ? "real " : "complex ") + std::to_string(n));
            ASSERT_EQ(fft.configure(real, n), KORVA_OK);
            const fft_impl_t* impl = korva_fft_impl(fft.p);

            const int points = real ? n / 2 : n;
            // Unlike the four-lane table, the scalar bit-reversal table holds one entry for each
            // of the M points.
            ASSERT_EQ(impl->bitrev_len, points);
            for (int i = 0; i < points; ++i) {
                int reversed = 0;
                for (int bit = 1, top = points / 2; bit < points; bit *= 2, top /= 2)
                    if (i & bit)
                        reversed |= top;
                EXPECT_EQ(impl->bitrev[i], reversed) << i;
            }

            // N/2 (cos, sin) pairs take N floats. The capacity may exceed the length after growth.
            ASSERT_EQ(impl->twiddles_len, n);
            ASSERT_GE(impl->twiddles_cap, n);
            for (int k = 0; k < n / 2; ++k) {
                const double angle = -2.0 * std::acos(-1.0) * k / n;
                EXPECT_NEAR(impl->twiddles[2 * k], std::cos(angle), 1e-6) << k;
                EXPECT_NEAR(impl->twiddles[2 * k + 1], std::sin(angle), 1e-6) << k;
            }
        }
}

TEST_F(FftTest, RegistrationFailureLeavesTheSlotEmpty)
{
    // Registration makes one allocation, the module record. Failing it must report an allocation
    // error and leave the slot empty, for both registrations.
    heap.failNth(1);
    EXPECT_EQ(korva_fft_register(ctx), KORVA_ERR_ALLOC);
    EXPECT_EQ(module(), nullptr);
    heap.failNth(1);
    EXPECT_EQ(korva_fft_register_sse(ctx), KORVA_ERR_ALLOC);
    EXPECT_EQ(module(), nullptr);
    EXPECT_TRUE(heap.live.empty());
}

} // namespace
