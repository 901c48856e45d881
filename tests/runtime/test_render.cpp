// The render command: the property description it shares with the authoring
// side, its argument checks, and renders of the demonstration signal and of
// files through the effect.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "QuarnPluginIds.h"
#include "QuarnRuntimeParams.h"
#include "RenderCore.h"
#include "SoundEngineHost.h"
#include "block_writer.h"
#include "support/block_positions.h"

using namespace quarn_render;

namespace {

PropertyTable LoadTable()
{
    PropertyTable table;
    std::string error;
    EXPECT_TRUE(table.Load(KORVA_QUARN_PROPERTIES_JSON, &error)) << error;
    return table;
}

// Collects what a render writes.
class AudioCollected final : public AudioOutput {
public:
    explicit AudioCollected(Audio* out_audio) : mAudio(out_audio) {}
    bool Write(const float* const* in_channels, std::size_t in_frames, std::string*) override
    {
        for (std::size_t c = 0; c < mAudio->channels.size(); ++c)
            mAudio->channels[c].insert(mAudio->channels[c].end(), in_channels[c], in_channels[c] + in_frames);
        return true;
    }

private:
    Audio* mAudio;
};

// Renders audio held in memory through the built plug-in library.
void RenderInMemory(const Audio& in_audio, const RenderOptions& in_options, Audio* out_audio,
                    RenderReport* out_report)
{
    out_audio->sampleRate = in_audio.sampleRate;
    out_audio->channels.assign(in_audio.channels.size(), std::vector<float>());
    AudioInMemory input(in_audio);
    AudioCollected output(out_audio);
    Renderer renderer;
    std::string error;
    ASSERT_TRUE(renderer.Init(KORVA_QUARN_LIBRARY, in_audio.sampleRate, static_cast<unsigned>(in_audio.channels.size()),
                              in_options, &error))
        << error;
    ASSERT_TRUE(renderer.Run(input, output, out_report, &error)) << error;
}

std::string DefaultText(const Property& p)
{
    if (p.type == "string")
        return p.defaultText;
    if (p.type == "bool")
        return p.defaultNumber != 0 ? "true" : "false";
    char text[64];
    std::snprintf(text, sizeof(text), "%.9g", p.defaultNumber);
    return text;
}

TEST(PropertyDescription, NamesEveryPropertyOnceWithItsIdentifier)
{
    const PropertyTable table = LoadTable();
    EXPECT_EQ(table.CompanyID(), kQuarnCompanyID);
    EXPECT_EQ(table.PluginID(), kQuarnPluginID);

    // Name -> identifier, as the parameter object numbers them.
    std::vector<std::pair<std::string, int>> expected = {
        {"InputGain", 50}, {"OutputGain", 51}, {"NumBands", 52}, {"WetMix", 53}, {"BypassCenter", 54},
        {"BypassLFE", 55}, {"BypassOther", 56}, {"GUIVisible", 57}, {"Version", 58}, {"LimitOutput", 59},
        {"Crossover1", 61}, {"Crossover2", 62}, {"Crossover3", 63}, {"SidechainLevel", 70},
        {"UseSidechain", 71}, {"SidechainMode", 72}, {"SidechainOutputName", 73}};
    const char* fields[8] = {"Threshold", "Ratio", "Gain", "Attack", "Release", "Solo", "Bypass", "SidechainLevel"};
    for (int b = 0; b < 4; ++b)
        for (int k = 0; k < 8; ++k)
            expected.push_back({"Band" + std::to_string(b + 1) + fields[k], 10 + 10 * b + k});
    ASSERT_EQ(table.All().size(), expected.size());
    for (const auto& e : expected) {
        const Property* p = table.Find(e.first);
        ASSERT_NE(p, nullptr) << e.first;
        EXPECT_EQ(p->paramId, e.second) << e.first;
        const bool level = e.first.find("SidechainLevel") != std::string::npos;
        EXPECT_EQ(p->rtpcOnly, level) << e.first;
        if (level) {
            EXPECT_TRUE(p->rtpc) << e.first;
        }
    }
}

// Every default, sent to a freshly initialised parameter object, changes
// nothing: the description's defaults are the ones Init sets.
TEST(PropertyDescription, DefaultsAreWhatInitSets)
{
    const PropertyTable table = LoadTable();
    standin::HostAllocator alloc;
    QuarnRuntimeParams fresh;
    ASSERT_EQ(fresh.Init(&alloc, nullptr, 0), AK_Success);
    for (const Property& p : table.All()) {
        ParamValue v;
        std::string error;
        ASSERT_TRUE(ParseSetting(table, p.name + "=" + DefaultText(p), &v, &error)) << error;
        QuarnRuntimeParams q(fresh);
        ASSERT_EQ(q.SetParam(v.id, v.bytes.data(), static_cast<AkUInt32>(v.bytes.size())), AK_Success) << p.name;
        EXPECT_EQ(std::memcmp(&q.mParams, &fresh.mParams, sizeof(q.mParams)), 0) << p.name;
        EXPECT_EQ(q.mBypassCenter || q.mBypassLFE || q.mBypassOther, false) << p.name;
        EXPECT_EQ(q.mSidechainMode, QuarnSidechainMode::Off) << p.name;
        EXPECT_STREQ(q.mSidechainOutputName, "") << p.name;
        if (p.hasRange) {
            EXPECT_LE(p.min, p.defaultNumber) << p.name;
            EXPECT_GE(p.max, p.defaultNumber) << p.name;
        }
    }
}

TEST(RenderSettings, ValuesAreTypedAndRangeChecked)
{
    const PropertyTable table = LoadTable();
    struct Case {
        const char* setting;
        bool ok;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"Band1Threshold=-12.5", true, {0x00, 0x00, 0x48, 0xC1}},
        {"NumBands=2", true, {2, 0, 0, 0}},
        {"BypassLFE=true", true, {1, 0}},
        {"LimitOutput=0", true, {0, 0}},
        {"SidechainOutputName=Lvl", true, {'L', 'v', 'l', 0}},
        {"NumBands=2.5", false, {}},
        {"NumBands=7", false, {}},
        {"WetMix=loud", false, {}},
        {"WetMix=150", false, {}},
        {"WetMix=nan", false, {}},
        {"BypassLFE=maybe", false, {}},
        {"Crossover1=", false, {}},
        {"NoSuchThing=1", false, {}},
        {"InputGain", false, {}},
    };
    for (const Case& c : cases) {
        ParamValue v;
        std::string error;
        EXPECT_EQ(ParseSetting(table, c.setting, &v, &error), c.ok) << c.setting;
        if (c.ok) {
            EXPECT_EQ(v.bytes, c.bytes) << c.setting;
        } else {
            EXPECT_FALSE(error.empty()) << c.setting;
        }
    }
}

// Settings the render accepts that leave it as it is: the runtime ignores
// "Version" and "UseSidechain", the render keeps metering on whatever
// "GUIVisible" says, the write modes and the output name only drive game
// parameters, and the sidechain levels key the compressors only in the read
// modes. A mono file's one channel is an "other" channel (the centre index
// lies outside a single channel): "BypassOther" passes it untouched,
// "BypassCenter" does not. A read mode, which does change the render, shows
// that the comparison can tell.
TEST(RenderSettings, SomeChangeNothingInARender)
{
    const PropertyTable table = LoadTable();
    struct Row {
        int channels;
        std::vector<const char*> settings;
        enum { SameAsWithout, SameAsInput, Changed } expect;
    };
    const Row rows[] = {
        {2, {"Version=2"}, Row::SameAsWithout},
        {2, {"UseSidechain=true"}, Row::SameAsWithout},
        {2, {"GUIVisible=false"}, Row::SameAsWithout},
        {2, {"SidechainOutputName=Level"}, Row::SameAsWithout},
        {2, {"SidechainMode=2"}, Row::SameAsWithout},
        {2, {"SidechainMode=4"}, Row::SameAsWithout},
        {2, {"SidechainLevel=-40", "Band1SidechainLevel=-40"}, Row::SameAsWithout},
        {2, {"SidechainMode=3", "Band1SidechainLevel=-40"}, Row::Changed},
        {1, {"BypassCenter=true"}, Row::SameAsWithout},
        {1, {"BypassOther=true"}, Row::SameAsInput},
    };
    const auto noise = [](int channels) {
        std::mt19937 rng(7);
        std::normal_distribution<float> gauss(0.0f, 0.3f);
        Audio a;
        a.sampleRate = 48000;
        a.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(24000));
        for (auto& ch : a.channels)
            for (float& v : ch)
                v = gauss(rng);
        return a;
    };
    const auto render = [&](const Audio& in, const std::vector<const char*>& extra, Audio* out,
                            RenderReport* report) {
        RenderOptions options;
        std::vector<std::string> settings;
        for (int b = 1; b <= 4; ++b)
            settings.push_back("Band" + std::to_string(b) + "Threshold=-20");
        settings.insert(settings.end(), extra.begin(), extra.end());
        for (const std::string& text : settings) {
            ParamValue v;
            std::string error;
            ASSERT_TRUE(ParseSetting(table, text, &v, &error)) << error;
            options.settings.push_back(v);
        }
        ASSERT_NO_FATAL_FAILURE(RenderInMemory(in, options, out, report));
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.settings[0]) + (row.channels == 1 ? ", mono" : ", stereo"));
        const Audio input = noise(row.channels);
        Audio without, with;
        RenderReport withoutReport, withReport;
        ASSERT_NO_FATAL_FAILURE(render(input, {}, &without, &withoutReport));
        ASSERT_NO_FATAL_FAILURE(render(input, row.settings, &with, &withReport));
        EXPECT_EQ(with.channels == input.channels, row.expect == Row::SameAsInput);
        EXPECT_EQ(with.channels == without.channels, row.expect == Row::SameAsWithout);
        if (row.expect == Row::SameAsWithout) {
            for (int b = 0; b < 4; ++b) {
                EXPECT_EQ(withReport.bands[b].minGainDb, withoutReport.bands[b].minGainDb) << "band " << b + 1;
                EXPECT_EQ(withReport.bands[b].endGainDb, withoutReport.bands[b].endGainDb) << "band " << b + 1;
            }
        }
    }
}

double RmsDb(const std::vector<float>& x, std::size_t from, std::size_t count)
{
    double e = 1e-30;
    for (std::size_t i = from; i < from + count; ++i)
        e += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(e / static_cast<double>(count));
}

// The level drops where the drum hits cross the threshold and stays where
// only the quiet bass plays.
TEST(RenderDemo, LevelDropsWhereTheCompressorActs)
{
    const PropertyTable table = LoadTable();
    RenderOptions options;
    options.bufferFrames = 512;
    for (int b = 1; b <= 4; ++b) {
        for (const std::string s : {"Threshold=-6", "Ratio=4", "Attack=1"}) {
            ParamValue v;
            std::string error;
            ASSERT_TRUE(ParseSetting(table, "Band" + std::to_string(b) + s, &v, &error)) << error;
            options.settings.push_back(v);
        }
    }
    const Audio in = MakeDemoSignal();
    Audio out;
    RenderReport report;
    ASSERT_NO_FATAL_FAILURE(RenderInMemory(in, options, &out, &report));
    ASSERT_EQ(out.Frames(), in.Frames());
    const std::size_t rate = static_cast<std::size_t>(in.sampleRate);

    for (int c = 0; c < 2; ++c) {
        // Bass alone: nothing crosses the threshold, the level stays.
        const double bassChange = RmsDb(out.channels[c], rate / 4, rate * 3 / 2) - RmsDb(in.channels[c], rate / 4, rate * 3 / 2);
        EXPECT_NEAR(bassChange, 0.0, 0.3) << "channel " << c;
        // Each drum hit, 10 to 60 ms after its onset: clearly lower.
        for (double t = kDemoBassOnlySeconds; t + kDemoBeatSeconds <= kDemoSeconds; t += kDemoBeatSeconds) {
            const std::size_t from = static_cast<std::size_t>((t + 0.01) * rate);
            const std::size_t count = static_cast<std::size_t>(0.05 * rate);
            const double change = RmsDb(out.channels[c], from, count) - RmsDb(in.channels[c], from, count);
            EXPECT_LT(change, -3.0) << "channel " << c << " hit at " << t << " s";
        }
    }
    EXPECT_EQ(report.numBands, 4);
    EXPECT_GT(report.monitoringRecords, 0u);
    EXPECT_LT(report.bands[0].minGainDb, -6.0f);
    EXPECT_LT(report.outputPeakDb, report.inputPeakDb);
}

// ---- the command itself ----

struct CommandResult {
    int status;
    std::string stdoutText;
    std::string stderrText;
};

