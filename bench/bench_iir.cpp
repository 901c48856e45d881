// One biquad section over one block: the six-sample block kernel against the
// plain sample-by-sample recurrence. Prints the kernel's speed-up at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dsp/iir/iir.h"
#include "dsp/iir/iir_kernel.h"

namespace {

// A second-order all-pass section: unity gain at every frequency, so the
// block can be filtered in place over and over without decaying into
// denormals or growing.
bq_t makeSection()
{
    // The filter object only supplies coefficients and is freed before the section is used.
    korva_iir_t* iir = korva_iir_alloc(nullptr);
    iir->add_linkwitzriley_ap(iir, 4, 0.3);
    double b[3], a[3];
    int n = 3;
    iir->get_biquad_coefficients(iir, b, a, &n);
    iir->free(iir);
    bq_t bq;
    // Zeroing the whole struct first leaves every field other than the five coefficients at zero;
    // a[0] is not copied.
    std::memset(&bq, 0, sizeof bq);
    bq.b0 = b[0];
    bq.b1 = b[1];
    bq.b2 = b[2];
    bq.a1 = a[1];
    bq.a2 = a[2];
    // The section is returned by value, so each run starts from its own copy.
    korva_iir_optimize_biquad(&bq);
    return bq;
}

std::vector<float> noise(int n)
{
    // The fixed seed gives both processing functions the same input.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = d(rng);
    return x;
}

// The function chosen as a template argument is the only difference between the two benchmarks, so
// both share the same section, input, loop and item count; state.range(0) is the block length from
// Arg.
template <void (*Process)(bq_t*, float*, int)>
void run(benchmark::State& state)
{
    const int n = (int)state.range(0);
    bq_t bq = makeSection();
    std::vector<float> x = noise(n);
    for (auto _ : state) {
        // The block is filtered in place, so each iteration's output becomes the next iteration's
        // input.
        Process(&bq, x.data(), n);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    // Items are samples, so items_per_second is samples per second.
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_BiquadBlockKernel(benchmark::State& state) { run<korva_iir_process_biquad>(state); }
void BM_BiquadScalarRecurrence(benchmark::State& state)
{
    run<korva_iir_process_biquad_scalar>(state);
}

BENCHMARK(BM_BiquadBlockKernel)->Arg(64)->Arg(4096);
BENCHMARK(BM_BiquadScalarRecurrence)->Arg(64)->Arg(4096);

// Console output plus the samples-per-second ratio per block length.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // Rates are stored under names that include the argument, such as
            // "BM_BiquadBlockKernel/64".
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                rates_[run.benchmark_name()] = it->second.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* n : {"64", "4096"}) {
            // Looking up a missing name with operator[] stores and returns 0, so the positive
            // check skips incomplete pairs; for example, 300e6 against 100e6 samples per second
            // prints 3.00x.
            const double kernel = rates_[std::string("BM_BiquadBlockKernel/") + n];
            const double scalar = rates_[std::string("BM_BiquadScalarRecurrence/") + n];
            if (kernel > 0 && scalar > 0)
                std::printf("block kernel / scalar recurrence, %s-sample blocks: %.2fx\n", n,
                            kernel / scalar);
        }
    }

private:
    std::map<std::string, double> rates_;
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
