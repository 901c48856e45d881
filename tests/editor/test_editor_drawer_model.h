#pragma once

#include "FakeParamManager.h"

#include <array>
#include <vector>

// A property model for the spectrum drawer's tests: band settings, a
// monitoring snapshot and sample histories that the test sets, and a real
// broadcaster.
class DrawerTestModel : public FakeParamManager
{
public:
    int numBands = 4;
    std::array<float, 4> bandGains {};
    std::array<bool, 4> solo {};
    std::array<bool, 4> bypass {};
    std::array<float, 3> crossovers { 200.0f, 1000.0f, 5000.0f };
    float wetMix = 100.0f;
    float outputGain = 0.0f;
    int sampleRate = 48000;
    std::array<float, 4> monitorBandGains {};
    std::vector<std::vector<float>> histories; // one of 4096 samples per channel
    juce::ActionBroadcaster broadcaster;

    int getNumBands() override { return numBands; }
    float getBandGain(int band) override { return bandGains[static_cast<size_t>(band)]; }
    bool getBandSolo(int band) override { return solo[static_cast<size_t>(band)]; }
    bool getBandBypass(int band) override { return bypass[static_cast<size_t>(band)]; }
    float getCrossover(int index) override { return crossovers[static_cast<size_t>(index)]; }
    float getWetMix() override { return wetMix; }
    float getOutputGain() override { return outputGain; }
    int getMonitorSampleRate() override { return sampleRate; }
    float getMonitorBandGain(int band) override { return monitorBandGains[static_cast<size_t>(band)]; }
    void copyMonitorSamples(juce::Array<juce::Array<float>>& destination) override
    {
        destination.clearQuick();
        for (const auto& history : histories)
            destination.add(juce::Array<float>(history.data(), static_cast<int>(history.size())));
    }
    juce::ActionBroadcaster* getActionBroadcaster() override { return &broadcaster; }

    // amplitude * sin(2 pi f n / rate) over the 4096 samples of a history.
    static std::vector<float> sine(double frequency, double amplitude, double rate)
    {
        std::vector<float> samples(4096);
        for (size_t n = 0; n < samples.size(); ++n)
            samples[n] = static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979323846 * frequency
                                                                 * static_cast<double>(n) / rate));
        return samples;
    }
};