// shellPrefix: shell commands run before the render, in its shell.
CommandResult RunRender(const std::string& args, const std::string& shellPrefix = "")
{
    char dir[] = "/tmp/quarn_render_testXXXXXX";
    const std::string tmp = mkdtemp(dir);
    const std::string outFile = tmp + "/stdout", errFile = tmp + "/stderr";
    const std::string cmd =
        shellPrefix + "'" + KORVA_QUARN_RENDER + "' " + args + " >" + outFile + " 2>" + errFile;
    const int status = std::system(cmd.c_str());
    auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    CommandResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outFile), slurp(errFile)};
    std::remove(outFile.c_str());
    std::remove(errFile.c_str());
    rmdir(tmp.c_str());
    return r;
}

class RenderCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/quarn_render_filesXXXXXX";
        tmp = mkdtemp(dir);
    }
    void TearDown() override
    {
        // A row cut short may leave a directory that keeps its entries.
        std::system(("chattr -R -ia '" + tmp + "' 2>/dev/null; rm -rf '" + tmp + "'").c_str());
    }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(tmp + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    void WriteFloatWav(const std::string& path, int channels, const std::vector<float>& interleaved)
    {
        SF_INFO info = {};
        info.samplerate = 48000;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size()) / channels);
        sf_close(f);
    }

    // A stereo sine at half of full scale with the samples given (by their
    // interleaved index) set.
    void WriteSineWav(const std::string& path, int frames, const std::vector<std::pair<std::size_t, float>>& samples)
    {
        std::vector<float> x(static_cast<std::size_t>(frames) * 2);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(0.5 * std::sin(0.003 * static_cast<double>(i / 2)));
        for (const auto& s : samples)
            x[s.first] = s.second;
        WriteFloatWav(path, 2, x);
    }

    // Shell words that run the render with the preloaded allocator: every
    // allocation of at least `from` bytes (malloc's too, where asked)
    // fails after the first `skip` of them (counted from the plug-in
    // library's loading on, or from the start), and the first failure
    // makes the file `mark`.
    static std::string FailingAllocations(std::size_t from, int skip, bool afterLoading, const std::string& mark,
                                          bool mallocToo = false)
    {
        return std::string("LD_PRELOAD='") + (mallocToo ? KORVA_FAIL_MALLOC "' KORVA_FAIL_ALLOC_MALLOC=1" : KORVA_FAIL_ALLOC "'") +
               " KORVA_FAIL_ALLOC_FROM=" + std::to_string(from) + " KORVA_FAIL_ALLOC_SKIP=" + std::to_string(skip) +
               " KORVA_FAIL_ALLOC_MARK='" + mark + "' " + (afterLoading ? "KORVA_FAIL_ALLOC_AFTER_DLOPEN=1 " : "") +
               "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" ";
    }

    static std::string Slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // After a render that failed: in.wav, and out.wav as it was where there
    // was one, alone in the directory.
    void ExpectOnlyTheInputAndTheEarlierOutput(bool earlierOutput, const std::string& earlier)
    {
        std::set<std::string> expected = {"in.wav"};
        if (earlierOutput) {
            expected.insert("out.wav");
            const std::string now = Slurp(tmp + "/out.wav");
            EXPECT_TRUE(now == earlier) << "the earlier output now holds " << now.size() << " bytes";
        }
        EXPECT_EQ(Files(tmp), expected);
    }

    // The names in a directory, without "." and "..".
    static std::set<std::string> Files(const std::string& dir)
    {
        std::set<std::string> names;
        DIR* d = opendir(dir.c_str());
        while (const dirent* e = d ? readdir(d) : nullptr)
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        if (d)
            closedir(d);
        return names;
    }

    // True when the shell command succeeds.
    static bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

    // The file's ACL as getfacl prints it, without the header.
    static std::string AclOf(const std::string& path)
    {
        std::string text;
        if (FILE* p = popen(("getfacl -cpn '" + path + "' 2>&1").c_str(), "r")) {
            char chunk[256];
            while (std::fgets(chunk, sizeof(chunk), p))
                text += chunk;
            pclose(p);
        }
        return text;
    }

    // Frames of the WAVE file at path, -1 when it is none or holds bytes
    // past its audio data, which the render writes last (an earlier file's
    // tail).
    static sf_count_t FramesIn(const std::string& path)
    {
        const std::string bytes = Slurp(path);
        const auto number = [&](std::size_t at) {
            std::uint32_t n = 0;
            for (std::size_t i = 0; i < 4; ++i)
                n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
            return std::size_t{n};
        };
        std::size_t chunk = 12;
        while (chunk + 8 <= bytes.size() && bytes.compare(chunk, 4, "data") != 0)
            chunk += 8 + number(chunk + 4) + (number(chunk + 4) & 1);
        if (chunk + 8 > bytes.size() || chunk + 8 + number(chunk + 4) != bytes.size())
            return -1;
        SF_INFO info = {};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        if (!f)
            return -1;
        sf_close(f);
        return info.frames;
    }

    // The inode flags (chattr's) of a file or directory, -1 where they
    // cannot be read; SetInodeFlags adds or removes some, false with errno
    // where the system refuses.
    static int InodeFlags(const std::string& path)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        const bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (fd >= 0)
            close(fd);
        return ok ? flags : -1;
    }
    static bool SetInodeFlags(const std::string& path, int add, int remove = 0)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = (flags | add) & ~remove;
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        const int error = errno;
        if (fd >= 0)
            close(fd);
        errno = error;
        return ok;
    }

    // 1 where user "nobody" can open the file with the flags given, 0 where
    // the system refuses, -1 where the test cannot act as that user.
    static int NobodyOpens(const std::string& path, int flags)
    {
        const char* name = path.c_str();
        const pid_t pid = fork();
        if (pid == 0) {
            const gid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(2);
            _exit(open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) >= 0 ? 0 : 1);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 2)
            return -1;
        return WEXITSTATUS(status) == 0 ? 1 : 0;
    }

    std::string tmp;
};

TEST_F(RenderCommand, BadInputGivesOneErrorLineAndFailure)
{
    WriteFile("short.block", std::vector<uint8_t>(100, 0));
    WriteFile("notaudio.wav", std::vector<uint8_t>(64, 'x'));
    // Larger than any parameter block: a device that never ends, a file.
    std::ofstream(tmp + "/huge.block").close();
    ASSERT_EQ(truncate((tmp + "/huge.block").c_str(), 1 << 24), 0);
    const std::string out = tmp + "/o.wav";
    // A command line the command cannot take exits 2, bad files exit 1.
    const std::pair<std::string, int> cases[] = {
        {tmp + "/missing.wav " + out, 1},
        {tmp + "/notaudio.wav " + out, 1},
        {"--set NoSuchProperty=1 " + out, 2},
        {"--set NumBands=two " + out, 2},
        {"--set NumBands " + out, 2}, // no '='
        {"--block " + tmp + "/missing.block " + out, 1},
        {"--block " + tmp + " " + out, 1}, // a directory
        {"--block " + tmp + "/short.block " + out, 1},
        {"--block /dev/zero " + out, 1},
        {"--block " + tmp + "/huge.block " + out, 1},
        {"--buffer 0 " + out, 2},
        {"--buffer many " + out, 2},
        {"--set", 2},
        {"--frobnicate", 2},
        {"a.wav b.wav c.wav", 2},
    };
    for (const auto& [args, status] : cases) {
        const CommandResult r = RunRender(args);
        EXPECT_EQ(r.status, status) << args;
        EXPECT_EQ(r.stderrText.rfind("quarn render: error: ", 0), 0u) << args << ": " << r.stderrText;
        EXPECT_EQ(r.stderrText.find("AddressSanitizer"), std::string::npos) << args;
        EXPECT_EQ(r.stderrText.find("runtime error"), std::string::npos) << args;
        // One line, plus the usage text for misuse of the options themselves.
        const std::string first = r.stderrText.substr(0, r.stderrText.find('\n') + 1);
        if (r.status == 1) {
            EXPECT_EQ(first, r.stderrText) << args;
        }
    }
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "no output written on failure";
    // A parameter block that cannot be read says why, as an audio file does.
    EXPECT_EQ(RunRender("--block " + tmp + "/missing.block " + out).stderrText,
              "quarn render: error: cannot read parameter block " + tmp + "/missing.block: No such file or directory\n");
    EXPECT_EQ(RunRender("--block " + tmp + " " + out).stderrText,
              "quarn render: error: cannot read parameter block " + tmp + ": Is a directory\n");
    EXPECT_EQ(RunRender("--block /dev/zero " + out).stderrText,
              "quarn render: error: parameter block /dev/zero is larger than any parameter block (65536 bytes)\n");
}

// A 5.1 file in WAVE order (LFE fourth) with the centre and the LFE bypassed:
// exactly those two channels come back untouched, in their places.
TEST_F(RenderCommand, FiveOneFileKeepsItsChannelOrder)
{
    const int frames = 9600;
    std::vector<float> interleaved(static_cast<std::size_t>(frames) * 6);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 6; ++c)
            interleaved[static_cast<std::size_t>(i) * 6 + c] =
                static_cast<float>(0.9 * std::sin(0.01 * (c + 1) * i + c));
    const std::string in = tmp + "/in.wav", out = tmp + "/out.wav";
    SF_INFO info = {};
    info.samplerate = 44100;
    info.channels = 6;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, interleaved.data(), frames);
    sf_close(f);

    const CommandResult r = RunRender("'" + in + "' '" + out +
                            "' --set BypassCenter=true --set BypassLFE=true --set Band1Threshold=-30 "
                            "--set Band2Threshold=-30 --set Band3Threshold=-30 --set Band4Threshold=-30");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    EXPECT_NE(r.stdoutText.find("minimum gain"), std::string::npos);

    SF_INFO outInfo = {};
    f = sf_open(out.c_str(), SFM_READ, &outInfo);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(outInfo.channels, 6);
    EXPECT_EQ(outInfo.samplerate, 44100);
    ASSERT_EQ(outInfo.frames, frames);
    std::vector<float> result(interleaved.size());
    sf_readf_float(f, result.data(), frames);
    sf_close(f);
    for (int c = 0; c < 6; ++c) {
        bool same = true;
        for (int i = 0; i < frames; ++i)
            same = same && result[static_cast<std::size_t>(i) * 6 + c] == interleaved[static_cast<std::size_t>(i) * 6 + c];
        EXPECT_EQ(same, c == 2 || c == 3) << "file channel " << c;
    }
}

// The input is the file the render opens ("-" is a file of that name, not
// standard input). An output that is that very file, by its own path,
// through a symbolic or a hard link, or as standard input's file, is
// refused before anything is written; the input stays as it was.
TEST_F(RenderCommand, OutputThatIsTheInputIsRefused)
{
    const std::string in = tmp + "/in.wav";
    WriteFloatWav(in, 1, {0.5f, -0.25f, 0.125f, 0.0f});
    const std::string before = Slurp(in);
    ASSERT_EQ(symlink(in.c_str(), (tmp + "/soft.wav").c_str()), 0);
    ASSERT_EQ(link(in.c_str(), (tmp + "/hard.wav").c_str()), 0);
    const std::string inTmp = "cd '" + tmp + "' && ";
    const std::pair<std::string, std::string> rows[] = { // arguments, shell commands before
        {"'" + in + "' '" + in + "'", ""},
        {"'" + in + "' '" + tmp + "/soft.wav'", ""},
        {"'" + in + "' '" + tmp + "/hard.wav'", ""},
        {"'" + in + "' '" + tmp + "/../" + tmp.substr(5) + "/in.wav'", ""},
        {"'" + tmp + "/hard.wav' '" + in + "'", ""},
        {"/dev/stdin in.wav <in.wav", inTmp},
        {"- in.wav <in.wav", inTmp}, // no file named "-" here
    };
    for (const auto& [args, prefix] : rows) {
        const CommandResult r = RunRender(args, prefix);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.stderrText.rfind("quarn render: error: ", 0), 0u) << args << ": " << r.stderrText;
        EXPECT_EQ(Slurp(in), before) << args;
    }
    // A file named "-" is rendered, not standard input (another file).
    ASSERT_EQ(link(in.c_str(), (tmp + "/-").c_str()), 0);
    WriteFloatWav(tmp + "/other.wav", 2, std::vector<float>(12, 0.25f));
    const CommandResult r = RunRender("- out.wav <other.wav", inTmp);
    ASSERT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(FramesIn(tmp + "/out.wav"), 4);
    EXPECT_EQ(Slurp(in), before);
}

