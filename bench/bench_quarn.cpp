// Multiband engine cost per channel-sample, and the cost of a signal that
// decays into silence relative to noise (denormal numbers in the filter state
// or the gain ramp would show there).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/quarn/quarn.h"

namespace {

korva_quarn_params_t engine_params(int channels, int frames, int metering)
{
    korva_quarn_params_t p;
    std::memset(&p, 0, sizeof(p));
    p.max_num_samples = frames;
    p.num_channels = channels;
    p.sample_rate = 48000;
    p.monitoring_enabled = metering;
    p.monitoring_include_samples = metering;
    p.percent_wet = 100.0f;
    p.num_bands = 4;
    for (auto& b : p.bands) {
        b.threshold_db = -20.0f; // the noise below compresses
        b.ratio = 4.0f;
        b.attack_ms = 5.0f;
        b.release_ms = 50.0f;
    }
    p.crossovers_hz[0] = 100.0f;
    p.crossovers_hz[1] = 1000.0f;
    p.crossovers_hz[2] = 5000.0f;
    return p;
}

std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (float& v : x)
        v = d(rng);
    return x;
}

struct Engine {
    Engine(int channels, int frames, int metering) : q(korva_quarn_alloc(nullptr))
    {
        korva_quarn_params_t p = engine_params(channels, frames, metering);
        ok = q && q->set_params(q, &p) == KORVA_OK;
    }
    ~Engine()
    {
        if (q)
            q->free(q);
    }
    // One host buffer: copies `frames` samples of every source channel from
    // `offset` into the work buffers and processes them in place.
    bool buffer(const std::vector<std::vector<float>>& src, std::vector<std::vector<float>>& work,
                size_t offset, int frames)
    {
        for (size_t c = 0; c < src.size(); ++c) {
            std::memcpy(work[c].data(), src[c].data() + offset, sizeof(float) * size_t(frames));
            if (q->set_channel_pointer(q, int(c), work[c].data()) != KORVA_OK)
                return false;
        }
        return q->process(q, frames) == KORVA_OK;
    }
    korva_quarn_t* q;
    bool ok = false;
};

// args: channels, frames per buffer, metering (with samples) off/on.
void BM_Engine(benchmark::State& state)
{
    const int channels = int(state.range(0));
    const int frames = int(state.range(1));
    const int metering = int(state.range(2));
    Engine e(channels, frames, metering);
    if (!e.ok) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    const size_t buffers = 16;
    std::vector<std::vector<float>> src, work;
    for (int c = 0; c < channels; ++c) {
        src.push_back(noise(buffers * size_t(frames), unsigned(c + 1)));
        work.emplace_back(size_t(frames));
    }
    size_t k = 0;
    for (auto _ : state) {
        if (!e.buffer(src, work, (k++ % buffers) * size_t(frames), frames)) {
            state.SkipWithError("process failed");
            break;
        }
        benchmark::DoNotOptimize(work[0].data());
    }
    // Inverted rate: seconds per channel-sample, printed with its SI prefix (e.g. "11.3ns").
    state.counters["per_ch_sample"] = benchmark::Counter(
        double(channels) * frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Engine)
    ->ArgNames({"channels", "frames", "metering"})
    ->ArgsProduct({{2, 6}, {256, 1024}, {0, 1}});

// Ten seconds of stereo noise that falls by 100 dB per second: from about
// 7.5 s on the input itself is denormal and then zero, and the filter state
// decays through the denormal range. Each iteration times one pass of it and
// one pass of steady noise of the same length on a freshly reset engine.
void BM_DecayingTail(benchmark::State& state)
{
    const int channels = 2, frames = 256, rate = 48000;
    const size_t total = size_t(10 * rate / frames) * frames;
    Engine e(channels, frames, 0);
    if (!e.ok) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    std::vector<std::vector<float>> steady, tail, work;
    for (int c = 0; c < channels; ++c) {
        steady.push_back(noise(total, unsigned(c + 11)));
        tail.push_back(steady.back());
        for (size_t i = 0; i < total; ++i)
            tail.back()[i] = float(tail.back()[i] * std::pow(10.0, -100.0 / 20.0 * double(i) / rate));
        work.emplace_back(size_t(frames));
    }
    auto pass = [&](const std::vector<std::vector<float>>& src) {
        e.q->reset(e.q);
        auto start = std::chrono::steady_clock::now();
        for (size_t offset = 0; offset < total; offset += size_t(frames))
            if (!e.buffer(src, work, offset, frames))
                return -1.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double noise_s = 0.0, tail_s = 0.0;
    for (auto _ : state) {
        double n = pass(steady);
        double t = pass(tail);
        if (n < 0.0 || t < 0.0) {
            state.SkipWithError("process failed");
            break;
        }
        noise_s += n;
        tail_s += t;
        state.SetIterationTime(t);
    }
    double samples = double(state.iterations()) * double(total) * channels;
    state.counters["tail_ratio"] = noise_s > 0.0 ? tail_s / noise_s : 0.0;
    state.counters["noise_ns_per_ch_sample"] = samples > 0.0 ? noise_s * 1e9 / samples : 0.0;
    state.counters["tail_ns_per_ch_sample"] = samples > 0.0 ? tail_s * 1e9 / samples : 0.0;
}
BENCHMARK(BM_DecayingTail)->UseManualTime()->Unit(benchmark::kMillisecond);

// A fixed amount of work for counting instructions under callgrind (the
// difference of two lengths cancels start-up): `seconds` of stereo noise in
// buffers of 1024 frames through the case of BM_Engine.
int run_for_instruction_count(int seconds, int metering)
{
    const int channels = 2, frames = 1024, buffers = 16;
    Engine e(channels, frames, metering);
    if (!e.ok)
        return 1;
    std::vector<std::vector<float>> src, work;
    for (int c = 0; c < channels; ++c) {
        src.push_back(noise(size_t(buffers * frames), unsigned(c + 1)));
        work.emplace_back(size_t(frames));
    }
    const int total = seconds * 48000 / frames;
    for (int k = 0; k < total; ++k)
        if (!e.buffer(src, work, size_t(k % buffers) * frames, frames))
            return 1;
    return 0;
}

} // namespace

// --instructions=SECONDS[,metering] runs only that fixed workload;
// everything else is Google Benchmark's.
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--instructions=", 15) == 0) {
            int seconds = 0, metering = 0;
            if (std::sscanf(argv[i] + 15, "%d,%d", &seconds, &metering) < 1 || seconds < 1)
                return 2;
            return run_for_instruction_count(seconds, metering);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
