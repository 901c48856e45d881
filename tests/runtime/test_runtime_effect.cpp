// The effect end to end, loaded from its shared library and driven only
// through the stand-in sound engine, as the real engine would drive it. Both
// variants run: the sound-engine library and the authoring one (each game
// parameter set twice).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuarnPluginIds.h"
#include "QuarnRuntimeParams.h"
#include "SoundEngineHost.h"
#include "block_writer.h"
#include "support/block_positions.h"

namespace {

// One library under test: the name used in test names and failure messages, the path to load, and
// whether it is the authoring build, in which the write-mode tests expect each game parameter to
// be set twice.
struct Variant {
    const char* name;
    const char* path;
    bool authoring;
};

// Google Test calls this to print the parameter, so a failing run shows the variant's name rather
// than a byte dump of the struct.
void PrintTo(const Variant& v, std::ostream* os)
{
    *os << v.name;
}

// Each TEST_P below runs once per entry, and the instantiation at the end of the file names each
// run after the entry's name field.
const Variant kVariants[] = {
    {"SoundEngine", KORVA_QUARN_LIBRARY, false},
    {"Authoring", KORVA_QUARN_AUTHORING_LIBRARY, true},
};

// Test signal: four partials, one per default band, loud enough to be
// compressed at a threshold of -20 dB.
std::vector<float> Signal(std::size_t frames, double phase, double gain = 1.0)
{
    // The sample rate is fixed at 48 kHz to match Start. Each partial has amplitude 0.2, so the
    // sum never exceeds 0.8·gain in magnitude; with gain 0.05 that is 0.04, about -28 dBFS.
    const double freqs[4] = {60.0, 400.0, 2500.0, 9000.0};
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double v = 0;
        for (double f : freqs)
            v += 0.2 * std::sin(6.283185307179586 * f * static_cast<double>(i) / 48000.0 + phase);
        x[i] = static_cast<float>(gain * v);
    }
    return x;
}

// Returns the largest squared sample over all channels in [from, from + count) in dB, which equals
// 20·log10 of the peak magnitude. The 1e-20 floor makes an all-zero range give -200 dB instead of
// log10(0). Every channel must hold at least from + count samples.
double PeakPowerDb(const std::vector<std::vector<float>>& chans, std::size_t from, std::size_t count)
{
    double peak = 1e-20;
    for (const auto& ch : chans)
        for (std::size_t i = from; i < from + count; ++i)
            peak = std::max(peak, static_cast<double>(ch[i]) * ch[i]);
    return 10.0 * std::log10(peak);
}

// Sum of squares from index from to the end. Tests pass a start past the first half so the
// compressor's attack does not blur the comparison.
double Energy(const std::vector<float>& x, std::size_t from = 0)
{
    double e = 0;
    for (std::size_t i = from; i < x.size(); ++i)
        e += static_cast<double>(x[i]) * x[i];
    return e;
}

// One voice of the stand-in engine with its own allocator and contexts.
class Voice {
public:
    // Members are built in declaration order, so alloc and global exist before fx, which takes
    // references to both; fx must stay declared last. bufferFrames caps the frames per call, so
    // ProcessPlanar splits longer signals, e.g. 1000 frames at 256 give buffers of 256, 256, 256
    // and 232.
    Voice(const AK::PluginRegistration& reg, AkUInt16 bufferFrames = 512)
        : global(bufferFrames), fx(reg, alloc, global)
    {
    }

    // An empty block is passed as nullptr with size 0, so the effect starts from its defaults.
    // Otherwise the serialized settings block is handed over as is.
    AKRESULT Start(AkChannelConfig config, const std::vector<uint8_t>& block = {})
    {
        AkAudioFormat format;
        format.uSampleRate = 48000;
        format.channelConfig = config;
        return fx.Init(format, block.empty() ? nullptr : block.data(), static_cast<AkUInt32>(block.size()));
    }

    // All four thresholds at -20 dB, ratio 4: the test signal is compressed.
    void Compress()
    {
        // Parameter IDs step by 10 per band: band 0 uses 10, 11 and 13, and band 3 uses 40, 41 and
        // 43. Each set is checked for AK_Success, so a refused ID fails the calling test without
        // stopping it.
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(fx.SetReal32(static_cast<AkPluginParamID>(10 + 10 * b), -20.0f), AK_Success);
            EXPECT_EQ(fx.SetReal32(static_cast<AkPluginParamID>(11 + 10 * b), 4.0f), AK_Success);
            EXPECT_EQ(fx.SetReal32(static_cast<AkPluginParamID>(13 + 10 * b), 1.0f), AK_Success);
        }
    }

    // The counting allocator the effect must draw all its memory from. Tests read its totals
    // (Allocs, Live, ForeignFrees) and make a chosen allocation fail with FailAt.
    standin::HostAllocator alloc;
    standin::HostGlobalContext global;
    standin::EffectInstance fx;
};

