// The authoring library as the tool sees it: loaded with dlopen, its class
// records read at their byte offsets, the backend instantiated through them,
// and its bank data played by the stand-in sound engine.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "AuthoringTool.h"
#include "QuarnRuntimeParams.h"
#include "SoundEngineHost.h"
#include "authoring/authoring_support.h"

using namespace AK::Wwise::Plugin;
using korva::AuthoringTool;
using korva::PropertyValue;
using korva::ToolClass;
using korva::ToolInstance;

namespace {

// Path of the built library, supplied as a build macro; every test here loads this same file,
// through dlopen in the tool and again in the sound engine.
const char* kLibrary = KORVA_AUTHORING_LIBRARY;
const char* kProperties = KORVA_PROPERTIES_JSON;

// Each test gets a fresh tool with the property description and the library loaded, and `backend`
// pointing at the library's class record for the audio-plugin interface.
class AuthoringLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // A fatal failure in SetUp stops gtest from running the test body, so no test body runs
        // with `backend` null.
        ASSERT_TRUE(tool.loadPropertyDescription(kProperties, error)) << error;
        ASSERT_TRUE(tool.loadPlugin(kLibrary, error)) << error;
        backend = tool.findClass(kInterfaceAudioPlugin);
        ASSERT_NE(backend, nullptr);
    }

    // Makes a short-lived backend instance, asks it for the bank block of the given platform and
    // destroys it again. EXPECT rather than ASSERT records a failure but still returns the bytes
    // (possibly empty), which then fail the caller's comparison.
    std::vector<unsigned char> bank(const GUID& platform)
    {
        ToolInstance* inst = tool.instantiate(*backend);
        EXPECT_NE(inst, nullptr);
        std::vector<unsigned char> bytes;
        EXPECT_TRUE(tool.getBankParameters(inst, platform, bytes));
        tool.destroy(inst);
        return bytes;
    }

    // The effect of the library as the stand-in sound engine finds it.
    const AK::PluginRegistration* soundEngineRegistration()
    {
        std::string error;
        EXPECT_TRUE(soundEngine.Load(kLibrary, &error)) << error;
        // Company 1207 and plugin 213 are the same identity BackendClassRecord reads from the
        // tool's class record. Null comes back if no registration matches, so callers ASSERT on
        // it.
        return soundEngine.Find(AkPluginTypeEffect, 1207, 213);
    }

    // The 48 kHz stereo format passed to every effect Init below.
    static AkAudioFormat stereo()
    {
        AkAudioFormat format;
        format.uSampleRate = 48000;
        format.channelConfig = AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO);
        return format;
    }

    AuthoringTool tool;
    const ToolClass* backend = nullptr;
    standin::PluginLibrary soundEngine;
};

// Lists the library's defined dynamic symbols with nm; it needs nm on the PATH.
TEST(AuthoringExports, OnlyTheFourEntryPoints)
{
    const std::string cmd = std::string("nm -D --defined-only ") + kLibrary;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char addr[64], kind[8], name[400];
        // Each nm line is split into address, kind and name. Lines with fewer than three tokens
        // are skipped, and the width limits keep every token inside its buffer.
        if (std::sscanf(line, "%63s %7s %399s", addr, kind, name) == 3)
            names.insert(name);
    }
    // pclose returns nm's exit status, so a failing nm run, such as one on a missing file, fails
    // here rather than as an empty symbol set.
    ASSERT_EQ(pclose(p), 0);
    // Set equality: any extra exported name fails the test as surely as a missing one.
    EXPECT_EQ(names, (std::set<std::string>{"GetPluginContainerKorvantheQuarn",
                                            "ak_wwise_plugin_container_export_KorvantheQuarn", "AkCreatePlugin",
                                            "g_pAKPluginList"}));
}

TEST_F(AuthoringLibrary, ContainerAndExportRecords)
{
    const ContainerRecord* c = tool.container();
    EXPECT_EQ(c->m_header1, 1u);
    EXPECT_EQ(c->m_header2, 1u);
    EXPECT_EQ(c->m_sdkVersion, 20240010040008780ull);

    // The exported record must point back at the very container record the tool read.
    auto* exported = static_cast<const ContainerExport*>(tool.symbol("ak_wwise_plugin_container_export_KorvantheQuarn"));
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(exported->m_container, c);
    EXPECT_EQ(exported->m_value, 1u);

    // The same record on every call.
    auto get = reinterpret_cast<GetContainerFn>(tool.symbol("GetPluginContainerKorvantheQuarn"));
    EXPECT_EQ(get(), c);
    EXPECT_EQ(get(), c);

    // The legacy entry point exists but yields null on every call.
    auto legacy = reinterpret_cast<void* (*)()>(tool.symbol("AkCreatePlugin"));
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy(), nullptr);
    EXPECT_EQ(legacy(), nullptr);
}

