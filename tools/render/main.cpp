// quarn_render: renders audio through the effect, loaded from its sound-engine
// library by the stand-in sound engine, in buffers of the host's length.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "RenderCore.h"

using namespace quarn_render;

namespace {

const char* const kUsage =
    "usage: quarn render [input.wav] [output.wav] [--block file] [--set Name=value ...] [--buffer N]\n"
    "  input.wav     audio to render (any channel count); without it, or as \"\", a built-in\n"
    "                demonstration signal: quarn render \"\" out.wav writes it to out.wav\n"
    "  output.wav    32-bit float WAV written (default: <input>-quarn.wav, or quarn-demo.wav)\n"
    "  --block file  parameter block as a SoundBank stores it\n"
    "  --set N=v     a property of the effect, after the block (names and ranges:\n"
    "                Source/KorvantheQuarnProperties.json)\n"
    "  --buffer N    frames per buffer, 1 to 8192 (default 1024)\n";

int Fail(const std::string& message)
{
    std::fprintf(stderr, "quarn render: error: %s\n", message.c_str());
    return 1;
}

// A command line the command cannot take: the reason, then the usage.
int UsageError(const std::string& message)
{
    std::fprintf(stderr, "quarn render: error: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// A parameter block is 169 bytes and the sidechain output name; no name
// comes near this.
const std::size_t kMaxBlockBytes = 65536;

// The whole file, or false with the system's reason; false with an empty
// reason when it holds more than in_limit bytes (a device that never ends).
bool ReadWholeFile(const std::string& path, std::size_t in_limit, std::vector<AkUInt8>* out_bytes,
                   std::string* out_error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0;
    AkUInt8 chunk[65536];
    ssize_t got = 0;
    while (ok && out_bytes->size() <= in_limit && (got = read(fd, chunk, sizeof(chunk))) != 0) {
        if (got < 0 && errno != EINTR)
            ok = false;
        else if (got > 0)
            out_bytes->insert(out_bytes->end(), chunk, chunk + got);
    }
    if (!ok)
        *out_error = std::strerror(errno);
    if (fd >= 0)
        close(fd);
    if (ok && out_bytes->size() > in_limit) {
        out_error->clear();
        return false;
    }
    return ok;
}

// <input>-quarn.wav, without the input's extension; a leading dot is no
// extension. A name the command would take for an option gets "./".
std::string DefaultOutput(const std::string& input)
{
    if (input.empty())
        return "quarn-demo.wav";
    // npos + 1 is 0: a name without a slash is all base name.
    const std::size_t base = input.find_last_of('/') + 1;
    const std::size_t dot = input.find_last_of('.');
    const std::string stem = dot != std::string::npos && dot > base ? input.substr(0, dot) : input;
    return (stem[0] == '-' ? "./" : "") + stem + "-quarn.wav";
}

void DrawProgress(std::size_t done, std::size_t total)
{
    static int shown = -1;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == shown)
        return;
    shown = percent;
    const int width = 40;
    const int filled = percent * width / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), '-').c_str(), percent);
    if (done >= total)
        std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

std::string Db(double db)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%+.1f", std::fabs(db) < 0.05 ? 0.0 : db);
    return text;
}

// The warnings on standard error, then the report on standard output.
void PrintReport(const std::string& input, const std::string& output, int sampleRate, unsigned numChannels,
                 std::size_t announcedFrames, const RenderReport& report)
{
    if (report.nonFiniteInputSamples > 0)
        std::fprintf(stderr, "quarn render: warning: %zu non-finite input sample%s, the first at %.6f s\n",
                     report.nonFiniteInputSamples, report.nonFiniteInputSamples == 1 ? "" : "s",
                     static_cast<double>(report.firstNonFiniteFrame) / sampleRate);
    if (report.nonFiniteOutputSamples > 0)
        std::fprintf(stderr, "quarn render: warning: %zu non-finite output sample%s\n", report.nonFiniteOutputSamples,
                     report.nonFiniteOutputSamples == 1 ? "" : "s");
    // The audio there is rendered all the same.
    if (report.frames < announcedFrames)
        std::fprintf(stderr, "quarn render: warning: the input ended after %zu of the %zu frames it announced\n",
                     report.frames, announcedFrames);

    std::printf("rendered %s (%zu frames, %d Hz, %u channel%s) to %s\n",
                input.empty() ? "the demonstration signal" : input.c_str(), report.frames, sampleRate, numChannels,
                numChannels == 1 ? "" : "s", output.c_str());
    const bool someNotFinite = report.nonFiniteInputSamples > 0 || report.nonFiniteOutputSamples > 0;
    std::printf("\n  peak level     input %7s dBFS   output %7s dBFS%s\n\n", Db(report.inputPeakDb).c_str(),
                Db(report.outputPeakDb).c_str(), someNotFinite ? "   (finite samples only)" : "");
    std::printf("  band   gain at end   minimum gain at buffer ends\n");
    for (int b = 0; b < 4; ++b) {
        const BandReport& band = report.bands[b];
        if (!band.inUse || report.monitoringRecords == 0)
            std::printf("  %d      %8s      %8s\n", b + 1, "-", "-");
        else
            std::printf("  %d      %8s dB   %8s dB\n", b + 1, Db(band.endGainDb).c_str(), Db(band.minGainDb).c_str());
    }
}

