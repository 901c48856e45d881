/*
 * Stands in for the editor's property model in tests: every getter returns a fixed zero, false or
 * empty value, and every setter only records what it was asked to do. Numeric and bool setters go
 * through the log overloads, which append the call name (with the band or crossover index after a
 * space) to calls and the value, converted to double, to values. Undo-group calls and
 * setSidechainOutputName append only to calls, so an index into values counts numeric setter calls
 * alone. A test drives the editor, then compares calls and values against the expected sequence.
 */
#pragma once

#include "Source/Editor/QuarnParamManager.h"

#include <string>
#include <vector>

// A property model that only records the calls the editor makes (the name,
// with an undo group's name or a band or crossover index behind it:
// "beginUndoGroup Change Band Ratio", "setBandRatio 0") and the value each
// setter received, and answers every getter with 0, false or empty.
class FakeParamManager : public QuarnParamManager
{
public:
    std::vector<std::string> calls;
    std::vector<double> values; // one per setter call, in order
    // Returned verbatim by getUpdateVersion; empty until a test sets it to make an update appear
    // available.
    juce::String updateVersion;

    float getInputGain() override { return 0.0f; }
    void setInputGain(float v) override { log("setInputGain", v); }
    float getOutputGain() override { return 0.0f; }
    void setOutputGain(float v) override { log("setOutputGain", v); }
    int getNumBands() override { return 0; }
    void setNumBands(int v) override { log("setNumBands", v); }
    float getWetMix() override { return 0.0f; }
    void setWetMix(float v) override { log("setWetMix", v); }
    bool getBypassCenter() override { return false; }
    void setBypassCenter(bool v) override { log("setBypassCenter", v); }
    bool getBypassLFE() override { return false; }
    void setBypassLFE(bool v) override { log("setBypassLFE", v); }
    bool getBypassOther() override { return false; }
    void setBypassOther(bool v) override { log("setBypassOther", v); }
    float getCrossover(int) override { return 0.0f; }
    void setCrossover(int i, float v) override { log("setCrossover", i, v); }
    float getBandThreshold(int) override { return 0.0f; }
    void setBandThreshold(int b, float v) override { log("setBandThreshold", b, v); }
    float getBandRatio(int) override { return 0.0f; }
    void setBandRatio(int b, float v) override { log("setBandRatio", b, v); }
    float getBandGain(int) override { return 0.0f; }
    void setBandGain(int b, float v) override { log("setBandGain", b, v); }
    float getBandAttack(int) override { return 0.0f; }
    void setBandAttack(int b, float v) override { log("setBandAttack", b, v); }
    float getBandRelease(int) override { return 0.0f; }
    void setBandRelease(int b, float v) override { log("setBandRelease", b, v); }
    bool getBandSolo(int) override { return false; }
    void setBandSolo(int b, bool v) override { log("setBandSolo", b, v); }
    bool getBandBypass(int) override { return false; }
    void setBandBypass(int b, bool v) override { log("setBandBypass", b, v); }
    bool getLimitOutput() override { return false; }
    void setLimitOutput(bool v) override { log("setLimitOutput", v); }
    int getSidechainMode() override { return 0; }
    void setSidechainMode(int v) override { log("setSidechainMode", v); }
    juce::String getSidechainOutputName() override { return {}; }
    void setSidechainOutputName(juce::String v) override { calls.push_back("setSidechainOutputName " + v.toStdString()); }
    void beginUndoGroup(const juce::String& name) override { calls.push_back("beginUndoGroup " + name.toStdString()); }
    void endUndoGroup() override { calls.push_back("endUndoGroup"); }
    int getMonitorSampleRate() override { return 0; }
    float getMonitorBandGain(int) override { return 0.0f; }
    float getMonitorBandInputLevel(int) override { return 0.0f; }
    float getMonitorInputLevel() override { return 0.0f; }
    float getMonitorOutputLevel() override { return 0.0f; }
    // Clearing the destination hands the caller zero channels of monitored samples.
    void copyMonitorSamples(juce::Array<juce::Array<float>>& destination) override { destination.clear(); }
    // No broadcaster is offered, so the fake sends no change messages of its own.
    juce::ActionBroadcaster* getActionBroadcaster() override { return nullptr; }
    juce::String getUpdateVersion() override { return updateVersion; }

private:
    // Unindexed setters: the name alone goes into calls. The cast stores bools as 1.0 or 0.0 and
    // ints such as setNumBands exactly.
    template <typename T>
    void log(const char* name, T value)
    {
        calls.push_back(name);
        values.push_back(static_cast<double>(value));
    }

    // Chosen for the three-argument calls. For example setCrossover(2, 800.0f) records
    // "setCrossover 2" in calls and 800.0 in values.
    template <typename T>
    void log(const char* name, int index, T value)
    {
        calls.push_back(std::string(name) + " " + std::to_string(index));
        values.push_back(static_cast<double>(value));
    }
};
