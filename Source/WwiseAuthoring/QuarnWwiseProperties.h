#ifndef KORVA_QUARN_WWISE_PROPERTIES_H
#define KORVA_QUARN_WWISE_PROPERTIES_H

// The property model over the authoring tool's property set, undo manager and
// host: what the editor reads and writes, and what the backend reads to write
// a SoundBank. Messages go out through the broadcaster while an editor is open.

#include <memory>
#include <string>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "AK/Wwise/Plugin/HostInterfaces.h"
#include "AK/Wwise/Plugin/PlatformTypes.h"
#include "QuarnParamManager.h"
#include "dsp/quarn/quarn.h"

class QuarnWwiseProperties : public QuarnParamManager {
public:
    typedef AK::Wwise::Plugin::V2::Host::Instance HostInstance;
    typedef AK::Wwise::Plugin::V2::PropertySet::Instance PropertySetInstance;
    typedef AK::Wwise::Plugin::V1::UndoManager::Instance UndoManagerInstance;

    QuarnWwiseProperties(HostInstance* host, PropertySetInstance* propertySet, UndoManagerInstance* undoManager);
    ~QuarnWwiseProperties() override;

    QuarnWwiseProperties(const QuarnWwiseProperties&) = delete;
    QuarnWwiseProperties& operator=(const QuarnWwiseProperties&) = delete;

    float getInputGain() override;
    void setInputGain(float dB) override;
    float getOutputGain() override;
    void setOutputGain(float dB) override;
    int getNumBands() override;
    void setNumBands(int numBands) override;
    float getWetMix() override;
    void setWetMix(float percent) override;
    bool getBypassCenter() override;
    void setBypassCenter(bool bypass) override;
    bool getBypassLFE() override;
    void setBypassLFE(bool bypass) override;
    bool getBypassOther() override;
    void setBypassOther(bool bypass) override;
    float getCrossover(int index) override;
    void setCrossover(int index, float hz) override;
    float getBandThreshold(int band) override;
    void setBandThreshold(int band, float dB) override;
    float getBandRatio(int band) override;
    void setBandRatio(int band, float ratio) override;
    float getBandGain(int band) override;
    void setBandGain(int band, float dB) override;
    float getBandAttack(int band) override;
    void setBandAttack(int band, float ms) override;
    float getBandRelease(int band) override;
    void setBandRelease(int band, float ms) override;
    bool getBandSolo(int band) override;
    void setBandSolo(int band, bool solo) override;
    bool getBandBypass(int band) override;
    void setBandBypass(int band, bool bypass) override;
    bool getLimitOutput() override;
    void setLimitOutput(bool limit) override;
    int getSidechainMode() override;
    void setSidechainMode(int mode) override;
    juce::String getSidechainOutputName() override;
    void setSidechainOutputName(juce::String name) override;
    void beginUndoGroup(const juce::String& name) override;
    void endUndoGroup() override;
    int getMonitorSampleRate() override;
    float getMonitorBandGain(int band) override;
    float getMonitorBandInputLevel(int band) override;
    float getMonitorInputLevel() override;
    float getMonitorOutputLevel() override;
    void copyMonitorSamples(juce::Array<juce::Array<float>>& destination) override;
    juce::ActionBroadcaster* getActionBroadcaster() override;

    // True: a new broadcaster replaces any previous one; false: none.
    void enableBroadcaster(bool enable);
    // Folds the legacy "UseSidechain" into "SidechainMode"; once per object.
    void migrateProperties();
    // Sends every message, so that an opening editor reads all of its state.
    void broadcastAll();

    bool getBoolProperty(const wchar_t* name);
    void setBoolProperty(const wchar_t* name, bool value);
    int getIntProperty(const wchar_t* name);
    void setIntProperty(const wchar_t* name, int value);
    float getRealProperty(const wchar_t* name);
    void setRealProperty(const wchar_t* name, float value);
    juce::String getStringProperty(const wchar_t* name);
    void setStringProperty(const wchar_t* name, const juce::String& value);

    float getBandReal(const wchar_t* suffix, int band);
    void setBandReal(const wchar_t* suffix, int band, float value);
    bool getBandBool(const wchar_t* suffix, int band);
    void setBandBool(const wchar_t* suffix, int band, bool value);

    static std::wstring makeBandPropertyName(int band, const wchar_t* suffix);
    static std::wstring makeCrossoverPropertyName(int index);

    // The platform every access uses: mPlatform when set, else the tool's
    // current platform, asked anew each time.
    GUID getPlatform();

    // Written by the frontend's monitoring notification under mLock.
    korva_quarn_monitoring_t mMonitoring;
    juce::Array<juce::Array<float>> mSampleHistory;
    CRITICAL_SECTION mLock;

private:
    void send(const char* message);

    juce::String mUndoGroupName;

public:
    // Set by the backend for one bank write, and reset before deletion.
    const GUID* mPlatform;

private:
    bool mMigrated;
    std::unique_ptr<juce::ActionBroadcaster> mBroadcaster;
    HostInstance* mHost;
    PropertySetInstance* mPropertySet;
    UndoManagerInstance* mUndoManager;
};

#endif
