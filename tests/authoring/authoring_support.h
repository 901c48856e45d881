#ifndef KORVA_TESTS_AUTHORING_SUPPORT_H
#define KORVA_TESTS_AUTHORING_SUPPORT_H

// Shared by the authoring tests: effect settings put into the stand-in tool's
// property set, and the version-4 block they must give, written byte by byte
// by the block writer of the sound-engine tests.

#include <string>
#include <vector>

#include "AuthoringTool.h"
#include "runtime/block_writer.h"

namespace authoring_test {

using Settings = korva_test::BlockSettings;

// What the backend writes: always version 4.
inline std::vector<unsigned char> version4Block(const Settings& s)
{
    return korva_test::WriteBlock(4, s);
}

// The effect's property defaults (as the description file gives them).
inline Settings defaultSettings()
{
    Settings s;
    for (auto& b : s.bands)
        b = {0.0f, 2.0f, 0.0f, 10.0f, 50.0f, 0, 0};
    return s;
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
        flag(p + "Solo", s.bands[b].solo != 0);
        flag(p + "Bypass", s.bands[b].bypass != 0);
    }
    flag("BypassCenter", s.bypassCenter != 0);
    flag("BypassLFE", s.bypassLFE != 0);
    flag("BypassOther", s.bypassOther != 0);
    flag("LimitOutput", s.limitOutput != 0);
    tool.setProperty(platform, "Version", PropertyValue::ofInt(2));
    tool.setProperty(platform, "SidechainMode", PropertyValue::ofInt(s.sidechainMode));
    tool.setProperty(platform, "SidechainOutputName", PropertyValue::ofString(s.outputName));
}

// Two platforms' worth of settings that differ in every field.
inline Settings settingsA()
{
    Settings s = defaultSettings();
    s.wet = 75.5f;
    s.inputGain = -3.25f;
    s.outputGain = 1.5f;
    s.numBands = 3;
    s.crossovers[0] = 120.0f;
    s.crossovers[1] = 1500.0f;
    s.crossovers[2] = 7000.0f;
    s.bands[0] = {-20.0f, 4.0f, 2.0f, 5.0f, 80.0f, 1, 0};
    s.bands[1] = {-12.5f, 3.0f, -1.0f, 12.0f, 120.0f, 0, 1};
    s.bands[2] = {-6.0f, 1.5f, 0.5f, 1.0f, 20.0f, 0, 0};
    s.bands[3] = {-30.0f, 8.0f, 6.0f, 30.0f, 300.0f, 1, 1};
    s.bypassCenter = 1;
    s.limitOutput = 1;
    s.sidechainMode = 2;
    s.outputName = "Quarn_Output_Level";
    return s;
}

inline Settings settingsB()
{
    Settings s = defaultSettings();
    s.wet = 40.0f;
    s.inputGain = 6.0f;
    s.outputGain = -2.0f;
    s.numBands = 2;
    s.crossovers[0] = 250.0f;
    s.bands[0] = {-10.0f, 2.5f, 1.0f, 3.0f, 40.0f, 0, 0};
    s.bands[1] = {-18.0f, 6.0f, 3.0f, 20.0f, 200.0f, 0, 0};
    s.bypassLFE = 1;
    s.bypassOther = 1;
    s.sidechainMode = 4;
    s.outputName = "Side";
    return s;
}

} // namespace authoring_test

#endif
