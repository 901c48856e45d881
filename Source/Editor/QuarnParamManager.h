/*
 * Declares the abstract interface the editor calls for every property: paired getters and setters
 * in dB, percent, Hz or ms, undo-group brackets, monitor reads, and an action broadcaster whose
 * string messages (such as "BandGain" or "Monitoring") tell listeners what changed. Only
 * getUpdateVersion has a body; an implementation must supply every other member.
 */
#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

// The editor's only door to the effect's properties, undo steps and monitoring
// data. The authoring side implements it; the editor never talks to the host
// itself. Band arguments are 0 to 3, crossover indices 0 to 2; no operation
// checks its argument.
class QuarnParamManager
{
public:
    virtual ~QuarnParamManager() = default;

    virtual float getInputGain() = 0;
    virtual void setInputGain(float dB) = 0;
    virtual float getOutputGain() = 0;
    virtual void setOutputGain(float dB) = 0;
    virtual int getNumBands() = 0;
    virtual void setNumBands(int numBands) = 0;
    virtual float getWetMix() = 0;
    virtual void setWetMix(float percent) = 0;
    virtual bool getBypassCenter() = 0;
    virtual void setBypassCenter(bool bypass) = 0;
    virtual bool getBypassLFE() = 0;
    virtual void setBypassLFE(bool bypass) = 0;
    virtual bool getBypassOther() = 0;
    virtual void setBypassOther(bool bypass) = 0;
    virtual float getCrossover(int index) = 0;
    virtual void setCrossover(int index, float hz) = 0;
    virtual float getBandThreshold(int band) = 0;
    virtual void setBandThreshold(int band, float dB) = 0;
    virtual float getBandRatio(int band) = 0;
    virtual void setBandRatio(int band, float ratio) = 0;
    virtual float getBandGain(int band) = 0;
    virtual void setBandGain(int band, float dB) = 0;
    virtual float getBandAttack(int band) = 0;
    virtual void setBandAttack(int band, float ms) = 0;
    virtual float getBandRelease(int band) = 0;
    virtual void setBandRelease(int band, float ms) = 0;
    virtual bool getBandSolo(int band) = 0;
    virtual void setBandSolo(int band, bool solo) = 0;
    virtual bool getBandBypass(int band) = 0;
    virtual void setBandBypass(int band, bool bypass) = 0;
    virtual bool getLimitOutput() = 0;
    virtual void setLimitOutput(bool limit) = 0;
    virtual int getSidechainMode() = 0;
    virtual void setSidechainMode(int mode) = 0;
    virtual juce::String getSidechainOutputName() = 0;
    virtual void setSidechainOutputName(juce::String name) = 0;
    // Opens a named undo group to be closed by endUndoGroup; the panel keeps one open for the
    // length of a drag.
    virtual void beginUndoGroup(const juce::String& name) = 0;
    virtual void endUndoGroup() = 0;
    // A whole number; the spectrum drawer uses it in place of its 48 kHz default only while
    // monitoring.
    virtual int getMonitorSampleRate() = 0;
    virtual float getMonitorBandGain(int band) = 0;
    virtual float getMonitorBandInputLevel(int band) = 0;
    virtual float getMonitorInputLevel() = 0;
    virtual float getMonitorOutputLevel() = 0;
    // Fills destination with one sample array per channel; the spectrum drawer windows them in
    // place and skips any whose length is not its FFT size.
    virtual void copyMonitorSamples(juce::Array<juce::Array<float>>& destination) = 0;
    // May return null; the spectrum drawer checks before adding, removing or sending through it.
    virtual juce::ActionBroadcaster* getActionBroadcaster() = 0;

    // Newer release offered by the About panel; none by default.
    virtual juce::String getUpdateVersion() { return {}; }
};
