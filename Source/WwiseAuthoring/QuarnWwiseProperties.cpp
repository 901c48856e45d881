/*
 * Adapts the authoring tool's property set to QuarnParamManager's typed getters and setters. Each
 * property name is narrowed to a char string and read or written for the platform from
 * getPlatform. A failed read yields false, 0, 0.0f or an empty string. Most setters then send an
 * action message named after the value, and that message goes out only while a broadcaster is
 * enabled. The legacy sidechain switch is still honoured until migrateProperties folds it into
 * "SidechainMode". Monitoring fields are written from outside, and the sample history is copied
 * under mLock.
 */
#include "QuarnWwiseProperties.h"

#include <cstdlib>
#include <cstring>

using AK::Wwise::Plugin::V1::UndoManager;
using AK::Wwise::Plugin::V2::Host;
using AK::Wwise::Plugin::V2::PropertySet;

namespace {

// Property names are short ASCII constants or built from one.
struct NarrowName {
    // Converts with wcstombs into a 256-byte buffer, so L"Band1Threshold" becomes
    // "Band1Threshold". A null name gives an empty string.
    explicit NarrowName(const wchar_t* wide)
    {
        text[0] = '\0';
        // wcstombs returns (size_t)-1 when a wide character has no narrow form, and the name then
        // becomes empty rather than a partial conversion.
        if (wide && std::wcstombs(text, wide, sizeof text - 1) == static_cast<std::size_t>(-1))
            text[0] = '\0';
        // When the converted text fills all 255 bytes, wcstombs writes no terminator, so one is
        // forced here.
        text[sizeof text - 1] = '\0';
    }
    char text[256];
};

// Bounds the index into the monitoring record's per-band arrays.
bool isBand(int band)
{
    return band >= 0 && band < KORVA_QUARN_MAX_NUM_BANDS;
}

} // namespace

QuarnWwiseProperties::QuarnWwiseProperties(HostInstance* host, PropertySetInstance* propertySet,
                                           UndoManagerInstance* undoManager)
    : mMonitoring(),
      mPlatform(nullptr),
      mMigrated(false),
      mHost(host),
      mPropertySet(propertySet),
      mUndoManager(undoManager)
{
    // The lock lives as long as this object, and copyMonitorSamples takes it.
    InitializeCriticalSection(&mLock);
}

QuarnWwiseProperties::~QuarnWwiseProperties()
{
    mBroadcaster.reset();
    DeleteCriticalSection(&mLock);
}

// ------------------------------------------------------------ typed access

GUID QuarnWwiseProperties::getPlatform()
{
    // mPlatform is set by the backend only for the length of one bank write.
    return mPlatform ? *mPlatform : Host::GetCurrentPlatform(mHost);
}

bool QuarnWwiseProperties::getBoolProperty(const wchar_t* name)
{
    bool value = false;
    // A failed read returns false, whatever the host left in value.
    return PropertySet::GetValueBool(mPropertySet, getPlatform(), NarrowName(name).text, &value) ? value : false;
}

void QuarnWwiseProperties::setBoolProperty(const wchar_t* name, bool value)
{
    PropertySet::SetValueBool(mPropertySet, getPlatform(), NarrowName(name).text, value);
}

int QuarnWwiseProperties::getIntProperty(const wchar_t* name)
{
    AkInt32 value = 0;
    return PropertySet::GetValueInt32(mPropertySet, getPlatform(), NarrowName(name).text, &value) ? value : 0;
}

void QuarnWwiseProperties::setIntProperty(const wchar_t* name, int value)
{
    PropertySet::SetValueInt32(mPropertySet, getPlatform(), NarrowName(name).text, value);
}

float QuarnWwiseProperties::getRealProperty(const wchar_t* name)
{
    AkReal32 value = 0.0f;
    return PropertySet::GetValueReal32(mPropertySet, getPlatform(), NarrowName(name).text, &value) ? value : 0.0f;
}

void QuarnWwiseProperties::setRealProperty(const wchar_t* name, float value)
{
    PropertySet::SetValueReal32(mPropertySet, getPlatform(), NarrowName(name).text, value);
}

juce::String QuarnWwiseProperties::getStringProperty(const wchar_t* name)
{
    const char* value = nullptr;
    // A successful read that hands back a null pointer also yields an empty string.
    if (!PropertySet::GetValueString(mPropertySet, getPlatform(), NarrowName(name).text, &value) || !value)
        return {};
    return juce::String::fromUTF8(value);
}

void QuarnWwiseProperties::setStringProperty(const wchar_t* name, const juce::String& value)
{
    PropertySet::SetValueString(mPropertySet, getPlatform(), NarrowName(name).text, value.toRawUTF8());
}

std::wstring QuarnWwiseProperties::makeBandPropertyName(int band, const wchar_t* suffix)
{
    // Bands are zero-based in code and one-based in names, so band 0 with "Threshold" gives
    // "Band1Threshold".
    return L"Band" + std::to_wstring(band + 1) + suffix;
}