// Fixture shared by every parameterised test: each test loads its variant's library afresh and
// builds voices from that library's one registration record.
class EffectTest : public ::testing::TestWithParam<Variant> {
protected:
    // An ASSERT inside SetUp ends the test before its body runs, so every test body may
    // dereference reg.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(lib.Load(GetParam().path, &error)) << error;
        reg = lib.Find(AkPluginTypeEffect, kQuarnCompanyID, kQuarnPluginID);
        ASSERT_NE(reg, nullptr);
    }

    // Voices live on the heap, so one test can run several side by side from the same
    // registration, e.g. to compare a 5.1 voice with a four-channel one.
    std::unique_ptr<Voice> NewVoice(AkUInt16 bufferFrames = 512)
    {
        return std::unique_ptr<Voice>(new Voice(*reg, bufferFrames));
    }

    standin::PluginLibrary lib;
    // Points into the loaded library and is valid only while lib keeps it loaded.
    const AK::PluginRegistration* reg = nullptr;
};

TEST_P(EffectTest, RegistrationRecordHeadsTheLibrarysList)
{
    // The record must be the head of the library's list and the only entry in it.
    EXPECT_EQ(lib.Head(), reg);
    EXPECT_EQ(reg->pNext, nullptr);
    EXPECT_EQ(reg->m_eType, AkPluginTypeEffect);
    EXPECT_NE(reg->m_pCreateFunc, nullptr);
    EXPECT_NE(reg->m_pCreateParamFunc, nullptr);
    EXPECT_EQ(reg->m_pRegisterCallback, nullptr);
    EXPECT_EQ(reg->m_pRegisterCallbackCookie, nullptr);

    auto v = NewVoice();
    ASSERT_EQ(v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO)), AK_Success);
    AkPluginInfo info;
    // Both flags are first set to the opposite of the expected answer, so the checks below prove
    // that GetPluginInfo wrote them rather than left them alone.
    info.bCanRunOnObjectConfig = false;
    info.bCanChangeRate = true;
    ASSERT_EQ(v->fx.Effect()->GetPluginInfo(info), AK_Success);
    EXPECT_EQ(info.eType, AkPluginTypeEffect);
    EXPECT_EQ(info.uBuildVersion, 518145u);
    EXPECT_TRUE(info.bIsInPlace);
    EXPECT_TRUE(info.bCanRunOnObjectConfig);
    EXPECT_FALSE(info.bCanChangeRate || info.bReserved || info.bCanProcessObjects || info.bIsDeviceEffect ||
                 info.bUsesGainAttribute);
    EXPECT_FALSE(v->fx.Effect()->SupportMediaRelocation());
}

TEST_P(EffectTest, ExportsOnlyTheListTheRecordAndTheLinkMarker)
{
    // The toolchain's own nm, which reads the library's target in a cross build too.
    const std::string cmd = std::string("'" KORVA_NM "' -D --defined-only '") + GetParam().path + "' 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    // Each nm line ends with the symbol name after its last space. Trailing CR and LF are stripped
    // first so they do not become part of the name.
    while (std::fgets(line, sizeof(line), pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        const std::size_t space = s.find_last_of(' ');
        names.insert(space == std::string::npos ? s : s.substr(space + 1));
    }
    // A nonzero status means nm failed, which would otherwise show up only as a puzzling
    // symbol-set mismatch.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(names, (std::set<std::string>{"g_pAKPluginList", "KorvantheQuarnRegistration",
                                            "KorvantheQuarn_linkonceonly"}));
}