int RenderCommand(int argc, char** argv)
{
    std::vector<std::string> positional;
    std::vector<std::string> settings;
    std::string blockPath;
    long buffer = 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc)
                std::exit(UsageError(arg + " needs " + what));
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--block") {
            blockPath = next("a file");
        } else if (arg == "--set") {
            settings.push_back(next("Name=value"));
        } else if (arg == "--buffer") {
            const std::string text = next("a frame count");
            char* end = nullptr;
            buffer = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != 0 || buffer < 1 || buffer > 8192)
                return UsageError("--buffer takes a frame count from 1 to 8192, not '" + text + "'");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() > 2)
        return UsageError("too many files");
    const std::string input = positional.empty() ? std::string() : positional[0];
    const std::string output = positional.size() > 1 ? positional[1] : DefaultOutput(input);

    std::string error;
    PropertyTable table;
    if (!table.Load(KORVA_QUARN_PROPERTIES_JSON, &error))
        return Fail(error);

    RenderOptions options;
    options.bufferFrames = static_cast<AkUInt16>(buffer);
    for (const std::string& s : settings) {
        ParamValue value;
        if (!ParseSetting(table, s, &value, &error))
            return UsageError(error);
        options.settings.push_back(value);
    }
    if (!blockPath.empty()) {
        if (!ReadWholeFile(blockPath, kMaxBlockBytes, &options.block, &error))
            return Fail(error.empty() ? "parameter block " + blockPath + " is larger than any parameter block (" +
                                            std::to_string(kMaxBlockBytes) + " bytes)"
                                      : "cannot read parameter block " + blockPath + ": " + error);
        if (options.block.empty())
            return Fail("parameter block " + blockPath + " is empty");
    }

    // The render reads the file it opens itself ("-" is a file of that
    // name), held open until the output is open: the output must not be
    // that very file. The demonstration signal is short enough to be made
    // whole; a file is read a buffer at a time, however long it is.
    const int inputFd = input.empty() ? -1 : open(input.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (!input.empty() && inputFd < 0)
        return Fail("cannot read audio file " + input + ": " + std::strerror(errno));
    Audio demo;
    std::unique_ptr<AudioInput> source;
    if (input.empty()) {
        demo = MakeDemoSignal();
        source.reset(new AudioInMemory(demo));
    } else {
        source = OpenAudioFile(inputFd, input, &error);
        if (!source)
            return Fail(error);
    }
    const int sampleRate = source->SampleRate();
    const unsigned numChannels = source->NumChannels();

    // A bar only where someone watches, and only when the wait is noticeable.
    if (isatty(STDERR_FILENO) && source->AnnouncedFrames() >= static_cast<std::size_t>(sampleRate) * 20)
        options.progress = DrawProgress;

    // The effect is set up before the output is opened, so that a refused
    // setting leaves the output as it was.
    Renderer renderer;
    if (!renderer.Init(KORVA_QUARN_LIBRARY, sampleRate, numChannels, options, &error))
        return Fail(error);
    RenderReport report;
    const auto render = [&](AudioOutput& out, std::string* err) { return renderer.Run(*source, out, &report, err); };
    // The report goes before the output takes its place: a report that
    // cannot be written fails the render, which keeps an earlier output.
    const auto writeReport = [&](std::string* err) {
        PrintReport(input, output, sampleRate, numChannels, source->AnnouncedFrames(), report);
        // A report lost (a full disk, a closed pipe) is not a success.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            *err = std::string("cannot write the report: ") + std::strerror(errno);
            return false;
        }
        return true;
    };
    if (!WriteAudioFile(output, sampleRate, numChannels, source->AnnouncedFrames(), render, writeReport, &error,
                        inputFd, STDOUT_FILENO))
        return Fail(error);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Running out of memory anywhere unwinds through what the render opened,
    // which removes what it made, and ends in one line. The message is short
    // enough to need no memory of its own.
    try {
        return RenderCommand(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
}