TEST_F(AuthoringLibrary, BackendClassRecord)
{
    // Seven (type, version) pairs, in the order the class record must list them.
    const std::vector<InterfaceDesc> expected = {{3, 1}, {10, 1}, {14, 1}, {21, 2}, {25, 2}, {26, 1}, {27, 1}};
    ASSERT_EQ(backend->interfaceCount, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(backend->interfaceTypes[i].m_type, expected[i].m_type) << "entry " << i;
        EXPECT_EQ(backend->interfaceTypes[i].m_version, expected[i].m_version) << "entry " << i;
        // The record's own instances are null until the tool fills requests.
        void* instance;
        // Each interface slot is 16 bytes: the interface pointer at offset 0 and its instance
        // pointer at offset 8. memcpy reads the pointer from the raw byte array without alignment
        // or aliasing trouble.
        std::memcpy(&instance, backend->interfaces + 16 * i + 8, sizeof instance);
        EXPECT_EQ(instance, nullptr);
    }
    EXPECT_EQ(backend->reserved, 0u);

    // Identity: pointers into the sound-engine registration of the library.
    auto** list = static_cast<AK::PluginRegistration**>(tool.symbol("g_pAKPluginList"));
    ASSERT_NE(list, nullptr);
    const AK::PluginRegistration* reg = *list;
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->pNext, nullptr);
    // The class record points into that registration rather than copying it, so the identity the
    // tool reads is the one the sound engine finds.
    EXPECT_EQ(backend->registration, reinterpret_cast<const unsigned char*>(reg));
    EXPECT_EQ(backend->companyIdField, reinterpret_cast<const unsigned char*>(&reg->m_ulCompanyID));
    EXPECT_EQ(backend->pluginIdField, reinterpret_cast<const unsigned char*>(&reg->m_ulPluginID));
    EXPECT_EQ(backend->pluginTypeField, reinterpret_cast<const unsigned char*>(&reg->m_eType));
    EXPECT_EQ(backend->companyId, 1207u);
    EXPECT_EQ(backend->pluginId, 213u);
    EXPECT_EQ(backend->pluginType, 3u);
    EXPECT_NE(backend->instantiate, nullptr);
    EXPECT_NE(backend->destroy, nullptr);
}

TEST_F(AuthoringLibrary, BackendInstanceArray)
{
    ToolInstance* inst = tool.instantiate(*backend);
    ASSERT_NE(inst, nullptr);
    // `instances()` is the array the library returned, and `filledRecord()` is the request record
    // the tool filled before instantiating.
    const InterfaceEntry* a = inst->instances();
    const InterfaceEntry* filled = inst->filledRecord().m_interfaces;
    // Entries 0 to 2 are the interfaces the library implements; their interface pointers must be
    // the ones stored at offset 0 of the record's slots.
    for (int i = 0; i < 3; ++i) {
        // Implemented interfaces: the library's descriptions, distinct
        // sub-objects of one object.
        void* recorded;
        std::memcpy(&recorded, backend->interfaces + 16 * i, sizeof recorded);
        EXPECT_EQ(a[i].m_interface, recorded);
        EXPECT_NE(a[i].m_instance, nullptr);
    }
    EXPECT_NE(a[0].m_instance, a[1].m_instance);
    EXPECT_NE(a[1].m_instance, a[2].m_instance);
    for (int i = 3; i < 7; ++i) {
        // Requests: copied unchanged as the tool filled them.
        EXPECT_EQ(a[i].m_interface, filled[i].m_interface);
        EXPECT_EQ(a[i].m_instance, filled[i].m_instance);
    }
    EXPECT_EQ(a[3].m_instance, inst->hostInstance());
    EXPECT_EQ(a[4].m_instance, inst->propertySetInstance());
    EXPECT_EQ(a[5].m_instance, inst->undoManagerInstance());
    EXPECT_EQ(a[6].m_instance, nullptr); // the writer comes with each call

    // Several instances live at once.
    ToolInstance* second = tool.instantiate(*backend);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->instances()[0].m_instance, a[0].m_instance);
    tool.destroy(second);
    tool.destroy(inst);
}

TEST_F(AuthoringLibrary, DestroyWithNullFirstInstanceFreesOnlyTheArray)
{
    // The test relies on destroy releasing this new[] array; the sanitizers would report it as
    // leaked otherwise.
    auto* array = new InterfaceEntry[7];
    for (int i = 0; i < 7; ++i)
        array[i] = InterfaceEntry{nullptr, nullptr};
    // Only entry 0's interface pointer is set, copied from the record's first slot; every instance
    // pointer stays null.
    std::memcpy(&array[0].m_interface, backend->interfaces, sizeof(void*));
    backend->destroy(array); // must neither crash nor leak (checked under the sanitizers)
}