TEST_P(EffectTest, FiveOneBypassesCentreAndLfeAndProcessesTheRestLinked)
{
    const std::size_t frames = 4096;
    std::vector<std::vector<float>> in;
    // A phase of 0.3·c makes the six channels differ, so a channel processed in the wrong slot
    // cannot match.
    for (int c = 0; c < 6; ++c)
        in.push_back(Signal(frames, 0.3 * c));

    auto v = NewVoice();
    ASSERT_EQ(v->Start(AkChannelConfig(6, AK_SPEAKER_SETUP_5POINT1)), AK_Success);
    v->Compress();
    v->fx.SetBool(KORVA_QUARNPARAM_BYPASSCENTER, true);
    v->fx.SetBool(KORVA_QUARNPARAM_BYPASSLFE, true);
    std::vector<std::vector<float>> out = in;
    v->fx.ProcessPlanar(out);

    // Index 2 is the centre and index 5 the LFE in this 5.1 order. With both bypasses set they
    // must come back bit for bit.
    EXPECT_EQ(out[2], in[2]);
    EXPECT_EQ(out[5], in[5]);
    // The four others are exactly what a four-channel voice (no centre, no
    // LFE) makes of them: one engine, four linked channels.
    auto quad = NewVoice();
    // Four channels with a zero speaker mask, so there is neither a centre nor an LFE for the
    // bypass flags to act on.
    ASSERT_EQ(quad->Start(AkChannelConfig(4, 0)), AK_Success);
    quad->Compress();
    std::vector<std::vector<float>> four = {in[0], in[1], in[3], in[4]};
    quad->fx.ProcessPlanar(four);
    EXPECT_EQ(out[0], four[0]);
    EXPECT_EQ(out[1], four[1]);
    EXPECT_EQ(out[3], four[2]);
    EXPECT_EQ(out[4], four[3]);
    // Measured from frame 2048 on, after the attack. Less than half the input energy shows that
    // the four linked channels were really compressed.
    EXPECT_LT(Energy(out[0], 2048), 0.5 * Energy(in[0], 2048)); // compressed
}

TEST_P(EffectTest, BypassOtherFollowsTheChannelLayout)
{
    const std::size_t frames = 2048;
    struct Case {
        AkChannelConfig config;
        bool bypassCenter, bypassOther;
        bool expectTouched;
    };
    // Stereo has no centre, so bypass-other bypasses both channels while bypass-centre leaves them
    // processed. Mono behaves the same way, per the note below.
    const Case cases[] = {
        {AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO), false, true, false},
        {AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO), true, false, true},
        // Mono: the centre index 2 lies outside the one channel, which is an
        // "other" channel.
        {AkChannelConfig(1, AK_SPEAKER_SETUP_MONO), true, false, true},
        {AkChannelConfig(1, AK_SPEAKER_SETUP_MONO), false, true, false},
    };
    for (const Case& c : cases) {
        auto v = NewVoice();
        ASSERT_EQ(v->Start(c.config), AK_Success);
        v->Compress();
        v->fx.SetBool(KORVA_QUARNPARAM_BYPASSCENTER, c.bypassCenter);
        v->fx.SetBool(KORVA_QUARNPARAM_BYPASSOTHER, c.bypassOther);
        // Monitoring is switched on so that posted records show whether any processing happened at
        // all, not just whether samples changed.
        v->fx.SetBool(KORVA_QUARNPARAM_GUIVISIBLE, true);
        v->fx.Context().canPostMonitorData = true;
        std::vector<std::vector<float>> in(c.config.uNumChannels, Signal(frames, 0.0));
        std::vector<std::vector<float>> out = in;
        v->fx.ProcessPlanar(out);
        // Compares all channels at once, and expectTouched says whether any sample may differ.
        EXPECT_EQ(out != in, c.expectTouched) << c.config.uNumChannels << " channels";
        // Nothing processed, nothing metered or posted.
        EXPECT_EQ(v->fx.Context().postedMonitorData.empty(), !c.expectTouched);
    }
}

TEST_P(EffectTest, MonitoringIsPostedOnlyWhenVisibleAndTheHostTakesIt)
{
    for (bool canPost : {false, true}) {
        auto v = NewVoice(256);
        ASSERT_EQ(v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO)), AK_Success);
        v->fx.Context().canPostMonitorData = canPost;
        std::vector<std::vector<float>> out(2, Signal(1000, 0.0));
        // A 256-frame voice splits these 1000 frames into four buffers. Before the editor is
        // visible, nothing may be posted even if the host would take it.
        v->fx.ProcessPlanar(out); // not visible yet
        EXPECT_TRUE(v->fx.Context().postedMonitorData.empty());
        v->fx.SetBool(KORVA_QUARNPARAM_GUIVISIBLE, true);
        out.assign(2, Signal(1000, 0.0));
        v->fx.ProcessPlanar(out);
        const auto& posted = v->fx.Context().postedMonitorData;
        if (!canPost) {
            EXPECT_TRUE(posted.empty());
            continue;
        }
        // Buffers of 256, 256, 256 and 232 frames.
        ASSERT_EQ(posted.size(), 4u);
        // Record size is 56 bytes plus 2·2 bytes per channel and frame: 56 + 2·2·256 = 1080 for a
        // full buffer and 56 + 2·2·232 = 984 for the last.
        EXPECT_EQ(posted[0].size(), 56u + 2 * 2 * 256);
        EXPECT_EQ(posted[3].size(), 56u + 2 * 2 * 232);
        korva_quarn_monitoring_t mon;
        // The header is copied out with memcpy instead of casting the byte buffer, which avoids
        // alignment and aliasing problems.
        std::memcpy(&mon, posted[3].data(), sizeof(mon));
        EXPECT_EQ(mon.num_channels, 2);
        EXPECT_EQ(mon.sample_rate, 48000);
        EXPECT_EQ(mon.num_output_samples, 232);
        // The last buffer starts at frame 768 = 3·256, so its output level must match the peak of
        // those 232 processed frames.
        EXPECT_NEAR(mon.output_level, PeakPowerDb(out, 768, 232), 1e-3);
    }
}