// A NaN and an infinite sample in the input: the render completes, says how
// many samples were not finite and where the first one lies, and the output is
// finite and sounds again right after the buffer that carried a bad sample.
TEST_F(RenderCommand, NonFiniteInputIsCountedAndTheOutputStaysFinite)
{
    const int frames = 48000;
    std::vector<float> x(static_cast<std::size_t>(frames) * 2);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.5 * std::sin(0.003 * static_cast<double>(i)));
    x[2 * 12000 + 1] = std::nanf(""); // right channel at 0.25 s
    x[2 * 30000] = INFINITY;
    const std::string in = tmp + "/in.wav", out = tmp + "/out.wav";
    WriteFloatWav(in, 2, x);

    const CommandResult r = RunRender("'" + in + "' '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText, "quarn render: warning: 2 non-finite input samples, the first at 0.250000 s\n");

    SF_INFO info = {};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(info.frames, frames);
    std::vector<float> y(x.size());
    sf_readf_float(f, y.data(), frames);
    sf_close(f);
    // The buffers that carried the bad samples may be lost; every other is
    // finite, and as loud as the input to within 3 dB: neither channel falls
    // silent after its bad sample. The sine is far below every threshold, so
    // the crossovers alone shape it (the output is all-pass filtered input).
    const std::size_t buffers = static_cast<std::size_t>(frames) / 1024;
    for (std::size_t b = 0; b < buffers; ++b) {
        if (b == 12000 / 1024 || b == 30000 / 1024)
            continue;
        for (std::size_t c = 0; c < 2; ++c) {
            double in2 = 0.0, out2 = 0.0;
            for (std::size_t i = b * 1024; i < (b + 1) * 1024; ++i) {
                ASSERT_TRUE(std::isfinite(y[2 * i + c])) << "sample " << i << " channel " << c;
                in2 += double(x[2 * i + c]) * x[2 * i + c];
                out2 += double(y[2 * i + c]) * y[2 * i + c];
            }
            const double changeDb = 10.0 * std::log10((out2 + 1e-30) / in2);
            ASSERT_NEAR(changeDb, 0.0, 3.0) << "buffer " << b << " channel " << c;
        }
    }
}

// Where the first non-finite input sample lies, wherever it falls: in a
// later buffer, first in its buffer, in another channel before a bad sample
// of the same buffer, in the short last buffer, or before one in a later
// buffer.
TEST_F(RenderCommand, TheFirstNonFiniteSampleIsFoundInWhicheverBufferItFalls)
{
    struct Row {
        const char* what;
        int buffer;
        std::vector<std::pair<std::size_t, float>> samples; // interleaved index, value
        const char* warning;
    };
    const Row rows[] = {
        {"first frame of a later buffer", 333, {{2 * 15984 + 1, std::nanf("")}, {2 * 18000, INFINITY}},
         "quarn render: warning: 2 non-finite input samples, the first at 0.333000 s\n"},
        {"the right channel's before the left's in one buffer", 512,
         {{2 * 4800, INFINITY}, {2 * 4656 + 1, std::nanf("")}},
         "quarn render: warning: 2 non-finite input samples, the first at 0.097000 s\n"},
        {"alone in the short last buffer", 1024, {{2 * 19104, -INFINITY}},
         "quarn render: warning: 1 non-finite input sample, the first at 0.398000 s\n"},
        {"in the first buffer, another in the second", 8192, {{2 * 9600, std::nanf("")}, {2 * 48 + 1, std::nanf("")}},
         "quarn render: warning: 2 non-finite input samples, the first at 0.001000 s\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string in = tmp + "/in.wav", out = tmp + "/out.wav";
        WriteSineWav(in, 19200, row.samples);
        const CommandResult r = RunRender("'" + in + "' '" + out + "' --buffer " + std::to_string(row.buffer));
        ASSERT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(r.stderrText, row.warning);
    }
}

// The command reads, renders and writes a buffer at a time. Its output is,
// bit for bit, what the stand-in engine gives when it runs the whole file
// through the effect at once: the same buffers, the same short last buffer,
// the same buffer marked as the last, for every buffer length and channel
// count. The effect is set up as the command sets it up, metering on.
TEST_F(RenderCommand, TheStreamedOutputIsTheWholeFileRenderBitForBit)
{
    const PropertyTable table = LoadTable();
    const std::vector<std::string> settings = {"Band1Threshold=-30", "Band2Threshold=-24", "Band3Threshold=-30",
                                               "Band4Threshold=-18", "Band1Ratio=4",       "Band3Attack=1"};
    struct Row {
        int channels;
        int buffer;
        int frames;
    };
    const Row rows[] = {
        {1, 1, 3000},     // a buffer per frame
        {2, 64, 20011},   // the engine's block
        {2, 333, 20011},  // not a multiple of the block
        {2, 1024, 20480}, // the last buffer whole
        {6, 1024, 20011}, // 5.1: the LFE fourth in the file, last in the engine
        {8, 8192, 20011}, // the longest buffer
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.channels) + " channels, buffers of " + std::to_string(row.buffer));
        const std::size_t n = static_cast<std::size_t>(row.channels), frames = static_cast<std::size_t>(row.frames);
        // File channel of each engine channel.
        std::vector<std::size_t> fileChannel(n);
        for (std::size_t c = 0; c < n; ++c)
            fileChannel[c] = n < 6 || c < 3 ? c : c == n - 1 ? 3 : c + 1;
        // Noise with loud stretches, so that every band's gain moves.
        std::mt19937 rng(static_cast<unsigned>(row.channels * 10000 + row.buffer));
        std::normal_distribution<float> gauss(0.0f, 0.2f);
        std::vector<std::vector<float>> engine(n, std::vector<float>(frames));
        std::vector<float> interleaved(n * frames);
        for (std::size_t i = 0; i < frames; ++i)
            for (std::size_t c = 0; c < n; ++c)
                interleaved[i * n + fileChannel[c]] = engine[c][i] = gauss(rng) * (i % 8000 < 3000 ? 3.0f : 1.0f);
        const std::string in = tmp + "/in.wav", out = tmp + "/out.wav";
        WriteFloatWav(in, row.channels, interleaved);
        std::string args = "'" + in + "' '" + out + "' --buffer " + std::to_string(row.buffer);
        for (const std::string& s : settings)
            args += " --set " + s;
        const CommandResult r = RunRender(args);
        ASSERT_EQ(r.status, 0) << r.stderrText;
        SF_INFO info = {};
        SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(info.frames, row.frames);
        ASSERT_EQ(info.channels, row.channels);
        std::vector<float> y(n * frames);
        ASSERT_EQ(sf_readf_float(f, y.data(), info.frames), info.frames);
        sf_close(f);

        standin::PluginLibrary library;
        std::string error;
        ASSERT_TRUE(library.Load(KORVA_QUARN_LIBRARY, &error)) << error;
        const AK::PluginRegistration* registration =
            library.Find(AkPluginTypeEffect, kQuarnCompanyID, kQuarnPluginID);
        ASSERT_NE(registration, nullptr);
        standin::HostAllocator allocator;
        standin::HostGlobalContext global(static_cast<AkUInt16>(row.buffer));
        standin::EffectInstance effect(*registration, allocator, global);
        ASSERT_EQ(effect.InitParams(nullptr, 0), AK_Success);
        for (const std::string& s : settings) {
            ParamValue v;
            ASSERT_TRUE(ParseSetting(table, s, &v, &error)) << error;
            ASSERT_EQ(effect.SetParam(v.id, v.bytes.data(), static_cast<AkUInt32>(v.bytes.size())), AK_Success);
        }
        ASSERT_EQ(effect.SetBool(KORVA_QUARNPARAM_GUIVISIBLE, true), AK_Success);
        AkAudioFormat format;
        format.uSampleRate = 48000;
        format.channelConfig = ChannelConfigFor(static_cast<unsigned>(n));
        ASSERT_EQ(effect.InitEffect(format), AK_Success);
        effect.Context().canPostMonitorData = true;
        effect.Context().onMonitorData = [](const void*, AkUInt32) {};
        effect.ProcessPlanar(engine);

        std::size_t differ = 0, first = 0;
        for (std::size_t i = 0; i < frames; ++i)
            for (std::size_t c = 0; c < n; ++c)
                if (std::memcmp(&y[i * n + fileChannel[c]], &engine[c][i], sizeof(float)) != 0 && differ++ == 0)
                    first = i;
        EXPECT_EQ(differ, 0u) << "the first at frame " << first;
    }
}

// A long render in a process allowed less address space than the file
// alone takes: 150 s of stereo (58 MB) in 48 MB. And one that writes game
// parameters in every one of its 144000 buffers, in 24 MB: the render shows
// none of them and keeps none.
TEST_F(RenderCommand, ALongRenderNeedsNoRoomForTheWholeFile)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no limit on it leaves the process running";
#endif
    struct Row {
        int seconds;
        const char* args;
        int limitKb;
    };
    const Row rows[] = {
        {150, "", 49152},
        {3, "--buffer 1 --set SidechainMode=4 --set SidechainOutputName=Level", 24576},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.seconds) + " s " + row.args);
        const std::string in = tmp + "/in.wav", out = tmp + "/out.wav";
        std::remove(out.c_str());
        std::vector<float> x(static_cast<std::size_t>(row.seconds) * 48000 * 2);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(i / 2)));
        WriteFloatWav(in, 2, x);
        const CommandResult r = RunRender("'" + in + "' '" + out + "' " + row.args,
                                          "ulimit -v " + std::to_string(row.limitKb) + "; ");
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(FramesIn(out), row.seconds * 48000);
    }
}

// The peak line gives the sample peak of the finite samples (a float's square
// overflows from about 1.8e19) for the input and the output, and says so when
// some are not finite. The output's expected peak is measured in the written
// file in double precision.
TEST_F(RenderCommand, PeakLineGivesTheSamplePeakOfTheFiniteSamples)
{
    struct Row {
        const char* what;
        std::vector<std::pair<std::size_t, float>> samples; // interleaved index, value
        const char* args;
        double inputDb;
        bool finiteOnlyNote;
        const char* outputWarning; // nullptr: none
    };
    const Row rows[] = {
        {"ordinary", {}, "", 20.0 * std::log10(0.5), false, nullptr},
        {"one 1e20", {{2 * 1000, 1e20f}}, "", 400.0, false, nullptr},
        {"one 3e38", {{2 * 1000 + 1, 3e38f}}, "", 20.0 * std::log10(static_cast<double>(3e38f)), false, nullptr},
        {"1e20 beside an infinity and a NaN",
         {{2 * 1000, 1e20f}, {2 * 3000 + 1, INFINITY}, {2 * 5000, std::nanf("")}}, "", 400.0, true, nullptr},
        {"an infinity in a bypassed channel", {{2 * 3000, -INFINITY}}, "--set BypassOther=true",
         20.0 * std::log10(0.5), true, "quarn render: warning: 1 non-finite output sample\n"},
    };
    const int frames = 9600;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string in = tmp + "/in.wav", out = tmp + "/out.wav";
        WriteSineWav(in, frames, row.samples);
        const CommandResult r = RunRender("'" + in + "' '" + out + "' " + row.args);
        ASSERT_EQ(r.status, 0) << r.stderrText;

        SF_INFO info = {};
        SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        std::vector<float> y(static_cast<std::size_t>(frames) * 2);
        ASSERT_EQ(sf_readf_float(f, y.data(), frames), frames);
        sf_close(f);
        double outputPeak = 0.0;
        for (float v : y)
            if (std::isfinite(v))
                outputPeak = std::max(outputPeak, std::fabs(static_cast<double>(v)));

        const std::size_t at = r.stdoutText.find("  peak level");
        ASSERT_NE(at, std::string::npos) << r.stdoutText;
        const std::string line = r.stdoutText.substr(at, r.stdoutText.find('\n', at) - at);
        double inputDb = 0, outputDb = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), " peak level input %lf dBFS output %lf dBFS", &inputDb, &outputDb), 2)
            << line;
        EXPECT_NEAR(inputDb, row.inputDb, 0.05) << line;
        EXPECT_NEAR(outputDb, 20.0 * std::log10(outputPeak), 0.05) << line;
        EXPECT_EQ(line.find("finite samples only") != std::string::npos, row.finiteOnlyNote) << line;
        if (row.outputWarning) {
            EXPECT_NE(r.stderrText.find(row.outputWarning), std::string::npos) << r.stderrText;
        } else {
            EXPECT_EQ(r.stderrText.find("output sample"), std::string::npos) << r.stderrText;
        }
    }
}

