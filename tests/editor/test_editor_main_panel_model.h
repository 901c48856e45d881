/*
 * Gives the main panel's tests a property model whose getters return public fields, so a test can
 * set any value directly. Monitoring getters serve fixed levels and per-channel sample histories.
 * Listeners register on the model's own broadcaster. A test changes a field and then sends that
 * property's message, or calls broadcastAll to announce every property.
 */
#pragma once

#include "FakeParamManager.h"

#include <vector>

// A property model with stored values that the main panel's tests set, a
// real broadcaster, and the recording setters of FakeParamManager (which do
// not change the stored values: like the host, a write shows only when the
// test sends the property's message).
struct MainPanelModel : FakeParamManager
{
    float inputGain = -6.0f;
    float outputGain = 1.5f;
    int bands = 4;
    float wetMix = 80.0f;
    bool bypassCenter = false;
    bool bypassLFE = true;
    bool bypassOther = false;
    float crossovers[3] = { 200.0f, 2000.0f, 10000.0f };
    // The getters index these arrays unchecked. Band indices must stay below 4 and crossover
    // indices below 3, whatever bands holds.
    float threshold[4] = { -24.0f, -30.0f, -12.5f, -40.0f };
    float ratio[4] = { 2.0f, 3.0f, 4.5f, 8.0f };
    float gain[4] = { 0.0f, 1.0f, -3.0f, 6.0f };
    float attack[4] = { 30.0f, 10.0f, 5.0f, 1.0f };
    float release[4] = { 80.0f, 120.0f, 250.0f, 500.0f };
    bool limit = false;
    int sidechainMode = 0;
    // Levels start at -100, and band gains start at zero.
    float monitorInput = -100.0f;
    float monitorOutput = -100.0f;
    float monitorBandGain[4] = {};
    float monitorBandInput[4] = { -100.0f, -100.0f, -100.0f, -100.0f };
    std::vector<std::vector<float>> histories; // output samples per channel
    juce::ActionBroadcaster broadcaster;

    float getInputGain() override { return inputGain; }
    float getOutputGain() override { return outputGain; }
    int getNumBands() override { return bands; }
    float getWetMix() override { return wetMix; }
    bool getBypassCenter() override { return bypassCenter; }
    bool getBypassLFE() override { return bypassLFE; }
    bool getBypassOther() override { return bypassOther; }
    float getCrossover(int i) override { return crossovers[i]; }
    float getBandThreshold(int b) override { return threshold[b]; }
    float getBandRatio(int b) override { return ratio[b]; }
    float getBandGain(int b) override { return gain[b]; }
    float getBandAttack(int b) override { return attack[b]; }
    float getBandRelease(int b) override { return release[b]; }
    bool getLimitOutput() override { return limit; }
    int getSidechainMode() override { return sidechainMode; }
    // The rate is fixed at 48000 and does not depend on the lengths of the histories.
    int getMonitorSampleRate() override { return 48000; }
    float getMonitorBandGain(int b) override { return monitorBandGain[b]; }
    float getMonitorBandInputLevel(int b) override { return monitorBandInput[b]; }
    float getMonitorInputLevel() override { return monitorInput; }
    float getMonitorOutputLevel() override { return monitorOutput; }
    void copyMonitorSamples(juce::Array<juce::Array<float>>& destination) override
    {
        // The destination is emptied first, so repeated calls never pile up. Each history becomes
        // one array, in order: two histories of 4096 samples give two arrays of 4096. With no
        // histories, the destination is left empty.
        destination.clearQuick();
        for (const std::vector<float>& history : histories)
            destination.add(juce::Array<float>(history.data(), static_cast<int>(history.size())));
    }
    // This points at a member, so it stays valid only while the model lives.
    juce::ActionBroadcaster* getActionBroadcaster() override { return &broadcaster; }

    // What the property model sends when an editor opens.
    void broadcastAll()
    {
        // sendActionMessage delivers asynchronously, so listeners see these messages in this order
        // only once the message loop runs.
        for (const char* message : { "InputGain", "OutputGain", "NumBands", "WetMix", "Crossover", "BandRelease",
                                     "BandAttack", "BandGain", "BandThreshold", "BandRatio", "BandSolo",
                                     "BandBypass", "BypassCenter", "BypassLFE", "BypassOther", "LimitOutput",
                                     "SidechainMode", "SidechainOutputName", "MonitoringOff" })
            broadcaster.sendActionMessage(message);
    }
};