// The game parameters a write mode set: (value, game object) per call.
std::vector<standin::RtpcCall> CallsFor(const standin::HostGlobalContext& g, const char* name)
{
    // Matching is by hashed name. The hash lower-cases before hashing (see the last test), so a
    // name given in any case finds the same calls.
    std::vector<standin::RtpcCall> calls;
    for (const standin::RtpcCall& c : g.rtpcCalls)
        if (c.id == standin::HashName(name))
            calls.push_back(c);
    return calls;
}

TEST_P(EffectTest, WriteSingleSendsTheOutputLevelAndSilenceAtTheEnd)
{
    const bool twice = GetParam().authoring;
    auto v = NewVoice(512);
    ASSERT_EQ(v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO)), AK_Success);
    v->fx.SetInt32(KORVA_QUARNPARAM_SIDECHAINMODE, static_cast<AkInt32>(QuarnSidechainMode::WriteSingle));
    v->fx.SetString(KORVA_QUARNPARAM_SIDECHAINOUTPUTNAME, "Quarn_Output_Level");
    // 1536 frames at 512 per buffer give three buffers, and the third is the last of the sound.
    std::vector<std::vector<float>> out(2, Signal(1536, 0.0));
    v->fx.ProcessPlanar(out);

    // Names are matched case-blind; every buffer must find the name intact.
    const std::vector<standin::RtpcCall> calls = CallsFor(v->global, "quarn_output_level");
    ASSERT_EQ(v->global.rtpcCalls.size(), calls.size()) << "only the named parameter is written";
    ASSERT_EQ(calls.size(), twice ? 6u : 3u);
    const std::size_t per = twice ? 2 : 1;
    for (std::size_t buffer = 0; buffer < 3; ++buffer) {
        // Buffers 0 and 1 expect the peak of the processed output over frames [0, 512) and [512,
        // 1024). Buffer 2, the last, expects the silence value -100.
        const float expected = buffer == 2 ? -100.0f : static_cast<float>(PeakPowerDb(out, buffer * 512, 512));
        for (std::size_t k = 0; k < per; ++k) {
            const standin::RtpcCall& c = calls[buffer * per + k];
            EXPECT_NEAR(c.value, expected, 1e-3) << "buffer " << buffer;
            // The first write of each buffer goes to AK_INVALID_GAME_OBJECT. The authoring build's
            // second write goes to the object one below it.
            EXPECT_EQ(c.gameObject, k == 0 ? AK_INVALID_GAME_OBJECT : AK_INVALID_GAME_OBJECT - 1);
            EXPECT_EQ(c.duration, 0);
            EXPECT_EQ(c.curve, AkCurveInterpolation_Linear);
            EXPECT_FALSE(c.bypassInterpolation);
        }
    }
    // Metering for the write mode posts nothing to the authoring tool.
    EXPECT_TRUE(v->fx.Context().postedMonitorData.empty());
}

