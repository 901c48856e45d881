#ifndef KORVA_TESTS_AUTHORING_SUPPORT_H
#define KORVA_TESTS_AUTHORING_SUPPORT_H

// Shared by the authoring tests: an independent writer of the version-4
// parameter block, straight from its table, and a set of effect settings.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AuthoringTool.h"

namespace authoring_test {

struct Band {
    float threshold, ratio, gain, attack, release;
    bool solo, bypass;
};

struct Settings {
    float wet = 100.0f, inputGain = 0.0f, outputGain = 0.0f;
    int numBands = 4;
    float crossovers[3] = {100.0f, 1000.0f, 5000.0f};
    Band bands[4] = {{0, 2, 0, 10, 50, false, false},
                     {0, 2, 0, 10, 50, false, false},
                     {0, 2, 0, 10, 50, false, false},
                     {0, 2, 0, 10, 50, false, false}};
    bool bypassCenter = false, bypassLFE = false, bypassOther = false, limitOutput = false;
    int sidechainMode = 0;
    std::string outputName;
};

class BlockBytes {
public:
    void real(float v) { put(&v, 4); }
    void int32(std::int32_t v) { put(&v, 4); }
    void text(const std::string& s) { put(s.c_str(), s.size() + 1); }
    std::vector<unsigned char> bytes;

private:
    void put(const void* p, std::size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

// Offsets 0..168+L of the version-4 table, in order.
inline std::vector<unsigned char> version4Block(const Settings& s)
{
    BlockBytes w;
    w.real(-42.0f);
    w.int32(4);
    w.real(s.wet);
    w.real(s.inputGain);
    w.real(s.outputGain);
    w.int32(s.numBands);
    for (float c : s.crossovers)
        w.real(c);
    for (const Band& b : s.bands) {
        w.real(b.threshold);
        w.real(b.ratio);
        w.real(b.gain);
        w.real(b.attack);
        w.real(b.release);
        w.int32(b.solo ? 1 : 0);
        w.int32(b.bypass ? 1 : 0);
    }
    w.int32(s.bypassCenter);
    w.int32(s.bypassLFE);
    w.int32(s.bypassOther);
    w.int32(s.limitOutput);
    w.int32(s.sidechainMode);
    w.text(s.outputName);
    return w.bytes;
}

// Puts the settings into the tool's property set for one platform, as a
// user would.
inline void applySettings(korva::AuthoringTool& tool, const GUID& platform, const Settings& s)
{
    using korva::PropertyValue;
    auto real = [&](const std::string& n, float v) { tool.setProperty(platform, n, PropertyValue::ofReal(v)); };
    auto flag = [&](const std::string& n, bool v) { tool.setProperty(platform, n, PropertyValue::ofBool(v)); };
    real("WetMix", s.wet);
    real("InputGain", s.inputGain);
    real("OutputGain", s.outputGain);
    tool.setProperty(platform, "NumBands", PropertyValue::ofInt(s.numBands));
    for (int i = 0; i < 3; ++i)
        real("Crossover" + std::to_string(i + 1), s.crossovers[i]);
    for (int b = 0; b < 4; ++b) {
        const std::string p = "Band" + std::to_string(b + 1);
        real(p + "Threshold", s.bands[b].threshold);
        real(p + "Ratio", s.bands[b].ratio);
        real(p + "Gain", s.bands[b].gain);
        real(p + "Attack", s.bands[b].attack);
        real(p + "Release", s.bands[b].release);
        flag(p + "Solo", s.bands[b].solo);
        flag(p + "Bypass", s.bands[b].bypass);
    }
    flag("BypassCenter", s.bypassCenter);
    flag("BypassLFE", s.bypassLFE);
    flag("BypassOther", s.bypassOther);
    flag("LimitOutput", s.limitOutput);
    tool.setProperty(platform, "Version", PropertyValue::ofInt(2));
    tool.setProperty(platform, "SidechainMode", PropertyValue::ofInt(s.sidechainMode));
    tool.setProperty(platform, "SidechainOutputName", PropertyValue::ofString(s.outputName));
}

// Two platforms' worth of settings that differ in every field.
inline Settings settingsA()
{
    Settings s;
    s.wet = 75.5f;
    s.inputGain = -3.25f;
    s.outputGain = 1.5f;
    s.numBands = 3;
    s.crossovers[0] = 120.0f;
    s.crossovers[1] = 1500.0f;
    s.crossovers[2] = 7000.0f;
    s.bands[0] = {-20.0f, 4.0f, 2.0f, 5.0f, 80.0f, true, false};
    s.bands[1] = {-12.5f, 3.0f, -1.0f, 12.0f, 120.0f, false, true};
    s.bands[2] = {-6.0f, 1.5f, 0.5f, 1.0f, 20.0f, false, false};
    s.bands[3] = {-30.0f, 8.0f, 6.0f, 30.0f, 300.0f, true, true};
    s.bypassCenter = true;
    s.limitOutput = true;
    s.sidechainMode = 2;
    s.outputName = "Quarn_Output_Level";
    return s;
}

inline Settings settingsB()
{
    Settings s;
    s.wet = 40.0f;
    s.inputGain = 6.0f;
    s.outputGain = -2.0f;
    s.numBands = 2;
    s.crossovers[0] = 250.0f;
    s.bands[0] = {-10.0f, 2.5f, 1.0f, 3.0f, 40.0f, false, false};
    s.bands[1] = {-18.0f, 6.0f, 3.0f, 20.0f, 200.0f, false, false};
    s.bypassLFE = true;
    s.bypassOther = true;
    s.sidechainMode = 4;
    s.outputName = "Side";
    return s;
}

} // namespace authoring_test

#endif