std::wstring QuarnWwiseProperties::makeCrossoverPropertyName(int index)
{
    // Index 2 gives "Crossover3".
    return L"Crossover" + std::to_wstring(index + 1);
}

float QuarnWwiseProperties::getBandReal(const wchar_t* suffix, int band)
{
    return getRealProperty(makeBandPropertyName(band, suffix).c_str());
}

void QuarnWwiseProperties::setBandReal(const wchar_t* suffix, int band, float value)
{
    setRealProperty(makeBandPropertyName(band, suffix).c_str(), value);
}

bool QuarnWwiseProperties::getBandBool(const wchar_t* suffix, int band)
{
    return getBoolProperty(makeBandPropertyName(band, suffix).c_str());
}

void QuarnWwiseProperties::setBandBool(const wchar_t* suffix, int band, bool value)
{
    setBoolProperty(makeBandPropertyName(band, suffix).c_str(), value);
}

void QuarnWwiseProperties::send(const char* message)
{
    // Without a broadcaster (no editor open) setters still store the value and only the message is
    // dropped.
    if (mBroadcaster)
        mBroadcaster->sendActionMessage(message);
}

// ------------------------------------------------------------- properties

float QuarnWwiseProperties::getInputGain() { return getRealProperty(L"InputGain"); }
void QuarnWwiseProperties::setInputGain(float dB)
{
    setRealProperty(L"InputGain", dB);
    send("InputGain");
}

float QuarnWwiseProperties::getOutputGain() { return getRealProperty(L"OutputGain"); }
void QuarnWwiseProperties::setOutputGain(float dB)
{
    setRealProperty(L"OutputGain", dB);
    send("OutputGain");
}

int QuarnWwiseProperties::getNumBands() { return getIntProperty(L"NumBands"); }
void QuarnWwiseProperties::setNumBands(int numBands) { setIntProperty(L"NumBands", numBands); }

float QuarnWwiseProperties::getWetMix() { return getRealProperty(L"WetMix"); }
void QuarnWwiseProperties::setWetMix(float percent)
{
    setRealProperty(L"WetMix", percent);
    send("WetMix");
}

bool QuarnWwiseProperties::getBypassCenter() { return getBoolProperty(L"BypassCenter"); }
void QuarnWwiseProperties::setBypassCenter(bool bypass)
{
    setBoolProperty(L"BypassCenter", bypass);
    send("BypassCenter");
}

bool QuarnWwiseProperties::getBypassLFE() { return getBoolProperty(L"BypassLFE"); }
void QuarnWwiseProperties::setBypassLFE(bool bypass)
{
    setBoolProperty(L"BypassLFE", bypass);
    send("BypassLFE");
}

bool QuarnWwiseProperties::getBypassOther() { return getBoolProperty(L"BypassOther"); }
void QuarnWwiseProperties::setBypassOther(bool bypass)
{
    setBoolProperty(L"BypassOther", bypass);
    send("BypassOther");
}

float QuarnWwiseProperties::getCrossover(int index)
{
    return getRealProperty(makeCrossoverPropertyName(index).c_str());
}
void QuarnWwiseProperties::setCrossover(int index, float hz)
{
    setRealProperty(makeCrossoverPropertyName(index).c_str(), hz);
    // The message names no index, so a listener can't tell from it which crossover changed.
    send("Crossover");
}

float QuarnWwiseProperties::getBandThreshold(int band) { return getBandReal(L"Threshold", band); }
void QuarnWwiseProperties::setBandThreshold(int band, float dB)
{
    setBandReal(L"Threshold", band, dB);
    // Band messages carry no band number either.
    send("BandThreshold");
}

float QuarnWwiseProperties::getBandRatio(int band) { return getBandReal(L"Ratio", band); }
void QuarnWwiseProperties::setBandRatio(int band, float ratio)
{
    setBandReal(L"Ratio", band, ratio);
    send("BandRatio");
}

float QuarnWwiseProperties::getBandGain(int band) { return getBandReal(L"Gain", band); }
void QuarnWwiseProperties::setBandGain(int band, float dB)
{
    setBandReal(L"Gain", band, dB);
    send("BandGain");
}

float QuarnWwiseProperties::getBandAttack(int band) { return getBandReal(L"Attack", band); }
void QuarnWwiseProperties::setBandAttack(int band, float ms)
{
    setBandReal(L"Attack", band, ms);
    send("BandAttack");
}

float QuarnWwiseProperties::getBandRelease(int band) { return getBandReal(L"Release", band); }
void QuarnWwiseProperties::setBandRelease(int band, float ms)
{
    setBandReal(L"Release", band, ms);
    send("BandRelease");
}

bool QuarnWwiseProperties::getBandSolo(int band) { return getBandBool(L"Solo", band); }
void QuarnWwiseProperties::setBandSolo(int band, bool solo)
{
    setBandBool(L"Solo", band, solo);
    send("BandSolo");
}