TEST_P(EffectTest, WriteMultipleSendsAllFourBandsAndSilenceForUnusedOnes)
{
    const std::size_t per = GetParam().authoring ? 2 : 1;
    auto v = NewVoice(512);
    ASSERT_EQ(v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO)), AK_Success);
    v->fx.SetInt32(KORVA_QUARNPARAM_SIDECHAINMODE, static_cast<AkInt32>(QuarnSidechainMode::WriteMultiple));
    v->fx.SetString(KORVA_QUARNPARAM_SIDECHAINOUTPUTNAME, "Lvl");
    // Only two bands are active, so the names for bands 3 and 4 must still be written, with the
    // silence value.
    v->fx.SetInt32(KORVA_QUARNPARAM_NUMBANDS, 2);
    // The editor is open too, so the record behind each buffer's levels is
    // posted and the written values can be traced to their entries.
    v->fx.SetBool(KORVA_QUARNPARAM_GUIVISIBLE, true);
    v->fx.Context().canPostMonitorData = true;
    std::vector<std::vector<float>> out(2, Signal(1024, 0.0));
    v->fx.ProcessPlanar(out);

    // Two buffers × four band names × per writes each.
    EXPECT_EQ(v->global.rtpcCalls.size(), 2 * 4 * per);
    ASSERT_EQ(v->fx.Context().postedMonitorData.size(), 2u);
    korva_quarn_monitoring_t firstRecord;
    std::memcpy(&firstRecord, v->fx.Context().postedMonitorData[0].data(), sizeof(firstRecord));
    // The band names are the output name with the band number 1 to 4 appended.
    const char* names[4] = {"Lvl1", "Lvl2", "Lvl3", "Lvl4"};
    for (int band = 0; band < 4; ++band) {
        const std::vector<standin::RtpcCall> calls = CallsFor(v->global, names[band]);
        ASSERT_EQ(calls.size(), 2 * per) << names[band];
        const float first = calls[0].value;
        if (band < 2) {
            // The band's input level in dB (not its gain): loud partials,
            // well above silence.
            EXPECT_EQ(first, firstRecord.band_input_levels[band]) << names[band];
            EXPECT_GT(first, -30.0f) << names[band];
            EXPECT_LT(first, 6.0f) << names[band];
        } else {
            EXPECT_EQ(first, -100.0f) << names[band];
        }
        // calls[per] is the first write for buffer 1, the last buffer of this 1024-frame sound,
        // which must carry -100 for every band.
        EXPECT_EQ(calls[per].value, -100.0f) << "last buffer of the sound";
        if (per == 2) {
            EXPECT_EQ(calls[1].gameObject, AK_INVALID_GAME_OBJECT - 1);
        }
    }
}

// Whatever a sample holds and wherever it falls in the 64-sample block, every
// level the effect reports is finite: the game parameters of both write
// modes and the monitoring records posted beside them. A sample that is not
// finite gives no level; a finite one whose square overflows counts as the
// loudest level, 10·log10 of the largest float, and never more.
TEST_P(EffectTest, EveryLevelWrittenOrPostedIsFiniteWhereverABadSampleFalls)
{
    // 10·log10 of the largest float, about 385.3 dB: the ceiling any reported level may reach.
    const double loudest = 10.0 * std::log10(static_cast<double>(std::numeric_limits<float>::max()));
    const float inf = std::numeric_limits<float>::infinity();
    // The bad sample lands in the second 512-frame buffer, in its 64-sample block 3. For position
    // 0 that is index 512 + 192 = 704.
    const std::size_t frames = 512, badBlock = 3; // in the second buffer
    for (QuarnSidechainMode mode : {QuarnSidechainMode::WriteSingle, QuarnSidechainMode::WriteMultiple}) {
        for (const korva_test::BlockPosition& at : korva_test::block_positions()) {
            // Both infinities, a NaN, and ±3e38, which are finite but whose squares overflow a
            // float.
            for (float value : {inf, -inf, std::numeric_limits<float>::quiet_NaN(), 3e38f, -3e38f}) {
                SCOPED_TRACE(::testing::Message() << (mode == QuarnSidechainMode::WriteSingle ? "WriteSingle" : "WriteMultiple")
                                                  << ", " << value << " " << at.where);
                auto v = NewVoice(static_cast<AkUInt16>(frames));
                ASSERT_EQ(v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO)), AK_Success);
                v->Compress();
                v->fx.SetInt32(KORVA_QUARNPARAM_SIDECHAINMODE, static_cast<AkInt32>(mode));
                v->fx.SetString(KORVA_QUARNPARAM_SIDECHAINOUTPUTNAME, "Lvl");
                v->fx.SetBool(KORVA_QUARNPARAM_GUIVISIBLE, true);
                v->fx.Context().canPostMonitorData = true;
                std::vector<std::vector<float>> out = {Signal(3 * frames, 0.0), Signal(3 * frames, 0.5)};
                // Only channel 0 gets the bad sample; channel 1 stays normal.
                out[0][frames + 64 * badBlock + static_cast<std::size_t>(at.position)] = value;
                v->fx.ProcessPlanar(out);

                ASSERT_FALSE(v->global.rtpcCalls.empty());
                for (const standin::RtpcCall& c : v->global.rtpcCalls) {
                    EXPECT_TRUE(std::isfinite(c.value)) << "game parameter " << c.id << ": " << c.value;
                    EXPECT_LE(c.value, loudest + 1e-4) << "game parameter " << c.id;
                }
                const auto& posted = v->fx.Context().postedMonitorData;
                // Three buffers of 512, so three records, none of them skipped because of the bad
                // sample.
                ASSERT_EQ(posted.size(), 3u);
                for (std::size_t k = 0; k < posted.size(); ++k) {
                    korva_quarn_monitoring_t mon;
                    std::memcpy(&mon, posted[k].data(), sizeof(mon));
                    // Collects all eleven header floats: three levels plus four band gains and
                    // four band input levels.
                    std::vector<float> levels = {mon.input_level, mon.output_level, mon.output_sample_scale};
                    levels.insert(levels.end(), mon.band_gains, mon.band_gains + 4);
                    levels.insert(levels.end(), mon.band_input_levels, mon.band_input_levels + 4);
                    for (std::size_t i = 0; i < levels.size(); ++i)
                        EXPECT_TRUE(std::isfinite(levels[i])) << "record " << k << ", header float " << i << ": "
                                                              << levels[i];
                }
            }
        }
    }
}

