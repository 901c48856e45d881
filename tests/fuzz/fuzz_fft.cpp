// The FFT module, the scalar and the four-lane variant on the same input
// against each other (and against a direct DFT for small sizes), after a
// probe with an arbitrary size and optionally a reconfiguration from another
// size and mode. Every size from 1 to 2^20 runs once at start-up, both modes;
// the search then takes sizes up to 2^16, since the largest ones cost
// seconds each with the fuzzer's instrumentation.
// Input: mode byte (bit 0 real, bit 1 run the inverse, bit 2 configure the
// other mode at the first size before), log2 of the size and of the first
// size (both read by log2SizeFrom), a 4-byte probe size (refused unless
// valid), then samples as 16-bit values, repeated to fill the transform.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsp/fft/fft.h"

namespace {

struct Variant {
    explicit Variant(bool fourLane)
    {
        context = korva_context_alloc();
        if (!context || (fourLane ? korva_fft_register_sse(context) : korva_fft_register(context)) != KORVA_OK)
            std::abort();
        fft = static_cast<korva_fft_object_t*>(korva_context_create(context, KORVA_MODULE_FFT));
        if (!fft)
            std::abort();
    }
    ~Variant()
    {
        fft->ops->free(fft);
        korva_context_free(context);
    }
    int configure(bool real, int n)
    {
        const korva_fft_config_t config{real ? 1 : 0, n};
        return fft->ops->configure(fft, &config);
    }
    korva_context_t* context;
    korva_fft_object_t* fft;
};

// Kept across inputs, as the editor keeps its object across blocks.
Variant& scalar()
{
    static Variant v(false);
    return v;
}
Variant& fourLane()
{
    static Variant v(true);
    return v;
}

// Mostly sizes up to 4096; the bytes 248 to 255 give 2^13 to 2^16.
int log2SizeFrom(std::uint8_t byte) { return byte < 248 ? byte % 13 : 13 + (byte - 248) / 2; }

bool validSize(std::int64_t n) { return n >= 1 && n <= (1 << 20) && (n & (n - 1)) == 0; }

void expectClose(const std::vector<float>& a, const std::vector<float>& b, double tolerance)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!std::isfinite(a[i]) || !std::isfinite(b[i]) || std::fabs(double(a[i]) - double(b[i])) > tolerance)
            std::abort();
}

// Direct DFT in double precision, laid out as the module lays out its output.
std::vector<float> directForward(const std::vector<float>& in, bool real, int n)
{
    std::vector<double> re(n), im(n);
    for (int k = 0; k < n; ++k)
        for (int t = 0; t < n; ++t) {
            const double xr = real ? in[t] : in[2 * t];
            const double xi = real ? 0.0 : in[2 * t + 1];
            const double a = -2.0 * M_PI * double(k) * double(t) / double(n);
            re[k] += xr * std::cos(a) - xi * std::sin(a);
            im[k] += xr * std::sin(a) + xi * std::cos(a);
        }
    std::vector<float> out(real ? n : 2 * n);
    if (!real) {
        for (int k = 0; k < n; ++k) {
            out[2 * k] = float(re[k]);
            out[2 * k + 1] = float(im[k]);
        }
    } else if (n == 1) {
        out[0] = float(re[0]);
    } else {
        out[0] = float(re[0]);
        out[1] = float(re[n / 2]);
        for (int k = 1; k < n / 2; ++k) {
            out[2 * k] = float(re[k]);
            out[2 * k + 1] = float(im[k]);
        }
    }
    return out;
}

void check(bool real, bool inverse, bool reconfigure, int log2n, int log2first, std::int32_t probe,
           const std::uint8_t* data, std::size_t size)
{
    const int n = 1 << log2n;
    const int first = 1 << log2first;

    Variant* variants[2] = {&scalar(), &fourLane()};
    for (Variant* v : variants) {
        // A bad size is refused and keeps the configuration; good ones are
        // the two below.
        if (!validSize(probe) && v->configure(!real, probe) != KORVA_ERR_INVALID)
            std::abort();
        if ((reconfigure && v->configure(!real, first) != KORVA_OK) || v->configure(real, n) != KORVA_OK)
            std::abort();
    }

    const std::size_t floats = real ? std::size_t(n) : 2 * std::size_t(n);
    std::vector<float> in(floats, 0.0f);
    double sum = 0.0;
    if (size >= 2)
        for (std::size_t i = 0; i < floats; ++i) {
            const std::size_t at = 2 * (i % (size / 2));
            const auto v = static_cast<std::int16_t>(data[at] | (data[at + 1] << 8));
            in[i] = float(v) / 32768.0f;
            sum += std::fabs(double(in[i]));
        }
    // Every output is a sum of the inputs with unit weights: its rounding
    // error grows with the number of stages and the inputs' total size.
    const double tolerance = 1e-6 * double(log2n + 1) * sum + 1e-30;

    std::vector<float> a(floats), b(floats);
    if (scalar().fft->ops->forward(scalar().fft, in.data(), a.data()) != KORVA_OK ||
        fourLane().fft->ops->forward(fourLane().fft, in.data(), b.data()) != KORVA_OK)
        std::abort();
    // Below these sizes a variant's result is left open; it only has to stay
    // inside its output.
    const bool scalarDefined = !real || n >= 2;
    const bool fourLaneDefined = real ? n >= 16 : n >= 4;
    if (fourLaneDefined)
        expectClose(a, b, tolerance);
    if (n <= 32 && scalarDefined)
        expectClose(a, directForward(in, real, n), tolerance);

    if (!inverse)
        return;
    if (real) {
        // The scalar real inverse gives N x; the four-lane variant offers none.
        std::vector<float> back(floats);
        if (scalar().fft->ops->inverse(scalar().fft, a.data(), back.data()) != KORVA_OK ||
            fourLane().fft->ops->inverse(fourLane().fft, a.data(), b.data()) != KORVA_ERR_UNAVAILABLE)
            std::abort();
        if (scalarDefined) {
            for (float& x : in)
                x *= float(n);
            expectClose(back, in, 2.0 * double(n) * tolerance);
        }
    } else {
        if (scalar().fft->ops->inverse(scalar().fft, in.data(), a.data()) != KORVA_OK ||
            fourLane().fft->ops->inverse(fourLane().fft, in.data(), b.data()) != KORVA_OK)
            std::abort();
        if (fourLaneDefined)
            expectClose(a, b, tolerance);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::uint8_t samples[2 * 61];
    for (std::size_t i = 0; i < sizeof samples; ++i)
        samples[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (int log2n = 0; log2n <= 20; ++log2n)
        for (bool real : {false, true})
            check(real, log2n <= 16, false, log2n, 0, 0, samples, sizeof samples);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 7)
        return 0;
    std::int32_t probe;
    std::memcpy(&probe, data + 3, 4);
    check(data[0] & 1, data[0] & 2, data[0] & 4, log2SizeFrom(data[1]), log2SizeFrom(data[2]), probe, data + 7,
          size - 7);
    return 0;
}