// A write that fails part-way, as on a full disk (here a file-size limit set
// as a shell sets it, whose signal would kill a program that writes past it):
// a clear error and exit 1, an earlier output byte for byte as it was, no
// output where there was none, and nothing else left beside it, also on a
// file system that keeps no inode flags (ramfs; needs root). A write that
// succeeds replaces the earlier output whole, with its mode, and through a
// symbolic link writes where the link points.
TEST_F(RenderCommand, AFailedWriteLeavesTheEarlierOutputAsItWas)
{
    const std::string in = tmp + "/in.wav";
    std::vector<float> x(48000 * 2); // 384 KB written, far above the limit
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.25 * std::sin(0.01 * static_cast<double>(i)));
    WriteFloatWav(in, 2, x);
    const std::string earlier = "an earlier render, kept whole";
    const mode_t mask = umask(0);
    umask(mask);
    // 64 blocks of 512 or 1024 bytes, as the shell counts them.
    const std::string limited = "ulimit -f 64; ";

    // The longest name a file may have: the hidden file written beside it
    // needs a shorter one.
    const std::string longName = std::string(251, 'n') + ".wav";

    struct Row {
        const char* what;
        bool limit;
        bool earlierOutput;
        bool throughLink;
        bool nameOf255Bytes;
        bool onRamfs = false;
    };
    const Row rows[] = {
        {"failed write over an earlier output on ramfs", true, true, false, false, true},
        {"failed write over an earlier output", true, true, false, false},
        {"failed write, no earlier output", true, false, false, false},
        {"failed write through a link", true, true, true, false},
        {"failed write over an earlier output of a 255-byte name", true, true, false, true},
        {"failed write, no earlier output of a 255-byte name", true, false, false, true},
        {"write over an earlier output", false, true, false, false},
        {"write through a link", false, true, true, false},
        {"write over an earlier output of a 255-byte name", false, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string dir = row.onRamfs ? tmp + "/ramfs" : tmp;
        if (row.onRamfs && (mkdir(dir.c_str(), 0755) != 0 || mount("ramfs", dir.c_str(), "ramfs", 0, nullptr) != 0)) {
            std::printf("[ skipped  ] %s: the system refused the mount (%s)\n", row.what, std::strerror(errno));
            continue;
        }
        const std::string name = row.nameOf255Bytes ? longName : "out.wav";
        const std::string out = dir + "/" + name, link = dir + "/link.wav";
        for (const std::string& earlierName : {std::string("out.wav"), longName, std::string("link.wav")})
            std::remove((dir + "/" + earlierName).c_str());
        if (row.earlierOutput)
            std::ofstream(out) << earlier;
        if (row.throughLink) {
            ASSERT_EQ(symlink(out.c_str(), link.c_str()), 0);
        }
        std::set<std::string> expected;
        if (!row.onRamfs)
            expected.insert("in.wav");
        if (row.earlierOutput || !row.limit)
            expected.insert(name);
        if (row.throughLink)
            expected.insert("link.wav");

        const CommandResult r =
            RunRender("'" + in + "' '" + (row.throughLink ? link : out) + "'", row.limit ? limited : "");
        EXPECT_EQ(Files(dir), expected);
        if (row.throughLink) {
            struct stat st;
            ASSERT_EQ(lstat(link.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
        if (row.limit) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.stderrText.rfind("quarn render: error: ", 0), 0u) << r.stderrText;
            EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
            if (row.earlierOutput) {
                const std::string now = Slurp(out);
                EXPECT_TRUE(now == earlier) << "the earlier output now holds " << now.size() << " bytes";
            }
        } else {
            ASSERT_EQ(r.status, 0) << r.stderrText;
            SF_INFO info = {};
            SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(info.frames, 48000);
            sf_close(f);
            struct stat st;
            ASSERT_EQ(stat(out.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        }
        if (row.onRamfs) {
            umount2(dir.c_str(), MNT_DETACH);
            rmdir(dir.c_str());
        }
    }
}

// The same input and settings give the same bytes, also a second apart:
// nothing in the file tells when it was written. The second render waits
// for the clock's next second, the resolution of a time stamp.
TEST_F(RenderCommand, TheSameRenderGivesTheSameBytes)
{
    const std::string in = tmp + "/in.wav";
    WriteSineWav(in, 4800, {});
    const std::pair<const char*, std::string> rows[] = {
        {"a file", "'" + in + "' --set Band1Threshold=-20"},
        {"the demonstration signal", "\"\""},
    };
    for (const auto& [what, input] : rows) {
        SCOPED_TRACE(what);
        const std::string first = tmp + "/first.wav", second = tmp + "/second.wav";
        CommandResult r = RunRender(input + " '" + first + "'");
        ASSERT_EQ(r.status, 0) << r.stderrText;
        const std::time_t written = std::time(nullptr);
        while (std::time(nullptr) == written)
            usleep(10000);
        r = RunRender(input + " '" + second + "'");
        ASSERT_EQ(r.status, 0) << r.stderrText;
        EXPECT_GT(FramesIn(first), 0);
        EXPECT_TRUE(Slurp(first) == Slurp(second));
    }
}

// An output past the 4 GiB that a plain WAVE file can count is written as
// RF64 and reads back whole; one whose input announced that much but held
// less stays plain WAVE. The input is sparse 16-bit audio in 64 channels,
// every one bypassed, so that the output is the input as floats: a sample
// in every channel at the start and at the end. Skipped where the disk has
// no room for the output.
TEST_F(RenderCommand, AnOutputPastFourGiBIsWrittenAsRF64)
{
    const int channels = 64;
    const sf_count_t past = (sf_count_t{1} << 32) / (channels * 4) + 4800;
    struct Row {
        const char* what;
        sf_count_t held, announced;
        const char* container;
    };
    const Row rows[] = {
        {"past 4 GiB", past, past, "RF64"},
        {"announced past 4 GiB, 4800 frames held", 4800, past, "RIFF"},
    };
    const auto first = [](int c) { return static_cast<std::int16_t>(1000 + c); };
    const auto last = [](int c) { return static_cast<std::int16_t>(-2000 - c); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string in = tmp + "/in.wav", out = tmp + "/out.wav";
        struct statvfs disk;
        ASSERT_EQ(statvfs(tmp.c_str(), &disk), 0);
        const std::uint64_t needed = static_cast<std::uint64_t>(row.held) * channels * 4 + (1u << 30);
        if (static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < needed) {
            std::printf("[ skipped  ] %s: %llu bytes free, %llu needed\n", row.what,
                        static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize,
                        static_cast<unsigned long long>(needed));
            continue;
        }
        // 16-bit PCM WAVE, written by hand: its sizes fit 32 bits.
        const auto le = [](std::string* to, std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                to->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        const std::uint32_t dataBytes = static_cast<std::uint32_t>(row.announced * channels * 2);
        std::string header = "RIFF";
        le(&header, 36 + dataBytes, 4);
        header += "WAVEfmt ";
        le(&header, 16, 4);
        le(&header, 1, 2);
        le(&header, channels, 2);
        le(&header, 48000, 4);
        le(&header, 48000 * channels * 2, 4);
        le(&header, channels * 2, 2);
        le(&header, 16, 2);
        header += "data";
        le(&header, dataBytes, 4);
        std::string firstFrame, lastFrame;
        for (int c = 0; c < channels; ++c) {
            le(&firstFrame, static_cast<std::uint16_t>(first(c)), 2);
            le(&lastFrame, static_cast<std::uint16_t>(last(c)), 2);
        }
        {
            std::ofstream file(in, std::ios::binary);
            file << header << firstFrame;
            file.seekp(static_cast<std::streamoff>(header.size() + (row.held - 1) * channels * 2));
            file << lastFrame;
            ASSERT_TRUE(file.good());
        }

        const CommandResult r = RunRender("'" + in + "' '" + out + "' --set BypassOther=true --buffer 8192");
        ASSERT_EQ(r.status, 0) << r.stderrText;
        {
            std::ifstream file(out, std::ios::binary);
            char id[5] = {};
            file.read(id, 4);
            EXPECT_STREQ(id, row.container);
        }
        SF_INFO info = {};
        SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.channels, channels);
        EXPECT_EQ(info.frames, row.held);
        std::vector<float> chunk(static_cast<std::size_t>(channels) * 65536);
        sf_count_t read = 0, got = 0;
        std::vector<float> start, end;
        while ((got = sf_readf_float(f, chunk.data(), 65536)) > 0) {
            if (read == 0)
                start.assign(chunk.begin(), chunk.begin() + channels);
            end.assign(chunk.begin() + (got - 1) * channels, chunk.begin() + got * channels);
            read += got;
        }
        sf_close(f);
        std::remove(out.c_str());
        EXPECT_EQ(read, row.held) << "frames read back";
        ASSERT_EQ(start.size(), static_cast<std::size_t>(channels));
        ASSERT_EQ(end.size(), static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            EXPECT_EQ(start[static_cast<std::size_t>(c)], first(c) / 32768.0f) << "channel " << c;
            EXPECT_EQ(end[static_cast<std::size_t>(c)], last(c) / 32768.0f) << "channel " << c;
        }
    }
}

// An input that ends before the frames it announced: a header that claims
// twice what the file holds, a file cut in the middle, or one that another
// program cut while the render read it (a preloaded library finds the end
// there). The audio that came is rendered and kept, exit 0, and a warning
// says how much came.
TEST_F(RenderCommand, AShortInputIsRenderedWithAWarning)
{
    const int frames = 4 * 48000; // 1.5 MB
    struct Row {
        const char* what;
        enum { ClaimsTwice, CutInTheMiddle, CutWhileRead } how;
        std::size_t announced;
    };
    const Row rows[] = {
        {"a header that claims twice the frames", Row::ClaimsTwice, 2 * frames},
        {"a file cut in the middle", Row::CutInTheMiddle, frames},
        {"a file cut while it is read", Row::CutWhileRead, frames},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string in = tmp + "/in.wav", out = tmp + "/out.wav";
        WriteSineWav(in, frames, {});
        std::string bytes = Slurp(in);
        const std::size_t data = bytes.find("data");
        ASSERT_NE(data, std::string::npos);
        std::string prefix;
        if (row.how == Row::ClaimsTwice) {
            const std::uint32_t claimed = 2u * frames * 2 * 4;
            for (int i = 0; i < 4; ++i)
                bytes[data + 4 + static_cast<std::size_t>(i)] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
            WriteFile("in.wav", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        } else if (row.how == Row::CutInTheMiddle) {
            ASSERT_EQ(truncate(in.c_str(), static_cast<off_t>(data + 8 + frames / 2 * 8)), 0);
        } else {
            prefix = std::string("LD_PRELOAD='") + KORVA_FAIL_READ + "' KORVA_FAIL_READ_EOF=1 KORVA_FAIL_READ_AFTER=524288 "
                     "KORVA_FAIL_READ_PATH='" + in + "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                     "verify_asan_link_order=0\" ";
        }
        const CommandResult r = RunRender("'" + in + "' '" + out + "'", prefix);
        ASSERT_EQ(r.status, 0) << r.stderrText;
        std::size_t came = 0, announced = 0;
        ASSERT_EQ(std::sscanf(r.stderrText.c_str(), "quarn render: warning: the input ended after %zu of the %zu frames",
                              &came, &announced),
                  2)
            << r.stderrText;
        EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
        EXPECT_EQ(announced, row.announced);
        EXPECT_LT(came, announced);
        if (row.how != Row::CutWhileRead) {
            EXPECT_EQ(came, row.how == Row::ClaimsTwice ? std::size_t{frames} : std::size_t{frames / 2});
        }
        EXPECT_EQ(FramesIn(out), static_cast<sf_count_t>(came));
        EXPECT_NE(r.stdoutText.find("rendered "), std::string::npos) << r.stdoutText;
    }
}

// Memory that runs out in the middle of a render: each of the render's
// allocations of a size in turn fails, as on a machine whose memory is gone
// (a preloaded allocator fails it and every later one), with and without
// an earlier output: the large ones, and every one from the making of the
// output on, the removal of what the render made included. Or it alone
// fails, as where memory ran short for a moment: one of those from the
// effect's metering record (4152 bytes in stereo, which the effect asks the
// host for in its first buffer) up. Each ends in one line and exit 1, not
// an abort or a render that passed the input through; an earlier output
// stays as it was, and nothing of the render's own is left.
TEST_F(RenderCommand, MemoryThatRunsOutEndsTheRenderInOneLine)
{
    struct Row {
        const char* what;
        int channels, frames, buffer;
        std::size_t from;
        bool once;
        bool fromTheOutputsMaking;
    };
    const Row rows[] = {
        // Each buffer of 64 channels and 8192 frames takes 2 MB, far more
        // than anything else the render allocates.
        {"1 MB and more, 64 channels", 64, 20000, 8192, 1 << 20, false, false},
        {"one of the effect's metering record's size or more, stereo", 2, 4800, 1024, 4152, true, false},
        {"every allocation from the output's making on", 2, 4800, 1024, 1, false, true},
    };
    const std::string earlier = "an earlier render, kept whole";
    for (const Row& row : rows) {
        std::vector<float> x(static_cast<std::size_t>(row.frames) * static_cast<std::size_t>(row.channels));
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(0.25 * std::sin(0.01 * static_cast<double>(i)));
        const std::string in = tmp + "/in.wav", out = tmp + "/out.wav", failed = tmp + ".failed";
        WriteFloatWav(in, row.channels, x);
        for (bool earlierOutput : {true, false}) {
            int failures = 0;
            for (int skip = 0;; ++skip) {
                SCOPED_TRACE(std::string(row.what) + (earlierOutput ? ", an earlier output, " : ", a new output, ") +
                             std::to_string(skip) + " allocations before the failure");
                std::remove(out.c_str());
                std::remove(failed.c_str());
                if (earlierOutput)
                    WriteFile("out.wav", std::vector<uint8_t>(earlier.begin(), earlier.end()));
                const CommandResult r =
                    RunRender("'" + in + "' '" + out + "' --buffer " + std::to_string(row.buffer),
                              std::string(row.once ? "KORVA_FAIL_ALLOC_ONCE=1 " : "") +
                                  (row.fromTheOutputsMaking ? "KORVA_FAIL_ALLOC_AFTER_CREATE=1 " : "") +
                                  FailingAllocations(row.from, skip, false, failed));
                if (access(failed.c_str(), F_OK) != 0) {
                    // Every allocation went through.
                    EXPECT_EQ(r.status, 0) << r.stderrText;
                    EXPECT_EQ(FramesIn(out), row.frames);
                    break;
                }
                ++failures;
                EXPECT_EQ(r.status, 1) << r.stderrText;
                if (row.once) {
                    // Where the effect is set up, it says so.
                    EXPECT_EQ(r.stderrText.rfind("quarn render: error: ", 0), 0u) << r.stderrText;
                    EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
                } else {
                    EXPECT_EQ(r.stderrText, "quarn render: error: out of memory\n");
                }
                ExpectOnlyTheInputAndTheEarlierOutput(earlierOutput, earlier);
                ASSERT_LT(skip, 1000) << "the render never ran to its end";
            }
            EXPECT_GT(failures, 0) << "no allocation was large enough to fail";
        }
        std::remove(failed.c_str());
    }
}

// Memory that runs out while the render sets up the effect: from the
// plug-in library's loading on, every allocation in turn fails, and every
// one after it, as where memory is gone. The block is one the effect
// refuses as it starts, so that the render ends before it opens its output.
// Or memory runs short for one allocation, the C library's malloc among
// them, while the property description loads (every third position, from
// the start; the input is missing, so the render ends before it opens its
// output; not under the sanitizers, whose runtime keeps malloc). Each run ends in one line and exit 1, never an abort: the stand-in
// engine's own record of the plug-in's memory among them, whose failure
// must not cross the plug-in's code, and JsonCpp's, which it reports as an
// exception of its own or as a number it could not read. The earlier output
// stays.
TEST_F(RenderCommand, MemoryThatRunsOutWhileTheRenderSetsUpEndsItInOneLine)
{
    korva_test::BlockSettings refused;
    refused.numBands = 7;
    const std::vector<uint8_t> block = korva_test::WriteBlock(4, refused);
    const std::string in = tmp + "/in.wav", out = tmp + "/out.wav", failed = tmp + ".failed",
                      blockPath = tmp + ".block";
    std::ofstream(blockPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    WriteSineWav(in, 4800, {});
    const std::string earlier = "an earlier render, kept whole";
    WriteFile("out.wav", std::vector<uint8_t>(earlier.begin(), earlier.end()));
    struct Row {
        const char* what;
        std::string args;
        bool once; // malloc too, and only one allocation fails
        bool afterLoading;
        int step;
        std::string end; // the error once every allocation went through
    };
    const Row rows[] = {
        {"the effect's set-up", "--block '" + blockPath + "' '" + in + "' '" + out + "'", false, true, 1,
         "the effect refused its settings (a value out of range in the block?)"},
        {"the property description, one allocation short", "'" + tmp + "/missing.wav' '" + out + "'",
         true, false, 3,
         "cannot read audio file " + tmp + "/missing.wav: No such file or directory"},
    };
    for (const Row& row : rows) {
#ifdef __SANITIZE_ADDRESS__
        if (row.once) {
            std::printf("[ skipped  ] %s: AddressSanitizer keeps malloc for itself\n", row.what);
            continue;
        }
#endif
        for (int skip = 0;; skip += row.step) {
            SCOPED_TRACE(std::string(row.what) + ", " + std::to_string(skip) + " allocations before the failure");
            std::remove(failed.c_str());
            const CommandResult r = RunRender(row.args, (row.once ? "KORVA_FAIL_ALLOC_ONCE=1 " : "") +
                                                            FailingAllocations(1, skip, row.afterLoading, failed, row.once));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.stderrText.rfind("quarn render: error: ", 0), 0u) << r.stderrText;
            EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
            EXPECT_EQ(r.stderrText.find("not valid JSON"), std::string::npos) << r.stderrText;
            if (access(failed.c_str(), F_OK) != 0) {
                // Every allocation went through.
                EXPECT_EQ(r.stderrText, "quarn render: error: " + row.end + "\n");
                break;
            }
            ASSERT_LT(skip, 10000) << "the set-up never ran to its end";
        }
    }
    ExpectOnlyTheInputAndTheEarlierOutput(true, earlier);
    std::remove(failed.c_str());
    std::remove(blockPath.c_str());
}

// An input whose reading fails part-way (as on a failing disk), once part
// of the output is written: one line and exit 1, an earlier output as it
// was, and no output where there was none.
TEST_F(RenderCommand, AnInputLostPartWayLeavesTheEarlierOutputAsItWas)
{
    const std::string in = tmp + "/in.wav", out = tmp + "/out.wav";
    WriteSineWav(in, 4 * 48000, {}); // 1.5 MB, read 512 KB
    const std::string earlier = "an earlier render, kept whole";
    for (bool earlierOutput : {true, false}) {
        SCOPED_TRACE(earlierOutput ? "an earlier output" : "a new output");
        std::remove(out.c_str());
        if (earlierOutput)
            WriteFile("out.wav", std::vector<uint8_t>(earlier.begin(), earlier.end()));
        const CommandResult r =
            RunRender("'" + in + "' '" + out + "'", std::string("LD_PRELOAD='") + KORVA_FAIL_READ +
                                                        "' KORVA_FAIL_READ_AFTER=524288 KORVA_FAIL_READ_PATH='" + in +
                                                        "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                                                        "verify_asan_link_order=0\" ");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.stderrText.rfind("quarn render: error: error while reading " + in + ": ", 0), 0u)
            << r.stderrText;
        EXPECT_NE(r.stderrText.find("Input/output error"), std::string::npos) << r.stderrText;
        EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
        ExpectOnlyTheInputAndTheEarlierOutput(earlierOutput, earlier);
    }
}

// The output path names something other than a plain new or single file:
// the render writes where a plain write would and leaves what it found
// there as it was (a device stays a device, a link a link), and a partial
// file of its own never stays behind. A file replaced keeps all it carries
// (owner, group, mode, ACL, extended attributes, inode flags); a new one is
// made as a plain create makes it. Where no new file can replace the output
// with all that, or could not be removed again, the output is written in
// place, cut to its new length; where there is no room for a new file, the
// render fails instead. "-" and /dev/stdout are names like any other, and a
// report that cannot be written is a failure. Rows that need root's powers
// (a device, a mount, another user's files) are skipped without them, rows
// that set ACLs without setfacl, and rows that set inode flags where the
// file system has none; "as a user" runs the render as root stripped of
// every capability, or as the user the test runs as.
TEST_F(RenderCommand, TheOutputIsWrittenWhereAPlainWriteWouldPutIt)
{
    const std::string in = tmp + "/in.wav";
    std::vector<float> x(4800 * 2);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.25 * std::sin(0.01 * static_cast<double>(i)));
    WriteFloatWav(in, 2, x);
    const std::string input = Slurp(in);
    const bool root = geteuid() == 0;
    const std::string asUser = root ? "setpriv --bounding-set=-all --inh-caps=-all " : "";
    const uid_t other = 65534; // nobody
    const std::string earlier = "an earlier render";
    auto earlierAt = [&](const std::string& path, mode_t mode) {
        std::ofstream(path) << earlier;
        chmod(path.c_str(), mode);
    };
    // Longer than the new output: written in place, it must lose the tail.
    auto longEarlierAt = [&](const std::string& path, mode_t mode) {
        earlierAt(path, mode);
        return truncate(path.c_str(), 1 << 16) == 0;
    };
    auto kind = [](const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    };
    auto modeOf = [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };

    // The system's protections of sticky world-writable directories.
    const bool protectedSymlinks = std::atoi(Slurp("/proc/sys/fs/protected_symlinks").c_str()) >= 1;
    const bool protectedRegular = std::atoi(Slurp("/proc/sys/fs/protected_regular").c_str()) >= 1;
    // Root without capabilities, in the group of "other" besides its own.
    const std::string inGroup = "setpriv --groups " + std::to_string(other) + " --bounding-set=-all --inh-caps=-all ";
    CommandResult result;
    std::string aclBefore;
    // A file replaced whole is a new file; one written in place is not.
    ino_t inodeBefore = 0;
    auto remember = [&](const std::string& path) {
        struct stat st;
        inodeBefore = stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    auto expectReplaced = [&](const std::string& path) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_NE(st.st_ino, inodeBefore) << "written in place, not replaced whole";
    };

    struct Row {
        std::string what;
        bool needsRoot;
        std::string output;  // in the row's directory, the render's working directory
        std::string prefix;  // shell commands run before the render, in its shell
        int status;
        const char* reason;  // in the one error line, for a refusal
        // Makes the row's files in dir; false when the system refuses (skip).
        std::function<bool(const std::string& dir)> setUp;
        std::function<void(const std::string& dir)> check;
        std::function<void(const std::string& dir)> tearDown;
        std::string args = ""; // after the input and the output
    };
    // A new output in a directory with or without a default ACL (none:
    // empty), made under the umask given: the mode given, or the ACL and
    // mode of a file a plain create makes there under the same umask.
    auto newOutput = [&](const std::string& umask, const std::string& defaultAcl, mode_t mode) -> Row {
        const std::string what = "a new output under " + umask + (defaultAcl.empty() ? "" : " and a default ACL");
        return Row{what, false, "new/out.wav", umask + " && ", 0, nullptr,
                   [=](const std::string& d) {
                       return mkdir((d + "/new").c_str(), 0755) == 0 &&
                              (defaultAcl.empty() ||
                               (Shell("setfacl -m " + defaultAcl + " '" + d + "/new'") &&
                                Shell(umask + " && : >'" + d + "/new/plain.wav'")));
                   },
                   [=](const std::string& d) {
                       const std::string out = d + "/new/out.wav", plain = d + "/new/plain.wav";
                       EXPECT_EQ(FramesIn(out), 4800);
                       struct stat st;
                       ASSERT_EQ(stat(out.c_str(), &st), 0);
                       if (defaultAcl.empty()) {
                           EXPECT_EQ(st.st_mode & 07777, mode);
                       } else {
                           EXPECT_EQ(AclOf(out), AclOf(plain));
                           struct stat plainSt;
                           ASSERT_EQ(stat(plain.c_str(), &plainSt), 0);
                           EXPECT_EQ(st.st_mode & 07777, plainSt.st_mode & 07777);
                       }
                   },
                   nullptr};
    };
    // An earlier output of the owner, group and mode given, needing root to
    // set up: written by the render run with the prefix given, it keeps all
    // three, replaced whole or written in place.
    auto ownedFile = [&](const std::string& what, const std::string& prefix, uid_t uid, gid_t gid, mode_t mode,
                         bool replaced) -> Row {
        return Row{what, true, "out.wav", prefix, 0, nullptr,
                   [=, &remember, &earlierAt](const std::string& d) {
                       earlierAt(d + "/out.wav", mode);
                       remember(d + "/out.wav");
                       return chown((d + "/out.wav").c_str(), uid, gid) == 0;
                   },
                   [=, &inodeBefore](const std::string& d) {
                       EXPECT_EQ(FramesIn(d + "/out.wav"), 4800);
                       struct stat st;
                       ASSERT_EQ(stat((d + "/out.wav").c_str(), &st), 0);
                       EXPECT_EQ(st.st_uid, uid);
                       EXPECT_EQ(st.st_gid, gid);
                       EXPECT_EQ(st.st_mode & 07777, mode);
                       EXPECT_EQ(st.st_ino != inodeBefore, replaced)
                           << (replaced ? "written in place, not replaced whole" : "replaced, not written in place");
                   },
                   nullptr};
    };
    // An output in a directory that will not let a file be renamed over or
    // removed: no file of the render's own may stay there, so the output is
    // written in place, over an earlier one or new.
    auto inDirectoryKeepingItsEntries = [&](const std::string& what, int flag, bool earlierOutput) -> Row {
        return Row{what, false, "keep/out.wav", "", 0, nullptr,
                   [=, &earlierAt](const std::string& d) {
                       if (mkdir((d + "/keep").c_str(), 0755) != 0)
                           return false;
                       if (earlierOutput)
                           earlierAt(d + "/keep/out.wav", 0644);
                       return SetInodeFlags(d + "/keep", flag);
                   },
                   [](const std::string& d) { EXPECT_EQ(FramesIn(d + "/keep/out.wav"), 4800); },
                   [=](const std::string& d) { SetInodeFlags(d + "/keep", 0, flag); }};
    };
    // A library preloaded into the render refuses every change of inode
    // flags, as a system does for flags the process may not set.
    const std::string refusingFlags = std::string("LD_PRELOAD='") + KORVA_STALL_WRITE +
                                      "' KORVA_REFUSE_SETFLAGS=1 "
                                      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" ";
    // An earlier output where the system fails a call with the error given
    // (a preloaded library fails it): the render fails, the output kept.
    auto failingCall = [&](const std::string& what, const std::string& environment, const char* reason) -> Row {
        return Row{what, false, "out.wav",
                   std::string("LD_PRELOAD='") + KORVA_STALL_WRITE + "' " + environment +
                       " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" ",
                   1, reason,
                   [&](const std::string& d) {
                       earlierAt(d + "/out.wav", 0644);
                       return true;
                   },
                   [&](const std::string& d) { EXPECT_EQ(Slurp(d + "/out.wav"), earlier); }, nullptr};
    };
    korva_test::BlockSettings refusedSettings;
    refusedSettings.numBands = 7;
    const std::vector<uint8_t> refusedBlock = korva_test::WriteBlock(4, refusedSettings);
    int fifoReader = -1;
    const std::string longName = std::string(251, 'n') + ".wav";
    const Row rows[] = {
        {"a character device (a copy of the null device)", true, "nul", "", 0, nullptr,
         [](const std::string& d) { return mknod((d + "/nul").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         [&](const std::string& d) { EXPECT_EQ(kind(d + "/nul"), S_IFCHR); }, nullptr},
        {"a FIFO with a reader", false, "fifo", "", 1, "does not support pipe write",
         [&](const std::string& d) {
             fifoReader = mkfifo((d + "/fifo").c_str(), 0644) == 0 ? open((d + "/fifo").c_str(), O_RDONLY | O_NONBLOCK) : -1;
             return fifoReader >= 0;
         },
         [&](const std::string& d) {
             EXPECT_EQ(kind(d + "/fifo"), S_IFIFO);
             char byte;
             EXPECT_EQ(read(fifoReader, &byte, 1), 0) << "the reader got data";
         },
         [&](const std::string&) { close(fifoReader); }},
        {"a chain of links whose last one dangles", false, "out.wav", "", 0, nullptr,
         [](const std::string& d) {
             return mkdir((d + "/links").c_str(), 0755) == 0 && mkdir((d + "/real").c_str(), 0755) == 0 &&
                    symlink("links/dangling.wav", (d + "/out.wav").c_str()) == 0 &&
                    symlink("../real/target.wav", (d + "/links/dangling.wav").c_str()) == 0;
         },
         [&](const std::string& d) {
             EXPECT_EQ(kind(d + "/out.wav"), S_IFLNK);
             EXPECT_EQ(kind(d + "/links/dangling.wav"), S_IFLNK);
             EXPECT_EQ(FramesIn(d + "/real/target.wav"), 4800);
         },
         nullptr},
        {"a link loop", false, "l1", "", 1, "Too many levels of symbolic links",
         [](const std::string& d) {
             return symlink("l2", (d + "/l1").c_str()) == 0 && symlink("l1", (d + "/l2").c_str()) == 0;
         },
         [&](const std::string& d) {
             EXPECT_EQ(kind(d + "/l1"), S_IFLNK);
             EXPECT_EQ(kind(d + "/l2"), S_IFLNK);
         },
         nullptr},
        {"a writable file in a directory that is not", false, "locked/out.wav", asUser, 0, nullptr,
         [&](const std::string& d) {
             return mkdir((d + "/locked").c_str(), 0755) == 0 && longEarlierAt(d + "/locked/out.wav", 0666) &&
                    chmod((d + "/locked").c_str(), 0555) == 0;
         },
         [&](const std::string& d) { EXPECT_EQ(FramesIn(d + "/locked/out.wav"), 4800); },
         [](const std::string& d) { chmod((d + "/locked").c_str(), 0755); }},
        {"another user's 0666 file in a sticky world-writable directory", true, "shared/out.wav", asUser, 0, nullptr,
         [&](const std::string& d) {
             const std::string shared = d + "/shared", out = shared + "/out.wav";
             if (mkdir(shared.c_str(), 0777) != 0 || chmod(shared.c_str(), 01777) != 0)
                 return false;
             earlierAt(out, 0666);
             return chown(shared.c_str(), other, other) == 0 && chown(out.c_str(), other, other) == 0;
         },
         [&](const std::string& d) {
             EXPECT_EQ(FramesIn(d + "/shared/out.wav"), 4800);
             struct stat st;
             ASSERT_EQ(stat((d + "/shared/out.wav").c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, other);
         },
         nullptr},
        {"a read-only file, refused as a plain write refuses it", false, "out.wav", asUser, 1, "Permission denied",
         [&](const std::string& d) {
             earlierAt(d + "/out.wav", 0444);
             return true;
         },
         [&](const std::string& d) {
             EXPECT_EQ(Slurp(d + "/out.wav"), earlier);
             EXPECT_EQ(modeOf(d + "/out.wav"), 0444u);
         },
         nullptr},
        {"a bind-mounted file", true, "mounted.wav", "", 0, nullptr,
         [&](const std::string& d) {
             earlierAt(d + "/mounted.wav", 0644);
             return longEarlierAt(d + "/source.wav", 0644) &&
                    mount((d + "/source.wav").c_str(), (d + "/mounted.wav").c_str(), nullptr, MS_BIND, nullptr) == 0;
         },
         [&](const std::string& d) { EXPECT_EQ(FramesIn(d + "/source.wav"), 4800) << "the mounted file"; },
         [](const std::string& d) { umount2((d + "/mounted.wav").c_str(), MNT_DETACH); }},
        inDirectoryKeepingItsEntries("an earlier output in an append-only directory", FS_APPEND_FL, true),
        inDirectoryKeepingItsEntries("a new output in an append-only directory", FS_APPEND_FL, false),
        inDirectoryKeepingItsEntries("an earlier output in an immutable directory", FS_IMMUTABLE_FL, true),
        // A plain write would go through, but could lose the earlier output
        // on a full disk.
        {"no room for a file beside the output (no inode left): refused, the earlier output kept", true,
         "full/out.wav", "", 1, "No space left on device",
         [&](const std::string& d) {
             const std::string full = d + "/full";
             if (mkdir(full.c_str(), 0755) != 0 ||
                 mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m,nr_inodes=4") != 0)
                 return false;
             earlierAt(full + "/out.wav", 0644);
             int fd = 0;
             for (int i = 0; fd >= 0 && i < 16; ++i)
                 if ((fd = creat((full + "/filler" + std::to_string(i)).c_str(), 0644)) >= 0)
                     close(fd);
             const int error = fd < 0 ? errno : EEXIST;
             if (error == ENOSPC)
                 return true;
             umount2(full.c_str(), MNT_DETACH);
             errno = error;
             return false;
         },
         [&](const std::string& d) { EXPECT_TRUE(Slurp(d + "/full/out.wav") == earlier) << "the earlier output lost"; },
         [](const std::string& d) { umount2((d + "/full").c_str(), MNT_DETACH); }},
        {"a name of 255 bytes", false, longName, "", 0, nullptr, [](const std::string&) { return true; },
         [&](const std::string& d) { EXPECT_EQ(FramesIn(d + "/" + longName), 4800); }, nullptr},
        {"a 0640 file keeps its mode", false, "out.wav", "", 0, nullptr,
         [&](const std::string& d) {
             earlierAt(d + "/out.wav", 0640);
             remember(d + "/out.wav");
             return true;
         },
         [&](const std::string& d) {
             EXPECT_EQ(FramesIn(d + "/out.wav"), 4800);
             EXPECT_EQ(modeOf(d + "/out.wav"), 0640u);
             expectReplaced(d + "/out.wav");
         },
         nullptr},
        ownedFile("another user's 0664 file keeps its owner", "", other, other, 0664, true),
        {"a file with nodump and noatime keeps both", false, "out.wav", "", 0, nullptr,
         [&](const std::string& d) {
             earlierAt(d + "/out.wav", 0644);
             remember(d + "/out.wav");
             return SetInodeFlags(d + "/out.wav", FS_NODUMP_FL | FS_NOATIME_FL);
         },
         [&](const std::string& d) {
             EXPECT_EQ(FramesIn(d + "/out.wav"), 4800);
             EXPECT_EQ(InodeFlags(d + "/out.wav") & (FS_NODUMP_FL | FS_NOATIME_FL), FS_NODUMP_FL | FS_NOATIME_FL);
             expectReplaced(d + "/out.wav");
         },
         nullptr},
        {"a file with nodump, where the system refuses to set it on a new file, is written in place", false,
         "out.wav", refusingFlags, 0, nullptr,
         [&](const std::string& d) {
             earlierAt(d + "/out.wav", 0644);
             remember(d + "/out.wav");
             return SetInodeFlags(d + "/out.wav", FS_NODUMP_FL);
         },
         [&](const std::string& d) {
             EXPECT_EQ(FramesIn(d + "/out.wav"), 4800);
             EXPECT_EQ(InodeFlags(d + "/out.wav") & FS_NODUMP_FL, FS_NODUMP_FL);
             struct stat st;
             ASSERT_EQ(stat((d + "/out.wav").c_str(), &st), 0);
             EXPECT_EQ(st.st_ino, inodeBefore) << "replaced, not written in place";
         },
         nullptr},
        {"a file with a second name", false, "out.wav", "", 0, nullptr,
         [&](const std::string& d) {
             return longEarlierAt(d + "/out.wav", 0644) &&
                    link((d + "/out.wav").c_str(), (d + "/twin.wav").c_str()) == 0;
         },
         [&](const std::string& d) { EXPECT_EQ(FramesIn(d + "/twin.wav"), 4800) << "the second name"; }, nullptr},
        {"an ACL and an extended attribute are kept exactly", false, "out.wav", "", 0, nullptr,
         [&](const std::string& d) {
             const std::string out = d + "/out.wav";
             earlierAt(out, 0600);
             if (!Shell("setfacl -m u:65534:rw '" + out + "'") ||
                 setxattr(out.c_str(), "user.project", "album7", 6, 0) != 0)
                 return false;
             aclBefore = AclOf(out);
             remember(out);
             return true;
         },
         [&](const std::string& d) {
             const std::string out = d + "/out.wav";
             EXPECT_EQ(FramesIn(out), 4800);
             EXPECT_EQ(AclOf(out), aclBefore);
             char value[16] = {};
             EXPECT_EQ(getxattr(out.c_str(), "user.project", value, sizeof(value)), 6);
             EXPECT_STREQ(value, "album7");
             expectReplaced(out);
         },
         nullptr},
        {"a file without an ACL in a directory with a default ACL gets none", false, "out.wav", "", 0, nullptr,
         [&](const std::string& d) {
             earlierAt(d + "/out.wav", 0640);
             aclBefore = AclOf(d + "/out.wav");
             remember(d + "/out.wav");
             return Shell("setfacl -m d:u:65534:rw,d:m:rw '" + d + "'");
         },
         [&](const std::string& d) {
             EXPECT_EQ(FramesIn(d + "/out.wav"), 4800);
             EXPECT_EQ(AclOf(d + "/out.wav"), aclBefore);
             EXPECT_EQ(modeOf(d + "/out.wav"), 0640u);
             expectReplaced(d + "/out.wav");
         },
         nullptr},
        newOutput("umask 022", "", 0644),
        newOutput("umask 077", "", 0600),
        newOutput("umask 022", "d:u:65534:rw,d:m:rw", 0),
        newOutput("umask 077", "d:u:65534:rw,d:m:rw", 0),
        {"\"-\" with a second name, a file like any other", false, "-", "", 0, nullptr,
         [&](const std::string& d) {
             earlierAt(d + "/-", 0644);
             return link((d + "/-").c_str(), (d + "/twin.wav").c_str()) == 0;
         },
         [&](const std::string& d) {
             EXPECT_EQ(FramesIn(d + "/-"), 4800);
             EXPECT_EQ(FramesIn(d + "/twin.wav"), 4800) << "the second name";
             EXPECT_EQ(result.stdoutText.rfind("rendered ", 0), 0u) << result.stdoutText.substr(0, 64);
             EXPECT_EQ(result.stdoutText.find("RIFF"), std::string::npos) << "audio on standard output";
             EXPECT_NE(result.stdoutText.find("minimum gain"), std::string::npos) << "the report cut short";
         },
         nullptr},
        {"\"-\" in a directory the user may not write, refused as a plain write refuses it", false, "-",
         "cd locked && " + asUser, 1, "Permission denied",
         [&](const std::string& d) {
             return mkdir((d + "/locked").c_str(), 0755) == 0 && chmod((d + "/locked").c_str(), 0555) == 0;
         },
         [&](const std::string& d) {
             EXPECT_EQ(kind(d + "/locked/-"), 0u);
             EXPECT_EQ(result.stdoutText, "") << "audio on standard output";
         },
         [](const std::string& d) { chmod((d + "/locked").c_str(), 0755); }},
        // The report would go into the audio, or be lost: refused before
        // anything is written, by the file, whatever names lead to it.
        {"/dev/stdout on a file that has been removed, refused", false, "/dev/stdout",
         "sh -c 'exec >gone.wav && rm gone.wav && exec \"$0\" \"$@\"' ", 1, "is the file standard output writes to",
         [](const std::string&) { return true; }, [](const std::string&) {}, nullptr},
        {"/dev/stdout on a file with a second name, refused", false, "/dev/stdout",
         "sh -c 'exec >>out.wav && exec \"$0\" \"$@\"' ", 1, "is the file standard output writes to",
         [&](const std::string& d) {
             earlierAt(d + "/out.wav", 0644);
             return link((d + "/out.wav").c_str(), (d + "/twin.wav").c_str()) == 0;
         },
         [&](const std::string& d) { EXPECT_EQ(Slurp(d + "/twin.wav"), earlier); }, nullptr},
        // The name the system gives the open file holds another one now: a
        // file system mounted over its directory after it was opened, of the
        // same kind, where the file now at that name has the same inode
        // number (each file system numbers its own from 1). The output is
        // still the file opened, written in place.
        {"/dev/fd/3 on a file whose directory another file system now covers", true, "/dev/fd/3",
         "cd base && sh -c 'exec 3>>over/out.wav && mount -t tmpfs tmpfs over && : >over/filler && "
         "echo theirs >over/out.wav && exec \"$0\" \"$@\"' ",
         0, nullptr,
         [&](const std::string& d) {
             const std::string base = d + "/base", over = base + "/over";
             if (mkdir(base.c_str(), 0755) != 0 || mount("tmpfs", base.c_str(), "tmpfs", 0, nullptr) != 0)
                 return false;
             // The mount the render's shell makes, tried first.
             if (mkdir(over.c_str(), 0755) != 0 || mount("tmpfs", over.c_str(), "tmpfs", 0, nullptr) != 0 ||
                 umount2(over.c_str(), 0) != 0) {
                 const int error = errno;
                 umount2(base.c_str(), MNT_DETACH);
                 errno = error;
                 return false;
             }
             earlierAt(over + "/out.wav", 0644);
             return close(creat((over + "/filler").c_str(), 0644)) == 0;
         },
         [](const std::string& d) {
             const std::string over = d + "/base/over";
             struct stat opened, theirs;
             ASSERT_EQ(stat((over + "/out.wav").c_str(), &theirs), 0);
             EXPECT_TRUE(Slurp(over + "/out.wav") == "theirs\n") << "the file that now holds the name written over";
             umount2(over.c_str(), MNT_DETACH);
             ASSERT_EQ(stat((over + "/out.wav").c_str(), &opened), 0);
             EXPECT_EQ(opened.st_ino, theirs.st_ino) << "not the case this row is for";
             EXPECT_EQ(FramesIn(over + "/out.wav"), 4800) << "the audio not where it was opened";
         },
         [](const std::string& d) {
             umount2((d + "/base/over").c_str(), MNT_DETACH);
             umount2((d + "/base").c_str(), MNT_DETACH);
         }},
        {"the report on a full disk (/dev/full): the earlier output kept", false, "out.wav",
         "sh -c 'exec >/dev/full && exec \"$0\" \"$@\"' ", 1, "cannot write the report: No space left on device",
         [&](const std::string& d) {
             earlierAt(d + "/out.wav", 0644);
             return true;
         },
         [&](const std::string& d) { EXPECT_EQ(Slurp(d + "/out.wav"), earlier); }, nullptr},
        // Set up before the output is opened: written in place, the output
        // would already be cut.
        {"an effect that refuses its block, over a file with a second name", false, "out.wav", "", 1,
         "the effect refused its settings",
         [&](const std::string& d) {
             std::ofstream(d + "/refused.block", std::ios::binary)
                 .write(reinterpret_cast<const char*>(refusedBlock.data()),
                        static_cast<std::streamsize>(refusedBlock.size()));
             earlierAt(d + "/out.wav", 0644);
             return link((d + "/out.wav").c_str(), (d + "/twin.wav").c_str()) == 0;
         },
         [&](const std::string& d) { EXPECT_EQ(Slurp(d + "/out.wav"), earlier); }, nullptr, "--block refused.block"},
        // No room or a failing disk as the file beside the output is made, or
        // as its data reach the disk: a plain write could lose the output.
        failingCall("a quota exceeded as the file beside the output is made", "KORVA_FAIL_CREATE_ERRNO=" +
                    std::to_string(EDQUOT), "Disk quota exceeded"),
        failingCall("an I/O error as the file beside the output is made", "KORVA_FAIL_CREATE_ERRNO=" +
                    std::to_string(EIO), "Input/output error"),
        failingCall("an I/O error from fsync of the file beside the output", "KORVA_FAIL_FSYNC_ERRNO=" +
                    std::to_string(EIO), "Input/output error"),
        failingCall("an I/O error from close of the file beside the output", "KORVA_FAIL_CLOSE_ERRNO=" +
                    std::to_string(EIO), "Input/output error"),
        ownedFile("the user's file of another of its groups keeps that group", inGroup, 0, other, 0640, true),
        // Where the owner cannot be given back, the file is written in place,
        // which keeps the group too.
        ownedFile("another user's file of a group of the user's keeps owner and group", inGroup, other, other, 0664,
                  false),
        // Where the system protects links and files in sticky world-writable
        // directories, a plain write through another user's link, or to
        // another user's file, is refused there, even to root; without that
        // protection it goes through.
        {"a link another user planted in a sticky world-writable directory", true, "shared/out.wav", "",
         protectedSymlinks ? 1 : 0, protectedSymlinks ? "Permission denied" : nullptr,
         [&](const std::string& d) {
             const std::string shared = d + "/shared";
             earlierAt(d + "/victim.wav", 0644);
             return mkdir(shared.c_str(), 0777) == 0 && chmod(shared.c_str(), 01777) == 0 &&
                    symlink("../victim.wav", (shared + "/out.wav").c_str()) == 0 &&
                    lchown((shared + "/out.wav").c_str(), other, other) == 0;
         },
         [&](const std::string& d) {
             EXPECT_EQ(kind(d + "/shared/out.wav"), S_IFLNK);
             if (protectedSymlinks) {
                 EXPECT_EQ(Slurp(d + "/victim.wav"), earlier);
             } else {
                 EXPECT_EQ(FramesIn(d + "/victim.wav"), 4800);
             }
         },
         nullptr},
        {"another user's file in a sticky world-writable directory of root's", true, "shared/out.wav", "",
         protectedRegular ? 1 : 0, protectedRegular ? "Permission denied" : nullptr,
         [&](const std::string& d) {
             const std::string shared = d + "/shared";
             if (mkdir(shared.c_str(), 0777) != 0 || chmod(shared.c_str(), 01777) != 0)
                 return false;
             earlierAt(shared + "/out.wav", 0666);
             return chown((shared + "/out.wav").c_str(), other, other) == 0;
         },
         [&](const std::string& d) {
             if (protectedRegular) {
                 EXPECT_EQ(Slurp(d + "/shared/out.wav"), earlier);
             } else {
                 EXPECT_EQ(FramesIn(d + "/shared/out.wav"), 4800);
             }
             struct stat st;
             ASSERT_EQ(stat((d + "/shared/out.wav").c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, other);
         },
         nullptr},
    };
    int row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string dir = tmp + "/row" + std::to_string(row++);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        if (r.needsRoot && !root) {
            std::printf("[ skipped  ] %s: needs root\n", r.what.c_str());
            continue;
        }
        if (!r.setUp(dir)) {
            std::printf("[ skipped  ] %s: the system refused the set-up (%s)\n", r.what.c_str(), std::strerror(errno));
            continue;
        }
        // Every name anywhere below the row's directory.
        std::function<void(const std::string&, std::set<std::string>*)> below = [&](const std::string& sub,
                                                                                  std::set<std::string>* all) {
            for (const std::string& name : Files(dir + sub)) {
                all->insert(sub + "/" + name);
                if (kind(dir + sub + "/" + name) == S_IFDIR)
                    below(sub + "/" + name, all);
            }
        };
        auto everything = [&] {
            std::set<std::string> all;
            below("", &all);
            return all;
        };
        std::set<std::string> before = everything();
        if (r.output == "out.wav" && kind(dir + "/links") == S_IFDIR)
            before.insert("/real/target.wav"); // the one file a write through the dangling chain makes
        else if (r.status == 0 && r.output[0] != '/' && kind(dir + "/" + r.output) == 0)
            before.insert("/" + r.output); // a new output

        result = RunRender("'" + in + "' '" + r.output + "' " + r.args, "cd '" + dir + "' && " + r.prefix);
        EXPECT_EQ(result.status, r.status) << result.stderrText;
        if (r.reason) {
            EXPECT_EQ(result.stderrText.rfind("quarn render: error: ", 0), 0u) << result.stderrText;
            EXPECT_NE(result.stderrText.find(r.reason), std::string::npos) << result.stderrText;
            EXPECT_EQ(std::count(result.stderrText.begin(), result.stderrText.end(), '\n'), 1) << result.stderrText;
        }
        EXPECT_EQ(everything(), before) << "a file made or lost beside the output";
        r.check(dir);
        EXPECT_EQ(Slurp(in), input);
        if (r.tearDown)
            r.tearDown(dir);
    }
}

// Ctrl-C, Ctrl-\, a closed terminal, kill, a time limit or any other
// signal that ends the process while the output is being written: the
// render ends as the signal asks, leaves no file of its own and an earlier
// output as it was. A signal the caller ignores (nohup) stays ignored: the
// render then finishes. The signal comes from outside while a write of the
// output is held in the middle (a preloaded library holds it there until
// SIGCONT), or the moment the file beside the output has been made: no
// other user may open that file then, whatever the umask or the
// directory's default ACL would give a new file. A file put at the
// output's name meanwhile is not the render's to remove, also where memory
// runs out right after the render made its new output (held there, and
// every allocation failing from then on): the render then ends in exit 1.
TEST_F(RenderCommand, AnInterruptedWriteLeavesNothingOfItsOwn)
{
    const std::string in = tmp + "/in.wav", out = tmp + "/out.wav", ready = tmp + "/../" +
                                                                              tmp.substr(5) + ".held";
    const int frames = 4 * 48000;
    std::vector<float> x(static_cast<std::size_t>(frames) * 2); // 1.5 MB written
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.25 * std::sin(0.01 * static_cast<double>(i)));
    WriteFloatWav(in, 2, x);
    const std::string earlier = "an earlier render, kept whole";
    // SIGQUIT's and SIGXCPU's core dumps are not wanted beside the test.
    struct rlimit core;
    getrlimit(RLIMIT_CORE, &core);
    const struct rlimit noCore = {0, core.rlim_max};
    setrlimit(RLIMIT_CORE, &noCore);

    struct Row {
        int signal;
        bool earlierOutput;
        bool callerIgnores; // run under nohup
        // Held as the file beside the output is made, under umask 022, the
        // earlier output root's and 0600, in a directory others may search,
        // with or without a default ACL that lets "nobody" in: "nobody"
        // tries to open what the render made. Or another file renamed over
        // the output while the write is held.
        enum {
            MidWrite,
            AtCreation,
            AtCreationUnderADefaultAcl,
            OutputTakenMeanwhile,
            OutputTakenAsMemoryRunsOut
        } moment;
    };
    const std::string defaultAcl = "d:u:65534:rw,d:g::rw,d:m:rw,d:o::rw";
    const auto mid = Row::MidWrite;
    const Row rows[] = {
        {SIGINT, true, false, mid},   {SIGTERM, false, false, mid}, {SIGHUP, true, false, mid},
        {SIGQUIT, true, false, mid},  {SIGQUIT, false, false, mid}, {SIGUSR1, true, false, mid},
        {SIGUSR1, false, false, mid}, {SIGUSR2, true, false, mid},  {SIGALRM, true, false, mid},
        {SIGXCPU, false, false, mid}, {SIGPIPE, true, false, mid},  {SIGVTALRM, true, false, mid},
        {SIGPROF, false, false, mid}, {SIGRTMIN, true, false, mid}, {SIGHUP, true, true, mid},
        {SIGHUP, false, true, mid},   {SIGTERM, true, false, Row::AtCreation},
        {SIGTERM, true, false, Row::AtCreationUnderADefaultAcl},
        {SIGTERM, false, false, Row::OutputTakenMeanwhile},
        {0, false, false, Row::OutputTakenAsMemoryRunsOut}, // no signal
    };
    for (const Row& row : rows) {
        const bool heldAtCreation = row.moment == Row::AtCreation || row.moment == Row::AtCreationUnderADefaultAcl;
        const bool outputTaken =
            row.moment == Row::OutputTakenMeanwhile || row.moment == Row::OutputTakenAsMemoryRunsOut;
        SCOPED_TRACE(std::string(row.signal ? strsignal(row.signal) : "no signal") +
                     (row.earlierOutput ? ", an earlier output" : ", a new output") +
                     (row.callerIgnores ? ", under nohup" : "") +
                     (heldAtCreation ? ", held as the file beside it is made" : "") +
                     (row.moment == Row::AtCreationUnderADefaultAcl ? ", under a default ACL" : "") +
                     (outputTaken ? ", another file put in its place meanwhile" : "") +
                     (row.moment == Row::OutputTakenAsMemoryRunsOut ? ", as memory runs out" : ""));
        for (const std::string& name : Files(tmp))
            if (name != "in.wav")
                std::remove((tmp + "/" + name).c_str());
        std::remove(ready.c_str());
        if (row.earlierOutput)
            WriteFile("out.wav", std::vector<uint8_t>(earlier.begin(), earlier.end()));
        std::set<std::string> expected = {"in.wav"};
        const mode_t mask = umask(0);
        umask(mask);
        if (heldAtCreation) {
            if (geteuid() != 0) {
                std::printf("[ skipped  ] a row that acts as another user: needs root\n");
                continue;
            }
            ASSERT_EQ(chmod(out.c_str(), 0600), 0);
            ASSERT_EQ(chmod(tmp.c_str(), 0755), 0);
            if (row.moment == Row::AtCreationUnderADefaultAcl &&
                !Shell("setfacl -m " + defaultAcl + " '" + tmp + "'")) {
                std::printf("[ skipped  ] default ACL %s: setfacl refused it\n", defaultAcl.c_str());
                continue;
            }
            umask(022);
            // A plain create under the same conditions: "nobody" may open it.
            WriteFile("plain.wav", {});
            expected.insert("plain.wav");
        }

        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
                env.push_back(*e);
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The sanitizers' runtime wants to come first; the preloaded library
        // only passes writes on.
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0");
        if (row.moment == Row::OutputTakenAsMemoryRunsOut) {
            env.push_back(std::string("LD_PRELOAD=") + KORVA_STALL_WRITE + ":" + KORVA_FAIL_ALLOC);
            for (const char* e : {"KORVA_STALL_OPEN_CREATE=1", "KORVA_FAIL_ALLOC_FROM=1", "KORVA_FAIL_ALLOC_SKIP=0",
                                  "KORVA_FAIL_ALLOC_AFTER_CREATE=1"})
                env.push_back(e);
        } else {
            env.push_back(std::string("LD_PRELOAD=") + KORVA_STALL_WRITE);
            env.push_back(heldAtCreation ? "KORVA_STALL_CREATE=1" : "KORVA_STALL_WRITE_AFTER=524288");
        }
        env.push_back("KORVA_STALL_WRITE_READY=" + ready);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::string program = KORVA_QUARN_RENDER, nohup = "nohup";
        std::vector<char*> argv = {&program[0], const_cast<char*>(in.c_str()), const_cast<char*>(out.c_str()),
                                   nullptr};
        if (row.callerIgnores)
            argv.insert(argv.begin(), &nohup[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        umask(mask);

        // Waits until the write is held in the middle, or the render ends.
        int status = 0;
        bool ended = false;
        for (int waited = 0; access(ready.c_str(), F_OK) != 0 && !ended && waited < 120000; waited += 10) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            usleep(10000);
        }
        ASSERT_FALSE(ended) << "the render ended before its write was held, status " << status;
        ASSERT_EQ(access(ready.c_str(), F_OK), 0) << "the write was never held";
        if (heldAtCreation) {
            EXPECT_EQ(NobodyOpens(tmp + "/plain.wav", O_RDONLY), 1)
                << "\"nobody\" cannot open a plain new file there either";
            std::set<std::string> made = Files(tmp);
            for (const std::string& name : expected)
                made.erase(name);
            made.erase("out.wav");
            EXPECT_EQ(made.size(), 1u) << "the file beside the output";
            for (const std::string& name : made) {
                EXPECT_EQ(NobodyOpens(tmp + "/" + name, O_RDONLY), 0) << name << " opened for reading";
                EXPECT_EQ(NobodyOpens(tmp + "/" + name, O_RDWR), 0) << name << " opened for writing";
            }
        }
        const std::string theirs = "another program's file";
        if (outputTaken) {
            WriteFile("theirs.wav", std::vector<uint8_t>(theirs.begin(), theirs.end()));
            ASSERT_EQ(rename((tmp + "/theirs.wav").c_str(), out.c_str()), 0);
        }
        if (row.signal != 0)
            kill(pid, row.signal);
        // A render that survived the signal goes on; one that handles it is
        // ended by it before it sees SIGCONT, the lower number.
        kill(pid, SIGCONT);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::remove(ready.c_str());
        if (heldAtCreation) {
            chmod(tmp.c_str(), 0700);
            Shell("setfacl -k '" + tmp + "'");
        }

        if (row.callerIgnores) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            expected.insert("out.wav");
            EXPECT_EQ(FramesIn(out), frames);
        } else if (row.signal == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
            expected.insert("out.wav");
            EXPECT_EQ(Slurp(out), theirs);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << "status " << status;
            if (row.earlierOutput) {
                expected.insert("out.wav");
                EXPECT_EQ(Slurp(out), earlier);
            }
            if (outputTaken) {
                expected.insert("out.wav");
                EXPECT_EQ(Slurp(out), theirs);
            }
        }
        EXPECT_EQ(Files(tmp), expected);
    }
    setrlimit(RLIMIT_CORE, &core);
}

// One infinite sample in the left channel, wherever it falls in the engine's
// 64-sample block (inside one of the filter step's six-sample groups, at a
// group's end, or in the last four samples, which the filters run sample by
// sample): the right channel stays within 0.5 dB of the render without it in
// every 2048-frame window after the buffer that carried it, and so does the
// left channel itself from the next buffer on. Every band compresses the
// noise, so a shared gain that the bad sample moved would show.
TEST_F(RenderCommand, OneInfiniteSampleChangesOnlyItsOwnBuffer)
{
    const int frames = 2 * 48000, buffer = 512, windows = 5, window = 2048;
    std::mt19937 rng(20);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> clean(static_cast<std::size_t>(frames) * 2);
    for (float& v : clean)
        v = noise(rng);
    const auto render = [&](const std::vector<float>& x, std::vector<float>* y) {
        const std::string in = tmp + "/in.wav", out = tmp + "/out.wav";
        WriteFloatWav(in, 2, x);
        std::string args = "'" + in + "' '" + out + "' --buffer " + std::to_string(buffer);
        for (int b = 1; b <= 4; ++b)
            args += " --set Band" + std::to_string(b) + "Threshold=-30";
        const CommandResult r = RunRender(args);
        ASSERT_EQ(r.status, 0) << r.stderrText;
        SF_INFO info = {};
        SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(info.frames, frames);
        y->resize(x.size());
        sf_readf_float(f, y->data(), frames);
        sf_close(f);
    };
    std::vector<float> reference;
    ASSERT_NO_FATAL_FAILURE(render(clean, &reference));
    const auto level_db = [](const std::vector<float>& y, int channel, int from) {
        double e = 1e-30;
        for (int i = from; i < from + window; ++i)
            e += double(y[2 * std::size_t(i) + std::size_t(channel)]) * y[2 * std::size_t(i) + std::size_t(channel)];
        return 10.0 * std::log10(e / window);
    };

    const int block = 468; // frames 29952 to 30015, in the buffer from 29696
    for (const korva_test::BlockPosition& c : korva_test::block_positions()) {
        SCOPED_TRACE(c.where);
        const int bad = 64 * block + c.position;
        std::vector<float> x = clean;
        x[2 * std::size_t(bad)] = INFINITY;
        std::vector<float> y;
        ASSERT_NO_FATAL_FAILURE(render(x, &y));
        const int after = (bad / buffer + 1) * buffer;
        for (int w = 0; w < windows; ++w) {
            const int from = after + w * window;
            for (int channel : {1, 0})
                EXPECT_NEAR(level_db(y, channel, from), level_db(reference, channel, from), 0.5)
                    << "channel " << channel << ", window from frame " << from;
        }
    }
}

TEST_F(RenderCommand, DemoRendersWithoutAnyFile)
{
    // Without files the demonstration goes to quarn-demo.wav in the working
    // directory; an empty input name with an output name sends it there. A
    // file's default output drops its extension, but a leading dot is none,
    // and a name that would start with '-' (an option) is given as ./name.
    struct Row {
        std::string input; // a file made in the directory, or none
        std::string args;
        std::string output;
        std::string shown; // the output's name in the report
    };
    const Row rows[] = {
        {"", "", "quarn-demo.wav", "quarn-demo.wav"},
        {"", "\"\" named.wav", "named.wav", "named.wav"},
        {".hidden", ".hidden", ".hidden-quarn.wav", ".hidden-quarn.wav"},
        {"-", "-", "--quarn.wav", "./--quarn.wav"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        if (!row.input.empty())
            WriteSineWav(tmp + "/" + row.input, 4800, {});
        const CommandResult r = RunRender(row.args, "cd '" + tmp + "' && ");
        ASSERT_EQ(r.status, 0) << r.stderrText;
        EXPECT_NE(r.stdoutText.find(") to " + row.shown + "\n"), std::string::npos) << r.stdoutText;
        std::set<std::string> expected = {row.output};
        if (!row.input.empty())
            expected.insert(row.input);
        EXPECT_EQ(Files(tmp), expected);
        SF_INFO info = {};
        SNDFILE* f = sf_open((tmp + "/" + row.output).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 48000);
        EXPECT_EQ(info.frames, row.input.empty() ? static_cast<sf_count_t>(kDemoSeconds * 48000) : 4800);
        sf_close(f);
        for (const std::string& name : expected)
            std::remove((tmp + "/" + name).c_str());
    }
}

// Two seconds of noise at -6 dBFS through the lowest crossovers at high
// rates, every ratio 1: a crossover the effect takes gives a bounded output
// (the bands add up to an all-pass, so within a few dB of the input), and
// one it cannot split at that rate is refused in one line that says so, not
// pointing at a block that was never given.
TEST_F(RenderCommand, LowCrossoversAtHighRatesRenderBoundedOrAreRefusedByName)
{
    struct Row {
        int rate;
        const char* crossover;
        int status;
        const char* error; // the whole error output, for a refusal
    };
    const Row rows[] = {
        {768000, "5", 0, ""},
        {1000000, "5", 1,
         "quarn render: error: the effect refused its settings: crossover 1 at 5 Hz is too low for the sample "
         "rate of 1000000 Hz\n"},
        {2000000, "10", 1,
         "quarn render: error: the effect refused its settings: crossover 1 at 10 Hz is too low for the sample "
         "rate of 2000000 Hz\n"},
    };
    const std::string in = tmp + "/in.wav", out = tmp + "/out.wav";
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.rate) + " Hz, crossover " + row.crossover + " Hz");
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        std::vector<float> x(static_cast<std::size_t>(row.rate) * 2);
        for (float& v : x)
            v = d(rng);
        SF_INFO info = {};
        info.samplerate = row.rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_writef_float(f, x.data(), static_cast<sf_count_t>(x.size()));
        sf_close(f);
        const CommandResult r = RunRender("'" + in + "' '" + out + "' --set Crossover1=" + row.crossover +
                                          " --set Band1Ratio=1 --set Band2Ratio=1 --set Band3Ratio=1 --set Band4Ratio=1");
        EXPECT_EQ(r.status, row.status) << r.stderrText;
        if (row.status != 0) {
            EXPECT_EQ(r.stderrText, row.error);
            EXPECT_NE(access(out.c_str(), F_OK), 0) << "no output on a refusal";
            continue;
        }
        double inDb = 0.0, outDb = 0.0;
        const std::size_t at = r.stdoutText.find("peak level");
        ASSERT_NE(at, std::string::npos) << r.stdoutText;
        ASSERT_EQ(std::sscanf(r.stdoutText.c_str() + at, "peak level input %lf dBFS output %lf dBFS", &inDb, &outDb), 2)
            << r.stdoutText;
        EXPECT_NEAR(inDb, -6.0, 0.1);
        EXPECT_LT(outDb, inDb + 10.0) << "output peak, dBFS";
        std::remove(out.c_str());
    }
}

} // namespace
