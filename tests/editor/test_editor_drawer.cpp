// The spectrum drawer without OpenGL: the state it keeps from the model's
// messages, the monitoring time-out, the spectrum analysis and trace ring,
// the band-response coefficients it hands to its shader, and the grid image.
#include "EditorTestSupport.h"
#include "test_editor_drawer_model.h"

#include "Source/Editor/QuarnSkin.h"
#include "Source/Editor/QuarnSpectrumDrawer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
// Shared by the reference spectrum and the shader-response model below.
constexpr double kPi = 3.14159265358979323846;

// Each test gets a drawer already connected to a fresh model and reads or sets the drawer's
// internal state directly.
struct DrawerTest : ::testing::Test
{
    DrawerTest() { drawer.setParamManager(&model); }

    // Makes the drawer count as monitored, as after a "Monitoring" message.
    void startMonitoring() { drawer.mMonitoringCountdown = 5; }

    // Adds a trace now, however recently the last one was made.
    void addTrace()
    {
        // Backdating the last trace by a full second gets past the minimum interval between
        // traces, so advanceTraces always adds one.
        drawer.mLastTraceTime = juce::Time::getMillisecondCounter() - 1000;
        drawer.advanceTraces();
    }

    // Each trace mesh stores two vertices per bin: the even one is the top and the odd one the
    // bottom; a holds the frequency and b the amplitude.
    ShaderMesh::Vertex vertex(int trace, int j) const { return drawer.mTraceMeshes[trace]->mVertices[j]; }

    // Declared before the drawer, so the model is constructed first and destroyed last, outliving
    // the drawer that was given its address.
    DrawerTestModel model;
    QuarnSpectrumDrawer drawer;
};

// Collects every broadcast message in order of arrival.
struct MessageListener : juce::ActionListener
{
    juce::StringArray messages;
    void actionListenerCallback(const juce::String& message) override { messages.add(message); }
};