bool QuarnWwiseProperties::getBandBypass(int band) { return getBandBool(L"Bypass", band); }
void QuarnWwiseProperties::setBandBypass(int band, bool bypass)
{
    setBandBool(L"Bypass", band, bypass);
    send("BandBypass");
}

bool QuarnWwiseProperties::getLimitOutput() { return getBoolProperty(L"LimitOutput"); }
void QuarnWwiseProperties::setLimitOutput(bool limit) { setBoolProperty(L"LimitOutput", limit); }

int QuarnWwiseProperties::getSidechainMode()
{
    // Until migrated, an effect saved before "SidechainMode" existed keeps
    // its mode in the legacy switch.
    if (!mMigrated && getIntProperty(L"Version") < 2)
        return getBoolProperty(L"UseSidechain") ? 1 : 0;
    return getIntProperty(L"SidechainMode");
}
void QuarnWwiseProperties::setSidechainMode(int mode) { setIntProperty(L"SidechainMode", mode); }

juce::String QuarnWwiseProperties::getSidechainOutputName() { return getStringProperty(L"SidechainOutputName"); }
void QuarnWwiseProperties::setSidechainOutputName(juce::String name)
{
    setStringProperty(L"SidechainOutputName", name);
}

void QuarnWwiseProperties::migrateProperties()
{
    if (mMigrated)
        return;
    // Any stored version other than 2, including 0 from a missing property, copies the legacy
    // switch into "SidechainMode", clears the switch and stamps version 2. mMigrated is set in
    // every case, so getSidechainMode then reads "SidechainMode" directly.
    if (getIntProperty(L"Version") != 2) {
        setIntProperty(L"SidechainMode", getBoolProperty(L"UseSidechain") ? 1 : 0);
        setBoolProperty(L"UseSidechain", false);
        setIntProperty(L"Version", 2);
    }
    mMigrated = true;
}

// ------------------------------------------------------------------- undo

void QuarnWwiseProperties::beginUndoGroup(const juce::String& name)
{
    // Any group still open is closed under its own name first, so at most one group is tracked at
    // a time.
    if (mUndoGroupName.isNotEmpty())
        endUndoGroup();
    UndoManager::OpenGroup(mUndoManager, 0);
    mUndoGroupName = name;
}

void QuarnWwiseProperties::endUndoGroup()
{
    if (mUndoGroupName.isEmpty())
        return;
    UndoManager::CloseGroup(mUndoManager, 1, 0, mUndoGroupName.toRawUTF8());
    // An empty name marks that no group is open, and beginUndoGroup and endUndoGroup both test it.
    mUndoGroupName.clear();
}

// -------------------------------------------------------------- messages

juce::ActionBroadcaster* QuarnWwiseProperties::getActionBroadcaster()
{
    return mBroadcaster.get();
}

void QuarnWwiseProperties::enableBroadcaster(bool enable)
{
    // The old broadcaster, with every listener registered on it, is destroyed before any new one
    // exists.
    mBroadcaster.reset();
    if (enable)
        mBroadcaster.reset(new juce::ActionBroadcaster());
}

void QuarnWwiseProperties::broadcastAll()
{
    // The list includes names that no setter here sends, such as "NumBands", "LimitOutput",
    // "SidechainMode", "SidechainOutputName" and "MonitoringOff", so an editor receives those only
    // through this call.
    static const char* const kMessages[] = {
        "InputGain",  "OutputGain",    "NumBands",     "WetMix",       "Crossover",   "BandRelease",
        "BandAttack", "BandGain",      "BandThreshold", "BandRatio",   "BandSolo",    "BandBypass",
        "BypassCenter", "BypassLFE",   "BypassOther",  "LimitOutput",  "SidechainMode", "SidechainOutputName",
        "MonitoringOff"};
    for (const char* m : kMessages)
        send(m);
}

// ------------------------------------------------------------- monitoring

int QuarnWwiseProperties::getMonitorSampleRate() { return mMonitoring.sample_rate; }

// A band outside 0..3 reads 0 rather than memory behind the record.
float QuarnWwiseProperties::getMonitorBandGain(int band)
{
    // Band 5 or -1 reads 0.0f.
    return isBand(band) ? mMonitoring.band_gains[band] : 0.0f;
}

float QuarnWwiseProperties::getMonitorBandInputLevel(int band)
{
    return isBand(band) ? mMonitoring.band_input_levels[band] : 0.0f;
}

float QuarnWwiseProperties::getMonitorInputLevel() { return mMonitoring.input_level; }
float QuarnWwiseProperties::getMonitorOutputLevel() { return mMonitoring.output_level; }

void QuarnWwiseProperties::copyMonitorSamples(juce::Array<juce::Array<float>>& destination)
{
    // The monitoring notification replaces mSampleHistory under the same lock, so the copy never
    // sees a half-written history.
    EnterCriticalSection(&mLock);
    destination = mSampleHistory;
    LeaveCriticalSection(&mLock);
}