TEST_P(EffectTest, EmptyLastBufferWritesNothing)
{
    auto v = NewVoice(512);
    ASSERT_EQ(v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO)), AK_Success);
    v->fx.SetInt32(KORVA_QUARNPARAM_SIDECHAINMODE, static_cast<AkInt32>(QuarnSidechainMode::WriteSingle));
    standin::AudioBuffer buffer(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO), 512);
    // A final buffer with no valid frames: even in WriteSingle mode, which writes silence at the
    // end of a sound, no game parameter may be set here.
    buffer.Get().uValidFrames = 0;
    buffer.Get().eState = AK_NoMoreData;
    v->fx.Execute(buffer.Get());
    EXPECT_TRUE(v->global.rtpcCalls.empty());
}

// Band gains of the last monitoring record.
std::vector<float> LastBandGains(Voice& v)
{
    const auto& posted = v.fx.Context().postedMonitorData;
    if (posted.empty())
        return {};
    korva_quarn_monitoring_t mon;
    std::memcpy(&mon, posted.back().data(), sizeof(mon));
    return std::vector<float>(mon.band_gains, mon.band_gains + 4);
}

TEST_P(EffectTest, ReadModesTakeTheirLevelsFromGameParameters)
{
    struct Case {
        QuarnSidechainMode mode;
        std::vector<std::pair<AkPluginParamID, float>> levels;
        std::vector<bool> compressed; // per band
    };
    // Level 0 is far above the -20 dB threshold. As the cases expect, 70 drives every band in
    // ReadSingle and none in ReadMultiple; 17, 27, 37 and 47 drive bands 0 to 3 one each, and only
    // in ReadMultiple.
    const Case cases[] = {
        // The quiet signal alone would not reach the threshold of -20 dB.
        {QuarnSidechainMode::Off, {}, {false, false, false, false}},
        {QuarnSidechainMode::ReadSingle, {{70, 0.0f}}, {true, true, true, true}},
        {QuarnSidechainMode::ReadSingle, {{17, 0.0f}}, {false, false, false, false}},
        {QuarnSidechainMode::ReadMultiple, {{17, 0.0f}, {47, 0.0f}}, {true, false, false, true}},
        {QuarnSidechainMode::ReadMultiple, {{27, 0.0f}, {37, 0.0f}, {70, 0.0f}}, {false, true, true, false}},
    };
    for (const Case& c : cases) {
        auto v = NewVoice(512);
        ASSERT_EQ(v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO)), AK_Success);
        v->Compress();
        v->fx.SetBool(KORVA_QUARNPARAM_GUIVISIBLE, true);
        v->fx.Context().canPostMonitorData = true;
        v->fx.SetInt32(KORVA_QUARNPARAM_SIDECHAINMODE, static_cast<AkInt32>(c.mode));
        for (const auto& level : c.levels)
            v->fx.SetReal32(level.first, level.second);
        // Gain 0.05 keeps each band below the threshold, so any compression must come from the
        // game-parameter levels.
        std::vector<std::vector<float>> out(2, Signal(4096, 0.0, 0.05));
        v->fx.ProcessPlanar(out);
        const std::vector<float> gains = LastBandGains(*v);
        ASSERT_EQ(gains.size(), 4u);
        for (int b = 0; b < 4; ++b) {
            // A compressed band must show a gain under -6 dB; an untouched one must stay within
            // 1e-3 of 0 dB.
            if (c.compressed[b])
                EXPECT_LT(gains[b], -6.0f) << "mode " << static_cast<int>(c.mode) << " band " << b;
            else
                EXPECT_NEAR(gains[b], 0.0f, 1e-3) << "mode " << static_cast<int>(c.mode) << " band " << b;
        }
    }
}