TEST_F(DrawerTest, BandStateFollowsSoloBypassAndWetMix)
{
    // Wet mix 50 scales each band gain by half (6 to 3, -4 to -2, 10 to 5). Bands not soloed while
    // another is fall to -100, a bypassed band shows 0, and only the first three of the four gains
    // and solo flags are used.
    model.numBands = 3;
    model.bandGains = { 6.0f, -4.0f, 10.0f, 7.0f };
    model.wetMix = 50.0f;
    model.crossovers = { 150.0f, 2500.0f, 9000.0f };

    struct Case
    {
        const char* message;
        std::array<bool, 4> solo;
        std::array<bool, 4> bypass;
        std::array<float, 3> gains;
    };
    const Case cases[] = {
        { "BandGain", {}, {}, { 3.0f, -2.0f, 5.0f } },
        { "BandSolo", { false, true, false, false }, {}, { -100.0f, -2.0f, -100.0f } },
        { "BandBypass", {}, { true, false, false, false }, { 0.0f, -2.0f, 5.0f } },
        // A soloed band that is also bypassed passes at 0 dB.
        { "BandSolo", { false, true, false, false }, { false, true, false, false }, { -100.0f, 0.0f, -100.0f } },
        // The solo of a band beyond the count does not count.
        { "NumBands", { false, false, false, true }, {}, { 3.0f, -2.0f, 5.0f } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        model.solo = c.solo;
        model.bypass = c.bypass;
        // Sentinel values placed past the band count must survive every message, and clearing
        // mDirty shows that each message sets it again.
        drawer.mBandGains[3] = 42.0f;
        drawer.mCrossoverFrequencies[2] = 42.0f;
        drawer.mDirty = false;
        drawer.actionListenerCallback(c.message);
        EXPECT_TRUE(drawer.mDirty.load());
        EXPECT_EQ(drawer.mNumBands.load(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(drawer.mBandGains[i].load(), c.gains[static_cast<size_t>(i)]) << "band " << i;
        EXPECT_EQ(drawer.mCrossoverFrequencies[0].load(), 150.0f);
        EXPECT_EQ(drawer.mCrossoverFrequencies[1].load(), 2500.0f);
        // Entries past the band count keep their values.
        EXPECT_EQ(drawer.mBandGains[3].load(), 42.0f);
        EXPECT_EQ(drawer.mCrossoverFrequencies[2].load(), 42.0f);
    }
}

TEST_F(DrawerTest, WetMixOutputGainAndOtherMessages)
{
    model.wetMix = 25.0f;
    model.outputGain = -3.0f;
    model.bandGains = { 8.0f, 8.0f, 8.0f, 8.0f };

    drawer.mDirty = false;
    // OutputGain stores only the output gain: the wet mix keeps its initial 0 and nothing is
    // marked for redraw.
    drawer.actionListenerCallback("OutputGain");
    EXPECT_EQ(drawer.mOutputGain.load(), -3.0f);
    EXPECT_EQ(drawer.mWetMix.load(), 0.0f);
    EXPECT_FALSE(drawer.mDirty.load());

    // The stored band gains use the new wet mix: 8 dB at 25 % gives 2 dB.
    drawer.actionListenerCallback("WetMix");
    EXPECT_EQ(drawer.mWetMix.load(), 25.0f);
    EXPECT_EQ(drawer.mBandGains[0].load(), 2.0f);
    EXPECT_TRUE(drawer.mDirty.load());

    drawer.mDirty = false;
    // A threshold change does not mark a redraw, while MonitoringOff does.
    drawer.actionListenerCallback("BandThreshold");
    EXPECT_FALSE(drawer.mDirty.load());
    drawer.actionListenerCallback("MonitoringOff");
    EXPECT_TRUE(drawer.mDirty.load());
}

TEST_F(DrawerTest, MonitoringCountsDownToOneMonitoringOff)
{
    // With the timer stopped, only the explicit timerCallback calls below count down.
    drawer.stopTimer();
    MessageListener listener;
    model.broadcaster.addActionListener(&listener);

    // Counting: 5, two ticks to 3, a restart to 5, four ticks to 1 (still monitoring, nothing
    // sent), then three more ticks. Exactly one MonitoringOff must arrive, even with the third
    // tick past zero.
    drawer.actionListenerCallback("Monitoring");
    EXPECT_EQ(drawer.getMonitoringCountdown(), 5);
    drawer.timerCallback();
    drawer.timerCallback();
    drawer.actionListenerCallback("Monitoring"); // restarts the count
    for (int tick = 0; tick < 4; ++tick)
        drawer.timerCallback();
    // The broadcaster delivers messages through the message loop, so the loop is pumped before the
    // listener is checked.
    editortest::pump(30);
    EXPECT_TRUE(listener.messages.isEmpty());
    EXPECT_TRUE(drawer.isMonitoring());

    for (int tick = 0; tick < 3; ++tick)
        drawer.timerCallback();
    editortest::pump(30);
    EXPECT_EQ(listener.messages, juce::StringArray("MonitoringOff"));
    EXPECT_FALSE(drawer.isMonitoring());
    model.broadcaster.removeActionListener(&listener);
}

TEST_F(DrawerTest, MonitoringRedrawsOnlyWhenTheLastRenderIsOlderThan45ms)
{
    drawer.mDirty = false;
    // A render just now means no redraw is requested, though the countdown still restarts to 5; a
    // render 100 ms old does request one.
    drawer.mLastRenderTime = juce::Time::getMillisecondCounter();
    drawer.actionListenerCallback("Monitoring");
    EXPECT_FALSE(drawer.mDirty.load());
    EXPECT_EQ(drawer.getMonitoringCountdown(), 5);

    drawer.mLastRenderTime = juce::Time::getMillisecondCounter() - 100;
    drawer.actionListenerCallback("Monitoring");
    EXPECT_TRUE(drawer.mDirty.load());
}

TEST_F(DrawerTest, DisplayValuesFollowMonitoring)
{
    model.sampleRate = 44100;
    model.monitorBandGains = { -1.0f, -2.0f, -3.0f, -4.0f };
    model.bandGains = { 5.0f, 5.0f, 5.0f, 5.0f };
    drawer.actionListenerCallback("BandGain");
    // Without monitoring the drawer shows 48000 Hz and the set band gain; the model's sampleRate
    // and monitored gains appear only while monitoring.
    EXPECT_EQ(drawer.getDisplaySampleRate(), 48000.0f);
    EXPECT_EQ(drawer.getDisplayBandGain(2), 5.0f);
    startMonitoring();
    EXPECT_EQ(drawer.getDisplaySampleRate(), 44100.0f);
    EXPECT_EQ(drawer.getDisplayBandGain(2), -3.0f);
}

// The spectrum a trace should show: the largest power per bin over the
// channels (each windowed over its newest 1024 samples, zero-padded to 4096,
// the output gain taken out), floored at 0.0001 and tilted by 3 dB per
// octave, straight from the DFT definition in double precision.
std::vector<double> referenceTrace(const std::vector<std::vector<float>>& histories, double rate, double gainDb)
{
    // Exact twiddle factors for every index modulo 4096, so each DFT term is a table lookup.
    std::vector<double> cosTable(4096), sinTable(4096);
    for (int k = 0; k < 4096; ++k)
    {
        cosTable[static_cast<size_t>(k)] = std::cos(2.0 * kPi * k / 4096.0);
        sinTable[static_cast<size_t>(k)] = std::sin(2.0 * kPi * k / 4096.0);
    }
    // The output gain in dB is converted to a linear factor and divided out of each sample.
    const double g = std::pow(10.0, gainDb / 20.0);
    // Every bin starts at the 0.0001 floor, which the max below keeps as a lower bound.
    std::vector<double> power(2048, 0.0001);
    for (const auto& history : histories)
    {
        std::vector<double> x(1024);
        // A Hann window over the newest 1024 of 4096 history samples (indices 3072 to 4095).
        for (int n = 0; n < 1024; ++n)
            x[static_cast<size_t>(n)] = 0.5 * (1.0 - std::cos(2.0 * kPi * n / 1024.0)) * history[static_cast<size_t>(3072 + n)] / g;
        for (int b = 0; b < 2048; ++b)
        {
            double re = 0.0, im = 0.0;
            for (int n = 0; n < 1024; ++n)
            {
                // Sample n sits at position 3072 + n of the 4096-point frame, with zeros elsewhere
                // as padding; the product is reduced modulo 4096 to pick the table entry.
                const auto k = static_cast<size_t>((b * (3072 + n)) % 4096);
                re += x[static_cast<size_t>(n)] * cosTable[k];
                im -= x[static_cast<size_t>(n)] * sinTable[k];
            }
            // At bin 0 every index is 0, so im is already zero and only re counts.
            const double p = b == 0 ? re * re : re * re + im * im;
            power[static_cast<size_t>(b)] = std::max(power[static_cast<size_t>(b)], p);
        }
    }
    std::vector<double> amplitude(2048);
    for (int b = 0; b < 2048; ++b)
    {
        // The frequency is floored at 10 Hz so bin 0 keeps a non-zero tilt; sqrt(f / 8000) rises 3
        // dB per octave and is 1 at 8 kHz.
        const double f = std::max(10.0, b * rate / 4096.0);
        amplitude[static_cast<size_t>(b)] = std::sqrt(f / 8000.0) * std::sqrt(power[static_cast<size_t>(b)] / 4096.0);
    }
    return amplitude;
}

TEST_F(DrawerTest, NewestTraceIsTheWindowedPaddedSpectrumOfEveryChannel)
{
    model.outputGain = 6.0f;
    model.wetMix = 50.0f;
    drawer.actionListenerCallback("OutputGain");
    drawer.actionListenerCallback("WetMix");
    model.histories = { DrawerTestModel::sine(1000.0, 0.5, 48000.0), DrawerTestModel::sine(5000.0, 0.25, 48000.0) };
    // Older samples must not reach the spectrum.
    for (size_t n = 0; n < 3072; ++n)
        model.histories[0][n] = 0.9f;
    startMonitoring();

    addTrace();
    ASSERT_EQ(drawer.mCurrentTrace, 39);
    // 3 dB is the 6 dB output gain scaled by the 50 % wet mix, the gain the drawer is expected to
    // take out.
    const std::vector<double> expected = referenceTrace(model.histories, 48000.0, 3.0);
    double peak = 0.0;
    int peakBin = 0;
    for (int b = 0; b < 2048; ++b)
    {
        const ShaderMesh::Vertex top = vertex(39, 2 * b);
        const ShaderMesh::Vertex bottom = vertex(39, 2 * b + 1);
        // Bin b's frequency is b * 48000 / 4096 = b * 11.71875 Hz, floored at 10; bottom vertices
        // sit at 0.0001.
        ASSERT_EQ(top.a, std::max(10.0f, static_cast<float>(b) * 11.71875f)) << b;
        ASSERT_EQ(bottom.a, top.a) << b;
        ASSERT_EQ(bottom.b, 0.0001f) << b;
        const double want = expected[static_cast<size_t>(b)];
        // 0.2 % relative plus a small absolute tolerance allows for the drawer working in float
        // against this double reference.
        ASSERT_NEAR(top.b, want, 2e-3 * want + 1e-6) << "bin " << b;
        if (top.b > peak)
        {
            peak = top.b;
            peakBin = b;
        }
    }
    // 5 kHz at a quarter of the level but tilted up by sqrt(5) wins.
    EXPECT_NEAR(peakBin, 5000.0 / 11.71875, 1.0);
}

TEST_F(DrawerTest, TraceRingStacksOlderTracesAboveNewerOnes)
{
    startMonitoring();
    // Without channels the newest trace shows the floor.
    addTrace();
    // With no channels every bin holds only the floor, tilted by its frequency.
    for (int b : { 0, 1, 100, 2047 })
    {
        const float f = std::max(10.0f, static_cast<float>(b) * 11.71875f);
        EXPECT_FLOAT_EQ(vertex(39, 2 * b).b, std::sqrt(f / 8000.0f) * std::sqrt(0.0001f / 4096.0f)) << b;
    }
    // The 39 older traces, still at 0.000001, collapse onto the newest one.
    for (int m = 0; m < 39; ++m)
        for (int b : { 0, 700, 2047 })
        {
            EXPECT_EQ(vertex(m, 2 * b).b, vertex(39, 2 * b).b);
            EXPECT_EQ(vertex(m, 2 * b + 1).b, vertex(39, 2 * b).b);
        }

    // A second trace, now with one 3 kHz channel, goes into slot 38.
    model.histories = { DrawerTestModel::sine(3000.0, 0.5, 48000.0) };
    addTrace();
    ASSERT_EQ(drawer.mCurrentTrace, 38);
    // Trace 39 now spans from the newest trace's top up to its own, or has no
    // height where the newest is higher.
    for (int b = 0; b < 2048; ++b)
    {
        const float newest = vertex(38, 2 * b).b;
        const float own = vertex(39, 2 * b).b;
        ASSERT_EQ(vertex(39, 2 * b + 1).b, newest) << b;
        ASSERT_EQ(own, std::max(newest, own)) << b;
    }
    // At the sine's bin the newest trace is higher, so trace 39 has zero height there; at bin 1 it
    // reaches at least the newest level.
    const int sineBin = static_cast<int>(3000.0 / 11.71875);
    EXPECT_EQ(vertex(39, 2 * sineBin).b, vertex(38, 2 * sineBin).b);
    EXPECT_GT(vertex(39, 2).b, vertex(38, 2).b * 0.999f);

    std::vector<int> order;
    // The current slot counts down and wraps: from 38 it reaches 0 after 38 more traces, then
    // jumps to 39 and continues with 38.
    for (int i = 0; i < 41; ++i)
    {
        order.push_back(drawer.mCurrentTrace);
        addTrace();
    }
    EXPECT_EQ(order.front(), 38);
    EXPECT_EQ(order[38], 0);
    EXPECT_EQ(order[39], 39);
    EXPECT_EQ(order[40], 38);
}

TEST_F(DrawerTest, TracesWaitAtLeast46msAndFollowTheSampleRate)
{
    startMonitoring();
    addTrace();
    // Too soon after the last one. The last counts from here, not from before
    // its spectrum was computed, which a loaded machine can stretch past 45 ms.
    drawer.mLastTraceTime = juce::Time::getMillisecondCounter();
    // A trace made just now blocks the next one, so the slot stays 39.
    drawer.advanceTraces();
    EXPECT_EQ(drawer.mCurrentTrace, 39);

    model.sampleRate = 44100;
    addTrace();
    // 0.000244140625 is 1 / 4096, so one bin spans 44100 / 4096 Hz; j / 2 maps both vertices of a
    // bin to the same frequency.
    const float binWidth = 44100.0f * 0.000244140625f;
    for (int j : { 0, 1, 100, 101, 4094, 4095 })
        EXPECT_EQ(vertex(38, j).a, std::max(10.0f, static_cast<float>(j / 2) * binWidth)) << j;
}

// What the band-response shader computes from its uniforms: the magnitude of
// the gain-weighted sum of the bands' three-biquad cascades at f.
double shaderCurve(const QuarnSpectrumDrawer& drawer, double f)
{
    const ShaderMesh& mesh = drawer.mBandResponseMesh;
    // Reads element i of a uniform's values, one element per band.
    auto lane = [&mesh](const juce::String& name, int i) { return static_cast<double>(mesh.findUniform(name)->values[i].load()); };
    const double rate = lane("sampleRate", 0);
    // z = e^(j*2*pi*f/rate). The polynomials are evaluated in z instead of 1/z; on the unit circle
    // with real coefficients that gives the complex conjugate of the sum, so its magnitude is
    // unchanged.
    const std::complex<double> z = std::polar(1.0, 2.0 * kPi * f / rate);
    std::complex<double> sum = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        std::complex<double> num = 1.0, den = 1.0;
        for (int k = 0; k < 3; ++k)
        {
            const juce::String stage = "biquad" + juce::String(k) + "_";
            num *= lane(stage + "b0", i) + z * (lane(stage + "b1", i) + z * lane(stage + "b2", i));
            den *= lane(stage + "a0", i) + z * (lane(stage + "a1", i) + z * lane(stage + "a2", i));
        }
        // bandGains holds linear factors, weighting each band's three-stage cascade before the
        // four bands are summed.
        sum += lane("bandGains", i) * num / den;
    }
    return std::abs(sum);
}

TEST_F(DrawerTest, BandResponseUniformsMatchTheLinkwitzRileyBands)
{
    struct Case
    {
        int numBands;
        std::array<float, 3> crossovers;
        std::array<float, 4> gains;
    };
    const Case cases[] = {
        { 4, { 200.0f, 1000.0f, 5000.0f }, { 0.0f, -6.0f, 6.0f, -12.0f } },
        { 3, { 100.0f, 3000.0f, 7000.0f }, { 3.0f, 0.0f, -3.0f, 0.0f } },
        { 2, { 500.0f, 3000.0f, 7000.0f }, { -6.0f, 6.0f, 0.0f, 0.0f } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.numBands);
        model.numBands = c.numBands;
        model.crossovers = c.crossovers;
        model.bandGains = c.gains;
        // NumBands makes the drawer read the whole case from the model before the uniforms are
        // rebuilt.
        drawer.actionListenerCallback("NumBands");
        drawer.setBandResponseUniforms();

        const ShaderUniform* crossovers = drawer.mBandResponseMesh.findUniform("bandCrossovers");
        ASSERT_EQ(crossovers->count.load(), 3);
        // Crossover slots not needed by the band count hold 40000 Hz.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(crossovers->values[i].load(), i < c.numBands - 1 ? c.crossovers[static_cast<size_t>(i)] : 40000.0f);

        // Missing stages are identities; bands past the count have no numerator.
        for (int i = 0; i < 4; ++i)
        {
            // Stage 2's a0 is always 1; bands past the count are silenced by a zero b0, and with
            // fewer than four bands stage 2 of each used band is expected to pass its input
            // unchanged (b0 = 1).
            const float b0 = drawer.mBandResponseMesh.findUniform("biquad2_b0")->values[i];
            const float a0 = drawer.mBandResponseMesh.findUniform("biquad2_a0")->values[i];
            EXPECT_EQ(a0, 1.0f);
            if (i >= c.numBands)
            {
                EXPECT_EQ(b0, 0.0f);
            }
            else if (c.numBands < 4)
            {
                EXPECT_EQ(b0, 1.0f);
            }
        }

        const std::array<double, 3> hz { c.crossovers[0], c.crossovers[1], c.crossovers[2] };
        const std::array<double, 4> db { c.gains[0], c.gains[1], c.gains[2], c.gains[3] };
        // About 31 frequencies spaced by a factor of 1.25 from 20 Hz up to 20 kHz, each within
        // 0.02 dB of the reference Linkwitz-Riley curve.
        for (double f = 20.0; f < 20000.0; f *= 1.25)
            EXPECT_NEAR(20.0 * std::log10(shaderCurve(drawer, f)), 20.0 * std::log10(DrawerTestModel::lr2Curve(c.numBands, hz, db, 48000.0, f)),
                        0.02)
                << f << " Hz";
    }
}

TEST_F(DrawerTest, BandResponseUsesTheMonitoredGainsAndRate)
{
    model.sampleRate = 96000;
    model.monitorBandGains = { -20.0f, 0.0f, 0.0f, 0.0f };
    drawer.actionListenerCallback("NumBands");
    startMonitoring();
    // The height uniform is taken from the image height passed to setImageSize.
    drawer.setImageSize(300, 123);
    drawer.setBandResponseUniforms();
    EXPECT_EQ(drawer.mBandResponseMesh.findUniform("sampleRate")->values[0].load(), 96000.0f);
    EXPECT_EQ(drawer.mBandResponseMesh.findUniform("height")->values[0].load(), 123.0f);
    // The monitored -20 dB becomes the linear factor 0.1.
    EXPECT_FLOAT_EQ(drawer.mBandResponseMesh.findUniform("bandGains")->values[0].load(), 0.1f);
    // 30000 Hz is still below the 48000 Hz Nyquist limit at 96 kHz.
    for (double f : { 20.0, 300.0, 30000.0 })
        EXPECT_NEAR(20.0 * std::log10(shaderCurve(drawer, f)),
                    20.0 * std::log10(DrawerTestModel::lr2Curve(4, { 200.0, 1000.0, 5000.0 }, { -20.0, 0.0, 0.0, 0.0 }, 96000.0, f)), 0.02)
            << f;
}

TEST_F(DrawerTest, BandColoursFollowHoverAndSelection)
{
    // After these calls band 2 is selected and band 1 hovered, so the expected states are idle,
    // hover, selected, idle; colour channels are stored scaled to the 0 to 1 range.
    drawer.setSelectedBand(2);
    drawer.setHoveredBand(2);
    drawer.setHoveredBand(1);
    const char* states[] = { "idle", "hover", "selected", "idle" };
    for (int i = 0; i < 4; ++i)
    {
        const juce::Colour colour = colourFromJson(activeSkin["band_colors"][i][states[i]]);
        const ShaderUniform* uniform = drawer.mBandResponseMesh.findUniform("band" + juce::String(i) + "Color");
        EXPECT_EQ(uniform->count.load(), 3);
        EXPECT_EQ(uniform->values[0].load(), colour.getRed() / 255.0f) << i;
        EXPECT_EQ(uniform->values[2].load(), colour.getBlue() / 255.0f) << i;
    }
    // Hovering the selected band switches it to its hover_selected colour.
    drawer.setHoveredBand(2);
    const juce::Colour both = colourFromJson(activeSkin["band_colors"][2]["hover_selected"]);
    EXPECT_EQ(drawer.mBandResponseMesh.findUniform("band2Color")->values[1].load(), both.getGreen() / 255.0f);
}

TEST_F(DrawerTest, MeshesAsBuilt)
{
    const auto& curve = drawer.mBandResponseMesh.mVertices;
    // The response strip pairs its vertices at one frequency, with b set to +1 and -1, running
    // from 10 Hz to 24000 Hz.
    ASSERT_EQ(curve.size(), 3150);
    EXPECT_EQ(curve[0].a, 10.0f);
    EXPECT_EQ(curve[1].a, 10.0f);
    EXPECT_NEAR(curve[3149].a, 24000.0f, 0.1f);
    EXPECT_EQ(curve[0].b, 1.0f);
    EXPECT_EQ(curve[1].b, -1.0f);
    EXPECT_EQ(drawer.mBandResponseMesh.mUniforms.size(), 26);
    EXPECT_EQ(drawer.mBandResponseMesh.mUniforms[25]->name, "biquad2_a2");
    ASSERT_EQ(drawer.mTraceMeshes.size(), 40);
    // Before the first trace, the last vertex holds a bin index (2047) as a and 0.000001 as b.
    EXPECT_EQ(drawer.mTraceMeshes[0]->mVertices[4095].a, 2047.0f);
    EXPECT_EQ(drawer.mTraceMeshes[0]->mVertices[4095].b, 0.000001f);
    const ShaderTexture* grid = drawer.mGridMesh.findTexture("spectrum_grid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->image.getWidth(), 32);
    EXPECT_EQ(drawer.mGridMesh.findUniform("uvScale")->values[1].load(), 1.0f);
    // -1 means no band is hovered; band 0 starts selected.
    EXPECT_EQ(drawer.getHoveredBand(), -1);
    EXPECT_EQ(drawer.getSelectedBand(), 0);
}

TEST_F(DrawerTest, GridImageLinesAndLabels)
{
    juce::Image image(juce::Image::ARGB, 1024, 1024, true);
    // Only the top-left 544 by 200 of the larger image is drawn into, and only that part is saved.
    drawer.drawGridImage(image, 544, 200);
    editortest::writeSnapshot(image.getClippedImage({ 0, 0, 544, 200 }), "drawer_grid");

    // Grid lines are one pixel wide in white scaled to brightness 0.1, drawn over opaque black.
    const juce::Colour line = juce::Colours::white.withMultipliedBrightness(0.1f);
    const int xs[] = { 24, 48, 71, 101, 153, 203, 263, 358, 444 };
    for (int x : xs)
    {
        EXPECT_EQ(image.getPixelAt(x, 100).getARGB(), line.getARGB()) << x;
        EXPECT_EQ(image.getPixelAt(x + 1, 100).getARGB(), 0xff000000u) << x;
    }
    // Level lines every 10 dB, +20 dB at 15 and 0 dB at 65.
    for (int y : { 15, 40, 65, 90, 115, 140, 165, 190 })
    {
        // Level lines are 25 px apart per 10 dB: +20 dB at 15, 0 dB at 65, and -50 dB at 65 + 5 *
        // 25 = 190.
        EXPECT_EQ(image.getPixelAt(300, y).getARGB(), line.getARGB()) << y;
        EXPECT_EQ(image.getPixelAt(300, y + 1).getARGB(), 0xff000000u) << y;
    }

    // The brightest pixel in the half-open rectangle x0 to x1 by y0 to y1, used to find label
    // text.
    auto brightest = [&image](int x0, int x1, int y0, int y1) {
        float most = 0.0f;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                most = std::max(most, image.getPixelAt(x, y).getBrightness());
        return most;
    };
    // "1k" begins at x = 207, right of its line at 203.
    EXPECT_GT(brightest(207, 222, 2, 18), 0.3f);
    // The gap between the 1k line and its label stays dark.
    EXPECT_LT(brightest(204, 207, 2, 18), 0.2f);
    // "-50" sits right-aligned at 542 just above its line at 190.
    EXPECT_GT(brightest(515, 543, 172, 189), 0.3f);
    EXPECT_LT(brightest(300, 515, 172, 189), 0.2f);
}
} // namespace
