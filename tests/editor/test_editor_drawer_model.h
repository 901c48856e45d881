#pragma once

#include "FakeParamManager.h"

#include <array>
#include <cmath>
#include <complex>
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

    // The band-response curve from the analogue LR2 prototypes under the
    // bilinear transform: low-pass 1/(1+s)^2, high-pass -(s/(1+s))^2,
    // all-pass (1-s)/(1+s), combined along the crossover tree of each band
    // count, each band weighted by its gain.
    static double lr2Curve(int numBands, const std::array<double, 3>& crossoversHz,
                           const std::array<double, 4>& gainsDb, double rate, double f)
    {
        const double pi = 3.14159265358979323846;
        const double theta = 2.0 * pi * f / rate;
        auto s = [&](int k) {
            return std::complex<double>(0.0, std::tan(theta / 2.0)
                                                 / std::tan(pi * crossoversHz[static_cast<size_t>(k)] / rate));
        };
        auto lp = [&](int k) { return 1.0 / ((1.0 + s(k)) * (1.0 + s(k))); };
        auto hp = [&](int k) { return -(s(k) * s(k)) / ((1.0 + s(k)) * (1.0 + s(k))); };
        auto ap = [&](int k) { return (1.0 - s(k)) / (1.0 + s(k)); };
        std::vector<std::complex<double>> bands;
        if (numBands == 2)
            bands = { lp(0), hp(0) };
        else if (numBands == 3)
            bands = { lp(0) * ap(1), hp(0) * lp(1), hp(0) * hp(1) };
        else
            bands = { lp(1) * ap(2) * lp(0), lp(1) * ap(2) * hp(0), hp(1) * ap(0) * lp(2), hp(1) * ap(0) * hp(2) };
        std::complex<double> sum = 0.0;
        for (size_t i = 0; i < bands.size(); ++i)
            sum += std::pow(10.0, gainsDb[i] / 20.0) * bands[i];
        return std::abs(sum);
    }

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