TEST_P(EffectTest, RefusedSettingsPassAudioUntouchedUntilValidAgain)
{
    auto v = NewVoice(512);
    ASSERT_EQ(v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO)), AK_Success);
    v->Compress();
    // Seven bands are refused, and the effect then passes audio through unchanged. Setting two
    // bands makes the settings valid again and compression resumes.
    v->fx.SetInt32(KORVA_QUARNPARAM_NUMBANDS, 7);
    const std::vector<std::vector<float>> in(2, Signal(2048, 0.0));
    std::vector<std::vector<float>> out = in;
    v->fx.ProcessPlanar(out);
    EXPECT_EQ(out, in);

    v->fx.SetInt32(KORVA_QUARNPARAM_NUMBANDS, 2);
    out = in;
    v->fx.ProcessPlanar(out);
    EXPECT_NE(out, in);
    EXPECT_LT(Energy(out[0], 1024), 0.5 * Energy(in[0], 1024));
}

TEST_P(EffectTest, SteadyStateExecuteAllocatesNothing)
{
    auto v = NewVoice(512);
    ASSERT_EQ(v->Start(AkChannelConfig(6, AK_SPEAKER_SETUP_5POINT1)), AK_Success);
    v->Compress();
    v->fx.SetBool(KORVA_QUARNPARAM_GUIVISIBLE, true);
    v->fx.Context().canPostMonitorData = true;
    v->fx.SetInt32(KORVA_QUARNPARAM_SIDECHAINMODE, static_cast<AkInt32>(QuarnSidechainMode::WriteMultiple));
    v->fx.SetString(KORVA_QUARNPARAM_SIDECHAINOUTPUTNAME, "Lvl");
    standin::AudioBuffer buffer(AkChannelConfig(6, AK_SPEAKER_SETUP_5POINT1), 512);
    auto run = [&](int buffers) {
        for (int i = 0; i < buffers; ++i) {
            for (AkUInt32 c = 0; c < 6; ++c) {
                const std::vector<float> x = Signal(512, 0.1 * i + c);
                std::copy(x.begin(), x.end(), buffer.Channel(c));
            }
            v->fx.Execute(buffer.Get());
        }
    };
    // Two warm-up buffers run before counting starts, so allocations made on the first calls are
    // not counted.
    run(2);
    const int before = v->alloc.Allocs();
    run(50);
    // A ratio change makes the effect re-derive its settings, and that must not allocate either.
    v->fx.SetReal32(KORVA_QUARNPARAM_BAND1RATIO, 3.0f); // a re-derivation, still no memory
    run(10);
    EXPECT_EQ(v->alloc.Allocs(), before);
}

TEST_P(EffectTest, MemoryComesFromTheHostAndGoesBackOnTerm)
{
    auto v = NewVoice(512);
    ASSERT_EQ(v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO)), AK_Success);
    v->fx.SetBool(KORVA_QUARNPARAM_GUIVISIBLE, true);
    v->fx.Context().canPostMonitorData = true;
    std::vector<std::vector<float>> out(2, Signal(1024, 0.0));
    v->fx.ProcessPlanar(out);
    // More than two allocations, none made outside the host allocator, and none smaller than 8
    // bytes.
    EXPECT_GT(v->alloc.Allocs(), 2);
    EXPECT_EQ(v->alloc.UntrackedAllocs(), 0);
    EXPECT_GE(v->alloc.SmallestRequest(), 8u);
    // After Term, every host allocation must be freed, and only through the host.
    v->fx.Term();
    EXPECT_EQ(v->alloc.Live(), 0u);
    EXPECT_EQ(v->alloc.ForeignFrees(), 0);
}

