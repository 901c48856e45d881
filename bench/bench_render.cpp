// Peak memory of the render command for a short and a long stereo file at
// 48 kHz. The command runs as a child process, as a user runs it, and its
// peak resident set is reported as a counter.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Noise-like partials, loud enough for the default threshold to act now and
// then; written a second at a time, so that the bench itself stays small.
bool WriteInput(const std::string& in_path, int in_seconds)
{
    SF_INFO info = {};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(in_path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> second(2 * 48000);
    std::uint32_t seed = 1;
    bool ok = true;
    for (int s = 0; s < in_seconds && ok; ++s) {
        for (std::size_t i = 0; i < second.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double t = static_cast<double>(s) + static_cast<double>(i / 2) / 48000.0;
            second[i] = static_cast<float>(0.6 * std::sin(6.283185307179586 * 110.0 * t) +
                                           0.3 * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0));
        }
        ok = sf_writef_float(file, second.data(), 48000) == 48000;
    }
    return sf_close(file) == 0 && ok;
}

// Peak resident set of one render in kB, or -1 when it failed.
long RenderPeakKb(const std::string& in_input, const std::string& in_output)
{
    std::string program = KORVA_QUARN_RENDER;
    std::vector<char*> argv = {&program[0], const_cast<char*>(in_input.c_str()), const_cast<char*>(in_output.c_str()),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

void RenderPeakMemory(benchmark::State& state)
{
    const int seconds = static_cast<int>(state.range(0));
    char dir[] = "/tmp/quarn_bench_renderXXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string input = std::string(dir) + "/in.wav", output = std::string(dir) + "/out.wav";
    long peakKb = -1;
    if (WriteInput(input, seconds)) {
        for (auto _ : state)
            peakKb = RenderPeakKb(input, output);
    }
    std::remove(input.c_str());
    std::remove(output.c_str());
    rmdir(dir);
    if (peakKb < 0) {
        state.SkipWithError("the render failed");
        return;
    }
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
}

// One render each: the number wanted is a size; the time shown is the
// child's, as a clock on the wall sees it.
BENCHMARK(RenderPeakMemory)
    ->ArgName("seconds")
    ->Arg(10)
    ->Arg(600)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