TEST_F(AuthoringLibrary, BankRoundTripPerPlatform)
{
    using namespace authoring_test;
    const Settings a = settingsA(), b = settingsB();
    // Different settings per platform while the current platform is Windows, so the Android block
    // shows the backend reads the platform it is asked for, not the current one.
    applySettings(tool, korva::kToolPlatformWindows, a);
    applySettings(tool, korva::kToolPlatformAndroid, b);
    tool.setCurrentPlatform(korva::kToolPlatformWindows);

    const std::vector<unsigned char> bankA = bank(korva::kToolPlatformWindows);
    const std::vector<unsigned char> bankB = bank(korva::kToolPlatformAndroid);
    EXPECT_EQ(bankA, version4Block(a));
    EXPECT_EQ(bankB, version4Block(b));
    // Fixed lengths, so a change in the block layout fails here even if version4Block changes
    // along with it.
    EXPECT_EQ(bankA.size(), 187u);
    EXPECT_EQ(bankB.size(), 173u);

    // The stand-in sound engine loads each block into a parameter object.
    const AK::PluginRegistration* reg = soundEngineRegistration();
    ASSERT_NE(reg, nullptr);
    // Each block goes into a fresh effect with its own allocator and global context; an ASSERT
    // failure ends the whole test at the first bad block.
    for (const auto& [bytes, s] : {std::make_pair(bankA, a), std::make_pair(bankB, b)}) {
        standin::HostAllocator alloc;
        standin::HostGlobalContext global(512);
        standin::EffectInstance effect(*reg, alloc, global);
        ASSERT_EQ(effect.Init(stereo(), bytes.data(), static_cast<AkUInt32>(bytes.size())), AK_Success);
        const auto* params = static_cast<const QuarnRuntimeParams*>(effect.Params());
        const korva_quarn_params_t& p = params->GetParamStruct();
        EXPECT_EQ(p.percent_wet, s.wet);
        EXPECT_EQ(p.input_gain_db, s.inputGain);
        EXPECT_EQ(p.output_gain_db, s.outputGain);
        EXPECT_EQ(p.num_bands, s.numBands);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(p.crossovers_hz[i], s.crossovers[i]);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p.bands[i].threshold_db, s.bands[i].threshold);
            EXPECT_EQ(p.bands[i].ratio, s.bands[i].ratio);
            EXPECT_EQ(p.bands[i].gain_db, s.bands[i].gain);
            EXPECT_EQ(p.bands[i].attack_ms, s.bands[i].attack);
            EXPECT_EQ(p.bands[i].release_ms, s.bands[i].release);
            EXPECT_EQ(p.bands[i].solo, s.bands[i].solo);
            EXPECT_EQ(p.bands[i].bypass, s.bands[i].bypass);
        }
        // The bypass flags are bools on the parameter object, while the settings hold them as
        // integers, hence the `!= 0`.
        EXPECT_EQ(params->mBypassCenter, s.bypassCenter != 0);
        EXPECT_EQ(params->mBypassLFE, s.bypassLFE != 0);
        EXPECT_EQ(params->mBypassOther, s.bypassOther != 0);
        EXPECT_EQ(p.clip_output, s.limitOutput);
        EXPECT_EQ(static_cast<int>(params->mSidechainMode), s.sidechainMode);
        EXPECT_EQ(std::string(params->mSidechainOutputName), s.outputName);
    }
}

TEST_F(AuthoringLibrary, BankDefaultsAndLegacySidechain)
{
    const GUID& pc = korva::kToolPlatformWindows;
    // Untouched properties: the description's defaults, which the
    // parameter object's own defaults match; "Version" 0 there, so the
    // legacy switch decides the mode.
    EXPECT_EQ(bank(pc), authoring_test::version4Block(authoring_test::defaultSettings()));

    struct Case {
        int version;
        bool useSidechain;
        int sidechainMode;
        int written;
    };
    // The cases are version, switch, mode and expected written mode. For Version 0 or 1 the switch
    // decides (true→1, false→0) and SidechainMode is ignored, e.g. {1,false,3} writes 0. For
    // Version 2 or 3 the mode itself is written, e.g. {3,true,4} writes 4.
    const Case cases[] = {
        {1, true, 0, 1}, {1, false, 3, 0}, {0, true, 4, 1}, {2, true, 0, 0}, {2, false, 3, 3}, {3, true, 4, 4},
    };
    for (const Case& c : cases) {
        tool.setProperty(pc, "Version", PropertyValue::ofInt(c.version));
        tool.setProperty(pc, "UseSidechain", PropertyValue::ofBool(c.useSidechain));
        tool.setProperty(pc, "SidechainMode", PropertyValue::ofInt(c.sidechainMode));
        const std::vector<unsigned char> bytes = bank(pc);
        // Every case yields a 169-byte block, with the mode as a 4-byte integer at offset 164,
        // read in host byte order.
        ASSERT_EQ(bytes.size(), 169u);
        std::int32_t mode;
        std::memcpy(&mode, bytes.data() + 164, 4);
        EXPECT_EQ(mode, c.written) << "Version " << c.version;
    }
    // The backend only reads: no property written, no undo group.
    EXPECT_TRUE(tool.sets().empty());
    EXPECT_TRUE(tool.undoEvents().empty());
}

