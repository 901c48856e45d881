// Scalar against four-lane transforms at the sizes the editor uses: real
// forward of 4096 points and complex forward of 1024. Each benchmark times
// one transform per iteration; the ratios are printed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dsp/fft/context.h"
#include "dsp/fft/fft.h"

namespace {

// Builds a fresh context for each benchmark, registers one implementation in it, creates and
// configures a single FFT object, and times only the forward call; a failure at any step ends the
// benchmark with an error instead of timing it.
void runForward(benchmark::State& state, bool fourLane, bool real, int n)
{
    korva_context_t* ctx = korva_context_alloc();
    // The registration call is the only place where the scalar and four-lane variants differ;
    // everything after it is shared.
    if (!ctx || (fourLane ? korva_fft_register_sse(ctx) : korva_fft_register(ctx)) != KORVA_OK) {
        state.SkipWithError("no context");
        korva_context_free(ctx);
        return;
    }
    auto* fft = static_cast<korva_fft_object_t*>(korva_context_create(ctx, KORVA_MODULE_FFT));
    // The configuration holds the real flag first, then the transform length n.
    const korva_fft_config_t cfg = {real ? 1 : 0, n};
    if (!fft || fft->ops->configure(fft, &cfg) != KORVA_OK) {
        state.SkipWithError("no FFT object");
        if (fft)
            fft->ops->free(fft);
        korva_context_free(ctx);
        return;
    }
    // A real transform takes n floats and a complex one takes two floats per point, so 1024
    // complex points use 2048 floats; the output is sized the same as the input.
    const size_t floats = real ? (size_t)n : 2 * (size_t)n;
    std::vector<float> in(floats), out(floats);
    // The fixed seed gives every run, and both implementations, the same input.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (float& v : in)
        v = dist(rng);

    // The output is never read, so DoNotOptimize and ClobberMemory keep the forward call from
    // being removed as dead work.
    for (auto _ : state) {
        fft->ops->forward(fft, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // One item is counted per iteration, so items per second are transforms per second.
    state.SetItemsProcessed(state.iterations());
    fft->ops->free(fft);
    korva_context_free(ctx);
}

void BM_RealForward4096_Scalar(benchmark::State& s) { runForward(s, false, true, 4096); }
void BM_RealForward4096_FourLane(benchmark::State& s) { runForward(s, true, true, 4096); }
void BM_ComplexForward1024_Scalar(benchmark::State& s) { runForward(s, false, false, 1024); }
void BM_ComplexForward1024_FourLane(benchmark::State& s) { runForward(s, true, false, 1024); }

BENCHMARK(BM_RealForward4096_Scalar);
BENCHMARK(BM_RealForward4096_FourLane);
BENCHMARK(BM_ComplexForward1024_Scalar);
BENCHMARK(BM_ComplexForward1024_FourLane);

// Console output plus, per transform, scalar ns / four-lane ns.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Only plain iteration runs that succeeded are stored, keyed by their full name such as
        // "BM_RealForward4096_Scalar", which Finalize rebuilds from a prefix and a suffix.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                ns_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        // A pair with either side missing prints no ratio; for example, 20000 ns scalar against
        // 8000 ns four-lane prints 2.50x.
        ConsoleReporter::Finalize();
        for (const char* name : {"BM_RealForward4096", "BM_ComplexForward1024"}) {
            const auto scalar = ns_.find(std::string(name) + "_Scalar");
            const auto lanes = ns_.find(std::string(name) + "_FourLane");
            if (scalar != ns_.end() && lanes != ns_.end() && lanes->second > 0.0)
                std::printf("%s: scalar %.0f ns, four-lane %.0f ns per transform, four-lane %.2fx faster\n",
                            name, scalar->second, lanes->second, scalar->second / lanes->second);
        }
    }

private:
    std::map<std::string, double> ns_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