TEST_P(EffectTest, InitFailuresAreReportedWithoutLeaks)
{
    // Every allocation of the start-up failing in turn.
    for (int n = 1;; ++n) {
        auto v = NewVoice(512);
        v->alloc.FailAt(n);
        const AKRESULT r = v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO));
        v->fx.Term();
        EXPECT_EQ(v->alloc.Live(), 0u) << "failing allocation " << n;
        if (r == AK_Success)
            break;
        EXPECT_EQ(r, AK_InsufficientMemory) << "failing allocation " << n;
        // Caps the loop so a Start that keeps failing cannot run forever.
        ASSERT_LT(n, 200);
    }
    // An initial record the engine refuses.
    korva_test::BlockSettings s;
    s.numBands = 7;
    auto v = NewVoice(512);
    // A block declaring seven bands is refused with AK_Fail, just as setting seven bands at run
    // time is refused.
    EXPECT_EQ(v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO), korva_test::WriteBlock(4, s)), AK_Fail);
    // A truncated block.
    std::vector<uint8_t> cut = korva_test::WriteBlock(4, korva_test::BlockSettings());
    // Cutting the block to 100 bytes must be detected as a failure, not read past its end.
    cut.resize(100);
    EXPECT_EQ(v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO), cut), AK_Fail);
}

TEST_P(EffectTest, BlockSettingsReachTheEffect)
{
    korva_test::BlockSettings s;
    // bypassOther arrives only through the start-up block. On stereo every channel is an "other"
    // channel, so the output must equal the input.
    s.bypassOther = 1;
    auto v = NewVoice(512);
    ASSERT_EQ(v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO), korva_test::WriteBlock(4, s)), AK_Success);
    v->Compress();
    const std::vector<std::vector<float>> in(2, Signal(1024, 0.0));
    std::vector<std::vector<float>> out = in;
    v->fx.ProcessPlanar(out);
    EXPECT_EQ(out, in);
}

TEST_P(EffectTest, TimeSkipKeepsStateAndResetRestoresIt)
{
    auto a = NewVoice(512);
    auto b = NewVoice(512);
    for (Voice* v : {a.get(), b.get()}) {
        ASSERT_EQ(v->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO)), AK_Success);
        v->Compress();
    }
    std::vector<std::vector<float>> xa(2, Signal(2048, 0.0)), xb = xa;
    a->fx.ProcessPlanar(xa);
    b->fx.ProcessPlanar(xb);
    // Only voice b skips 4096 frames. Its next output must still equal a's, which shows the skip
    // left b's state unchanged.
    EXPECT_EQ(b->fx.TimeSkip(4096), AK_DataReady);
    xa.assign(2, Signal(2048, 1.0));
    xb = xa;
    a->fx.ProcessPlanar(xa);
    b->fx.ProcessPlanar(xb);
    EXPECT_EQ(xa, xb);

    // After Reset a voice sounds like a fresh one.
    auto fresh = NewVoice(512);
    ASSERT_EQ(fresh->Start(AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO)), AK_Success);
    fresh->Compress();
    // After Reset, voice a must produce the same output as a freshly started voice given the same
    // settings.
    EXPECT_EQ(a->fx.Reset(), AK_Success);
    xa.assign(2, Signal(2048, 2.0));
    std::vector<std::vector<float>> xf = xa;
    a->fx.ProcessPlanar(xa);
    fresh->fx.ProcessPlanar(xf);
    EXPECT_EQ(xa, xf);
}

// Each run is named after the variant, e.g.
// Variants/EffectTest.BlockSettingsReachTheEffect/Authoring.
INSTANTIATE_TEST_SUITE_P(Variants, EffectTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return info.param.name; });

// Two libraries side by side keep their own plug-in lists.
TEST(EffectLibraries, EachLibraryHasItsOwnList)
{
    standin::PluginLibrary a, b;
    std::string error;
    ASSERT_TRUE(a.Load(KORVA_QUARN_LIBRARY, &error)) << error;
    ASSERT_TRUE(b.Load(KORVA_QUARN_AUTHORING_LIBRARY, &error)) << error;
    // Both builds loaded in one process must keep separate lists, each with a single record.
    EXPECT_NE(a.Head(), b.Head());
    EXPECT_EQ(a.Head()->pNext, nullptr);
    EXPECT_EQ(b.Head()->pNext, nullptr);
    // Loading a missing path fails, and the error text it returns includes "cannot load".
    EXPECT_FALSE(a.Load("/nonexistent/libKorvantheQuarn.so", &error));
    EXPECT_NE(error.find("cannot load"), std::string::npos);
}

// The stand-in's game-parameter identifiers: 32-bit FNV-1 of the lower-cased name.
TEST(StandInHost, NamesHashCaseBlind)
{
    EXPECT_EQ(standin::HashName(""), 2166136261u);
    EXPECT_EQ(standin::HashName("a"), 0x050c5d7eu);
    EXPECT_EQ(standin::HashName("foobar"), 0x31f0b262u);
    // Mixed case hashes to the same value as lower case, which is why the write-mode tests can
    // look up names in any case.
    EXPECT_EQ(standin::HashName("FooBar"), 0x31f0b262u);
}

} // namespace