TEST_F(AuthoringLibrary, MissingPropertySetWritesFailureValues)
{
    korva::Provide provide;
    provide.propertySet = false;
    // No property set is provided, so request entry 4 stays null and every property read by the
    // backend fails.
    ToolInstance* inst = tool.instantiate(*backend, provide);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->instances()[4].m_instance, nullptr);
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(tool.getBankParameters(inst, korva::kToolPlatformWindows, bytes));
    // The expected block is the defaults with wet, band count, crossovers and every band field
    // zeroed; the other fields are compared at their default values.
    authoring_test::Settings zero = authoring_test::defaultSettings();
    zero.wet = 0;
    zero.numBands = 0;
    for (float& c : zero.crossovers)
        c = 0;
    for (auto& band : zero.bands)
        band = {0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytes, authoring_test::version4Block(zero));
    tool.destroy(inst);
}

TEST_F(AuthoringLibrary, SoundEngineSetsEachGameParameterForBothGameObjects)
{
    const AK::PluginRegistration* reg = soundEngineRegistration();
    ASSERT_NE(reg, nullptr);

    struct Case {
        int mode;
        std::vector<std::string> names; // game parameters written per buffer, in order
    };
    // Mode 2 writes one game parameter under the output name; mode 4 writes four, with the name
    // suffixed 1 to 4.
    const Case cases[] = {{2, {"Quarn_Out"}}, {4, {"Quarn_Out1", "Quarn_Out2", "Quarn_Out3", "Quarn_Out4"}}};
    for (const Case& c : cases) {
        // Settings from a bank the backend wrote.
        authoring_test::Settings s = authoring_test::defaultSettings();
        s.sidechainMode = c.mode;
        s.outputName = "Quarn_Out";
        authoring_test::applySettings(tool, korva::kToolPlatformWindows, s);
        const std::vector<unsigned char> block = bank(korva::kToolPlatformWindows);

        standin::HostAllocator alloc;
        // With 256 here, the 1024-frame input below is processed as the four buffers counted
        // further down.
        standin::HostGlobalContext global(256);
        standin::EffectInstance effect(*reg, alloc, global);
        ASSERT_EQ(effect.Init(stereo(), block.data(), static_cast<AkUInt32>(block.size())), AK_Success);

        // 1024 frames of a 0.5-amplitude sine, identical on both channels.
        std::vector<std::vector<float>> audio(2, std::vector<float>(1024));
        for (std::size_t i = 0; i < audio[0].size(); ++i)
            audio[0][i] = audio[1][i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        // A copy taken before processing, so a change shows that the effect actually ran.
        const std::vector<std::vector<float>> input = audio;
        effect.ProcessPlanar(audio);
        EXPECT_NE(audio, input); // the effect ran

        // Four buffers of 256; each game parameter for game object -1, then -2.
        const auto& calls = global.rtpcCalls;
        // The count is buffers × names × game objects: mode 2 gives 4×1×2 = 8 calls, mode 4 gives
        // 4×4×2 = 32.
        ASSERT_EQ(calls.size(), 4u * c.names.size() * 2u) << "mode " << c.mode;
        // Calls come in pairs for one id; pair i/2 uses name (i/2) % names. For example, in mode 4
        // i=10 is pair 5, which is name index 1, "Quarn_Out2".
        for (std::size_t i = 0; i < calls.size(); i += 2) {
            const AkRtpcID id = standin::HashName(c.names[(i / 2) % c.names.size()].c_str());
            EXPECT_EQ(calls[i].id, id);
            EXPECT_EQ(calls[i + 1].id, id);
            EXPECT_EQ(calls[i].gameObject, static_cast<AkGameObjectID>(-1));
            EXPECT_EQ(calls[i + 1].gameObject, static_cast<AkGameObjectID>(-2));
            EXPECT_EQ(calls[i].value, calls[i + 1].value);
        }
        EXPECT_EQ(calls.back().value, -100.0f); // the last buffer ends the sound
    }
}

} // namespace
