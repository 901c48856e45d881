// A short soak of the effect through the stand-in sound engine: voices at
// random sample rates and channel counts, buffers of random length (0 to 4096
// frames), and a parameter change before most buffers, some of them values
// the engine refuses, reverted a buffer later. Deterministic (fixed seed).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "QuarnPluginIds.h"
#include "QuarnRuntimeParams.h"
#include "SoundEngineHost.h"

namespace {

struct Change {
    AkPluginParamID id;
    float low, high; // a value drawn from [low, high] is accepted
    float refused;   // and this one is refused by the engine
};

// Real-valued parameters with the range the authoring tool offers and a value
// outside what the engine takes.
const Change kChanges[] = {
    {KORVA_QUARNPARAM_INPUTGAIN, -100.0f, 24.0f, 800.0f},
    {KORVA_QUARNPARAM_OUTPUTGAIN, -100.0f, 24.0f, -760.0f},
    {KORVA_QUARNPARAM_WETMIX, 50.0f, 100.0f, 100.5f}, // gains below act at least by half
    {KORVA_QUARNPARAM_CROSSOVER1, 5.0f, 20000.0f, 4.0f},
    {KORVA_QUARNPARAM_CROSSOVER2, 5.0f, 20000.0f, NAN},
    {KORVA_QUARNPARAM_CROSSOVER3, 5.0f, 20000.0f, 20001.0f},
    {10, -80.0f, 24.0f, -3e38f},  // band 1 threshold
    {21, 1.0f, 20.0f, 0.5f},      // band 2 ratio
    {32, -24.0f, 24.0f, 3e38f},   // band 3 gain
    {43, 1.0f, 999.9f, 3e38f},    // band 4 attack
    {14, 1.0f, 999.9f, 0.0f},     // band 1 release
};

AkChannelConfig Config(unsigned n)
{
    const AkUInt32 L = AK_SPEAKER_FRONT_LEFT, R = AK_SPEAKER_FRONT_RIGHT, C = AK_SPEAKER_FRONT_CENTER,
                   LFE = AK_SPEAKER_LOW_FREQUENCY, BL = AK_SPEAKER_BACK_LEFT, BR = AK_SPEAKER_BACK_RIGHT,
                   SL = AK_SPEAKER_SIDE_LEFT, SR = AK_SPEAKER_SIDE_RIGHT;
    const AkUInt32 masks[9] = {0, C, L | R, L | R | C, L | R | BL | BR, L | R | C | BL | BR,
                               L | R | C | LFE | SL | SR, L | R | C | LFE | BL | BR | SL, L | R | C | LFE | BL | BR | SL | SR};
    return AkChannelConfig(n, masks[n]);
}

TEST(RuntimeSoak, RandomBuffersRatesChannelsAndChanges)
{
    standin::PluginLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.Load(KORVA_QUARN_LIBRARY, &error)) << error;
    const AK::PluginRegistration* reg = lib.Find(AkPluginTypeEffect, kQuarnCompanyID, kQuarnPluginID);
    ASSERT_NE(reg, nullptr);

    std::mt19937 rng(20261214);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };

    int refusedBuffers = 0, processedBuffers = 0, quietBuffers = 0;
    for (int voice = 0; voice < 40; ++voice) {
        SCOPED_TRACE("voice " + std::to_string(voice));
        standin::HostAllocator alloc;
        standin::HostGlobalContext global(4096);
        standin::EffectInstance fx(*reg, alloc, global);
        const unsigned channels = static_cast<unsigned>(pick(1, 8));
        AkAudioFormat format;
        format.uSampleRate = static_cast<AkUInt32>(pick(8000, 192000));
        format.channelConfig = Config(channels);
        ASSERT_EQ(fx.InitParams(nullptr, 0), AK_Success);
        const bool metering = voice % 2 == 0;
        ASSERT_EQ(fx.SetBool(KORVA_QUARNPARAM_GUIVISIBLE, metering), AK_Success);
        fx.Context().canPostMonitorData = metering;
        fx.Context().onMonitorData = [](const void*, AkUInt32) {};
        ASSERT_EQ(fx.InitEffect(format), AK_Success);

        standin::AudioBuffer buffer(format.channelConfig, 4096);
        std::vector<float> in;
        int largest = 0;
        const Change* pending = nullptr; // a refused value to revert
        float revertTo = 0.0f;
        for (int b = 0; b < 50; ++b) {
            bool changed = true;
            bool refused = false;
            if (pending) {
                ASSERT_EQ(fx.SetReal32(pending->id, revertTo), AK_Success);
                pending = nullptr;
            } else if (pick(0, 4) == 0) {
                changed = false;
            } else {
                const Change& c = kChanges[pick(0, int(sizeof(kChanges) / sizeof(kChanges[0])) - 1)];
                const float value = uniform(c.low, c.high);
                ASSERT_EQ(fx.SetReal32(c.id, value), AK_Success);
                if (pick(0, 3) == 0) {
                    ASSERT_EQ(fx.SetReal32(c.id, c.refused), AK_Success);
                    pending = &c;
                    revertTo = value;
                    refused = true;
                }
            }

            const int frames = pick(0, 4096);
            AkAudioBuffer& io = buffer.Get();
            io.uValidFrames = static_cast<AkUInt16>(frames);
            io.eState = AK_DataReady;
            in.assign(static_cast<std::size_t>(channels) * 4096, 0.0f);
            for (unsigned ch = 0; ch < channels; ++ch) {
                const float amp = uniform(0.0f, 1.0f);
                for (int i = 0; i < frames; ++i)
                    in[ch * 4096 + static_cast<std::size_t>(i)] = amp * uniform(-1.0f, 1.0f);
            }
            std::memcpy(io.pData, in.data(), in.size() * sizeof(float));

            const int allocsBefore = alloc.Allocs();
            fx.Execute(io);
            // Nothing changed and no longer buffer than before: the engine
            // only compares, it allocates nothing.
            if (!changed && frames <= largest) {
                EXPECT_EQ(alloc.Allocs(), allocsBefore) << "buffer " << b;
                ++quietBuffers;
            }
            if (frames > largest && !refused)
                largest = frames;

            const float* out = static_cast<const float*>(io.pData);
            if (refused || frames == 0) {
                // The engine refused the record: the effect returns before
                // any work and the buffer passes exactly as it came.
                ASSERT_EQ(std::memcmp(out, in.data(), in.size() * sizeof(float)), 0) << "buffer " << b;
                refusedBuffers += refused;
            } else {
                ++processedBuffers;
                // Processed, not passed through (a kept failure would pass
                // every later buffer untouched).
                if (frames >= 64) {
                    EXPECT_NE(std::memcmp(out, in.data(), in.size() * sizeof(float)), 0) << "buffer " << b;
                }
                for (std::size_t i = 0; i < in.size(); ++i)
                    ASSERT_TRUE(std::isfinite(out[i])) << "buffer " << b << " sample " << i;
            }
        }
        fx.Term();
        EXPECT_EQ(alloc.Live(), 0u);
    }
    // The draw covered each kind of buffer.
    EXPECT_GT(refusedBuffers, 35);
    EXPECT_GT(processedBuffers, 380);
    EXPECT_GT(quietBuffers, 90);
}

} // namespace
