// Parameter object: defaults, the identifier table of SetParam, value sizes,
// the output name, cloning, and the SoundBank parameter block of every version.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AK/Tools/Common/AkAssert.h"
#include "QuarnRuntimeParams.h"
#include "SoundEngineHost.h"
#include "block_writer.h"

using korva_test::BlockSettings;
using korva_test::WriteBlock;

namespace {

// Process-wide log of the assertion expressions seen through the hook. It is a function-local
// static, so it exists before any test installs RecordAssert, and each test clears it before
// counting entries.
std::vector<std::string>& Asserts()
{
    static std::vector<std::string> log;
    return log;
}

// Matches the hook's (expression, file, line) signature but keeps only the expression text, so
// tests compare against the exact source text of the condition that failed.
void RecordAssert(const char* expr, const char*, int)
{
    Asserts().push_back(expr);
}

::testing::AssertionResult Same(const QuarnRuntimeParams& a, const QuarnRuntimeParams& b)
{
    // Groups are compared in order and the first one that differs is named. The output name and
    // the engine record are compared with memcmp, so every byte counts, including bytes after the
    // name's terminator and any padding in the record.
    if (a.mBypassCenter != b.mBypassCenter || a.mBypassLFE != b.mBypassLFE || a.mBypassOther != b.mBypassOther)
        return ::testing::AssertionFailure() << "bypass flags differ";
    if (a.mSidechainMode != b.mSidechainMode)
        return ::testing::AssertionFailure() << "sidechain mode differs";
    if (std::memcmp(a.mSidechainOutputName, b.mSidechainOutputName, sizeof(a.mSidechainOutputName)) != 0)
        return ::testing::AssertionFailure() << "output name differs";
    if (std::memcmp(&a.mParams, &b.mParams, sizeof(a.mParams)) != 0)
        return ::testing::AssertionFailure() << "engine record differs";
    return ::testing::AssertionSuccess();
}

// Each test starts with an empty assert log, the recording hook installed, and p initialized with
// no block, which means with defaults.
class ParamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Asserts().clear();
        // Installed before Init, so any assertion Init raises is logged as well.
        AK::AssertHook() = &RecordAssert;
        ASSERT_EQ(p.Init(&alloc, nullptr, 0), AK_Success);
    }
    // Cleared so the hook does not outlive this fixture's tests.
    void TearDown() override { AK::AssertHook() = nullptr; }

    // Sends a 32-bit real with size 4, the only size the real-valued identifiers accept.
    AKRESULT SetReal(int id, float v) { return p.SetParam(static_cast<AkPluginParamID>(id), &v, 4); }

    // Handed to Init and Clone; the clone test reads its allocation counters.
    standin::HostAllocator alloc;
    QuarnRuntimeParams p;
};

TEST_F(ParamsTest, InitWithoutBlockSetsDefaults)
{
    // A reference, so it shows p's live record rather than a copy taken at this point.
    const korva_quarn_params_t& r = p.GetParamStruct();
    EXPECT_FALSE(p.mBypassCenter);
    EXPECT_FALSE(p.mBypassLFE);
    EXPECT_FALSE(p.mBypassOther);
    EXPECT_EQ(p.mSidechainMode, QuarnSidechainMode::Off);
    EXPECT_EQ(p.mSidechainOutputName[0], 0);
    EXPECT_EQ(p.mSidechainOutputName[1], 0);
    EXPECT_EQ(r.num_bands, 4);
    EXPECT_EQ(r.percent_wet, 100.0f);
    EXPECT_EQ(r.crossovers_hz[0], 100.0f);
    EXPECT_EQ(r.crossovers_hz[1], 1000.0f);
    EXPECT_EQ(r.crossovers_hz[2], 5000.0f);
    EXPECT_EQ(r.input_gain_db, 0.0f);
    EXPECT_EQ(r.output_gain_db, 0.0f);
    EXPECT_EQ(r.manual_sidechain_db, -100.0f);
    for (const korva_quarn_band_params_t& b : r.bands) {
        EXPECT_EQ(b.threshold_db, 0.0f);
        EXPECT_EQ(b.ratio, 2.0f);
        EXPECT_EQ(b.gain_db, 0.0f);
        EXPECT_EQ(b.attack_ms, 10.0f);
        EXPECT_EQ(b.release_ms, 50.0f);
        EXPECT_EQ(b.solo, 0);
        EXPECT_EQ(b.bypass, 0);
        EXPECT_EQ(b.manual_sidechain_db, -100.0f);
    }
    // Filled by the effect per buffer.
    EXPECT_EQ(r.max_num_samples, 0);
    EXPECT_EQ(r.num_channels, 0);
    EXPECT_EQ(r.sample_rate, 0);
    EXPECT_EQ(r.monitoring_enabled, 0);
    EXPECT_EQ(r.monitoring_include_samples, 0);
    EXPECT_EQ(r.clip_output, 0);
    // The record's own sidechain mode is a separate field from mSidechainMode; both start off.
    EXPECT_EQ(r.sidechain_mode, korva_quarn_sidechain_mode_off);
}

// Sets how a value is sent and its size. Real32, Int32 and Ignored32 take four bytes, Bool and
// IgnoredBool two, and String the bytes of "Lvl" with its terminator. The Ignored kinds are
// accepted but change nothing that Same compares.
enum class Kind { Real32, Int32, Bool, String, Ignored32, IgnoredBool };

// One accepted identifier: its number, how its value is sent, and a function that turns a copy of
// a fresh object into the state expected after the send.
struct IdCase {
    int id;
    Kind kind;
    std::function<void(QuarnRuntimeParams&)> expect; // what the value sent below changes
};

// Chosen to differ from every default (12.5 against 0, 2, 10, 50, 100 and the crossovers; 3 bands
// against 4), so any store shows up as a difference.
const float kReal = 12.5f;
const int32_t kInt = 3;

// Each of the four bands owns eight identifiers, 10+10b+f for field f from 0 to 7; for example, 47
// is band 3's manual sidechain level. The global identifiers are 50–59, 61–63 and 70–73.
// Identifiers 0–9, 48, 49, 60 and 64–69 are absent, so the test below expects them to be refused.
std::vector<IdCase> IdentifierTable()
{
    std::vector<IdCase> t;
    for (int b = 0; b < 4; ++b) {
        const int base = 10 + 10 * b;
        t.push_back({base + 0, Kind::Real32, [b](QuarnRuntimeParams& q) { q.mParams.bands[b].threshold_db = kReal; }});
        t.push_back({base + 1, Kind::Real32, [b](QuarnRuntimeParams& q) { q.mParams.bands[b].ratio = kReal; }});
        t.push_back({base + 2, Kind::Real32, [b](QuarnRuntimeParams& q) { q.mParams.bands[b].gain_db = kReal; }});
        t.push_back({base + 3, Kind::Real32, [b](QuarnRuntimeParams& q) { q.mParams.bands[b].attack_ms = kReal; }});
        t.push_back({base + 4, Kind::Real32, [b](QuarnRuntimeParams& q) { q.mParams.bands[b].release_ms = kReal; }});
        t.push_back({base + 5, Kind::Bool, [b](QuarnRuntimeParams& q) { q.mParams.bands[b].solo = 1; }});
        t.push_back({base + 6, Kind::Bool, [b](QuarnRuntimeParams& q) { q.mParams.bands[b].bypass = 1; }});
        t.push_back({base + 7, Kind::Real32,
                     [b](QuarnRuntimeParams& q) { q.mParams.bands[b].manual_sidechain_db = kReal; }});
    }
    t.push_back({50, Kind::Real32, [](QuarnRuntimeParams& q) { q.mParams.input_gain_db = kReal; }});
    t.push_back({51, Kind::Real32, [](QuarnRuntimeParams& q) { q.mParams.output_gain_db = kReal; }});
    t.push_back({52, Kind::Int32, [](QuarnRuntimeParams& q) { q.mParams.num_bands = kInt; }});
    t.push_back({53, Kind::Real32, [](QuarnRuntimeParams& q) { q.mParams.percent_wet = kReal; }});
    t.push_back({54, Kind::Bool, [](QuarnRuntimeParams& q) { q.mBypassCenter = true; }});
    t.push_back({55, Kind::Bool, [](QuarnRuntimeParams& q) { q.mBypassLFE = true; }});
    t.push_back({56, Kind::Bool, [](QuarnRuntimeParams& q) { q.mBypassOther = true; }});
    t.push_back({57, Kind::Bool, [](QuarnRuntimeParams& q) { q.mParams.monitoring_enabled = 1; }});
    // 58 takes a 32-bit value but stores nothing that Same compares.
    t.push_back({58, Kind::Ignored32, [](QuarnRuntimeParams&) {}});
    t.push_back({59, Kind::Bool, [](QuarnRuntimeParams& q) { q.mParams.clip_output = 1; }});
    t.push_back({61, Kind::Real32, [](QuarnRuntimeParams& q) { q.mParams.crossovers_hz[0] = kReal; }});
    t.push_back({62, Kind::Real32, [](QuarnRuntimeParams& q) { q.mParams.crossovers_hz[1] = kReal; }});
    t.push_back({63, Kind::Real32, [](QuarnRuntimeParams& q) { q.mParams.crossovers_hz[2] = kReal; }});
    t.push_back({70, Kind::Real32, [](QuarnRuntimeParams& q) { q.mParams.manual_sidechain_db = kReal; }});
    // 71 takes a bool-sized value and likewise stores nothing that Same compares.
    t.push_back({71, Kind::IgnoredBool, [](QuarnRuntimeParams&) {}});
    // Stored in the object's own mode, not in the engine record's sidechain_mode.
    t.push_back({72, Kind::Int32, [](QuarnRuntimeParams& q) { q.mSidechainMode = static_cast<QuarnSidechainMode>(kInt); }});
    // The four bytes sent are "Lvl" plus its terminator, so that string is what the name must hold
    // afterwards.
    t.push_back({73, Kind::String, [](QuarnRuntimeParams& q) { std::strcpy(q.mSidechainOutputName, "Lvl"); }});
    return t;
}

// Sends the kind's value with its proper size.
AKRESULT SendProper(QuarnRuntimeParams& q, int id, Kind kind)
{
    const AkPluginParamID pid = static_cast<AkPluginParamID>(id);
    switch (kind) {
    case Kind::Real32:
        return q.SetParam(pid, &kReal, 4);
    case Kind::Int32:
    case Kind::Ignored32:
        return q.SetParam(pid, &kInt, 4);
    case Kind::Bool:
    case Kind::IgnoredBool: {
        const int16_t one = 1;
        return q.SetParam(pid, &one, 2);
    }
    case Kind::String:
        // Four bytes, three letters and the terminator, so the last byte of the given size is
        // zero.
        return q.SetParam(pid, "Lvl", 4);
    }
    // Reached only for a Kind value outside the enum.
    return AK_Fail;
}

TEST_F(ParamsTest, EveryIdentifierStoresExactlyItsFieldAndOthersAreRefused)
{
    const std::vector<IdCase> table = IdentifierTable();
    // Covers 0–100 and then 65525–65535. Every identifier not in the table must be refused and
    // must leave the object unchanged.
    for (int id = 0; id <= 0xFFFF; ++id) {
        const IdCase* entry = nullptr;
        for (const IdCase& c : table)
            if (c.id == id)
                entry = &c;
        // A fresh object for each identifier, so one identifier's store cannot mask another's.
        QuarnRuntimeParams fresh;
        fresh.Init(&alloc, nullptr, 0);
        // The copy then gets only the change the table row describes, so Same proves the send
        // touched exactly that field and nothing else.
        QuarnRuntimeParams expected(fresh);
        if (entry) {
            entry->expect(expected);
            EXPECT_EQ(SendProper(fresh, id, entry->kind), AK_Success) << "id " << id;
        } else {
            const float v = kReal;
            // An unknown identifier gets a correctly sized real, so a refusal can come only from
            // the identifier itself.
            EXPECT_EQ(fresh.SetParam(static_cast<AkPluginParamID>(id), &v, 4), AK_InvalidParameter) << "id " << id;
        }
        EXPECT_TRUE(Same(fresh, expected)) << "id " << id;
        if (id == 100)
            id = 0xFFFF - 10; // the rest up to 0xFFFF (-1 as a 16-bit identifier) behave alike
    }
}

#ifdef AK_ENABLE_ASSERTS
// Under the table's 10+10b+f layout, identifier 0 falls in band -1 and identifier 18 in band 0 at
// field 8. Each call raises a different rule.
TEST_F(ParamsTest, InvalidIdentifiersReportTheirRule)
{
    const float v = 1.0f;
    p.SetParam(0, &v, 4); // band -1
    p.SetParam(18, &v, 4); // band 0, field 8
    // One entry per call: the out-of-range band raises only the band rule, and the unknown field
    // raises only the generic message.
    ASSERT_EQ(Asserts().size(), 2u);
    EXPECT_EQ(Asserts()[0], "band >= 0 && band < KORVA_QUARN_MAX_NUM_BANDS");
    EXPECT_EQ(Asserts()[1], "!\"Invalid parameter.\"");
}
#endif

// A size that does not fit the identifier's kind stores nothing.
TEST_F(ParamsTest, WrongValueSizeIsRefusedWithoutReading)
{
    struct SizeCase {
        int id;
        std::vector<AkUInt32> badSizes;
        const char* assertText;
    };
    // Covers a real (10), an int (52), the ignored int (58), a band bool (15) and a global bool
    // (54). Bools accept one or two bytes, so 0, 3 and 4 are refused for 15, and 4 for 54.
    const SizeCase cases[] = {
        {10, {0, 1, 2, 3, 8}, "in_ulParamSize == sizeof(AkReal32)"},
        {52, {0, 2, 8}, "in_ulParamSize == sizeof(AkInt32)"},
        {58, {1, 8}, "in_ulParamSize == sizeof(AkInt32)"},
        {15, {0, 3, 4}, "in_ulParamSize == sizeof(AkInt16) || in_ulParamSize == sizeof(AkInt8)"},
        {54, {4}, "in_ulParamSize == sizeof(AkInt16) || in_ulParamSize == sizeof(AkInt8)"},
    };
    // Snapshot taken before the refusals; after all of them the object must still match it.
    const QuarnRuntimeParams before(p);
    for (const SizeCase& c : cases) {
        for (AkUInt32 size : c.badSizes) {
            Asserts().clear();
            // Exactly `size` bytes, so a read past them shows under the sanitizer.
            std::vector<uint8_t> value(size, 0x7F);
            // Size 0 comes with a null pointer, so a refusal must happen before anything is read.
            EXPECT_EQ(p.SetParam(static_cast<AkPluginParamID>(c.id), size ? value.data() : nullptr, size),
                      AK_InvalidParameter)
                << "id " << c.id << " size " << size;
#ifdef AK_ENABLE_ASSERTS
            // For id 15 with size 0, the number of assertions raised is not checked.
            if (size != 0 || c.id != 15) {
                ASSERT_EQ(Asserts().size(), 1u) << "id " << c.id << " size " << size;
                EXPECT_EQ(Asserts()[0], c.assertText);
            }
#endif
        }
    }
    EXPECT_TRUE(Same(p, before));
    // A properly sized real is still accepted after the refusals, while a null pointer with the
    // right size is refused.
    EXPECT_EQ(SetReal(10, 1.0f), AK_Success);
    EXPECT_EQ(p.SetParam(10, nullptr, 4), AK_InvalidParameter);
}

TEST_F(ParamsTest, BoolReadsSixteenBitsOnlyWhenSizeIsTwo)
{
    // With size 2 the whole 16-bit value 0x0100 is read, and it is nonzero. With size 1 only the
    // first byte, 0x00, is read, so solo goes back to 0.
    const uint8_t bytes[2] = {0x00, 0x01}; // 0x0100 little-endian
    ASSERT_EQ(p.SetParam(15, bytes, 2), AK_Success);
    // Stored as 1, not as 0x0100: a nonzero bool is normalized.
    EXPECT_EQ(p.mParams.bands[0].solo, 1);
    ASSERT_EQ(p.SetParam(15, bytes, 1), AK_Success);
    EXPECT_EQ(p.mParams.bands[0].solo, 0);
    const uint8_t seven = 7;
    // A one-byte 7 is nonzero, so the flag becomes true.
    ASSERT_EQ(p.SetParam(56, &seven, 1), AK_Success);
    EXPECT_TRUE(p.mBypassOther);
}

// Out-of-range values are stored unchanged: 7 bands, a ratio of 0.5, and mode 9, which is outside
// the enum.
TEST_F(ParamsTest, ValuesAreStoredWithoutRangeChecks)
{
    const int32_t seven = 7;
    EXPECT_EQ(p.SetParam(52, &seven, 4), AK_Success);
    EXPECT_EQ(p.mParams.num_bands, 7);
    EXPECT_EQ(SetReal(11, 0.5f), AK_Success);
    EXPECT_EQ(p.mParams.bands[0].ratio, 0.5f);
    // 47 = 10 + 10·3 + 7, band 3's manual sidechain level.
    EXPECT_EQ(SetReal(47, -6.0f), AK_Success);
    EXPECT_EQ(p.mParams.bands[3].manual_sidechain_db, -6.0f);
    const int32_t mode = 9;
    EXPECT_EQ(p.SetParam(72, &mode, 4), AK_Success);
    EXPECT_EQ(static_cast<int32_t>(p.mSidechainMode), 9);
}

TEST_F(ParamsTest, OutputNameIsCutTerminatedTwiceAndBoundedBySize)
{
    const std::string longName(70, 'x');
    // 70 letters plus the terminator, sent with size 71. The stored name keeps 62 letters,
    // followed by zeros at indexes 62 and 63.
    ASSERT_EQ(p.SetParam(73, longName.c_str(), 71), AK_Success);
    EXPECT_EQ(std::string(p.mSidechainOutputName), std::string(62, 'x'));
    EXPECT_EQ(p.mSidechainOutputName[62], 0);
    EXPECT_EQ(p.mSidechainOutputName[63], 0);

    // A shorter name replaces the longer one; its terminator sits at index 5 and a second zero at
    // index 6.
    ASSERT_EQ(p.SetParam(73, "Level", 6), AK_Success);
    EXPECT_STREQ(p.mSidechainOutputName, "Level");
    EXPECT_EQ(p.mSidechainOutputName[5], 0);
    EXPECT_EQ(p.mSidechainOutputName[6], 0);

    // No terminator inside the given size: only those bytes are taken.
    Asserts().clear();
    const char unterminated[3] = {'a', 'b', 'c'};
    // Still accepted despite the missing terminator. Exactly the three given bytes are stored, and
    // a zero follows at index 4.
    ASSERT_EQ(p.SetParam(73, unterminated, 3), AK_Success);
    EXPECT_STREQ(p.mSidechainOutputName, "abc");
    EXPECT_EQ(p.mSidechainOutputName[4], 0);
#ifdef AK_ENABLE_ASSERTS
    ASSERT_EQ(Asserts().size(), 1u);
    EXPECT_EQ(Asserts()[0],
              "in_ulParamSize >= 1 && in_ulParamSize < 1000 && ((char*)in_pValue)[in_ulParamSize - 1] == 0");
#endif
    // Size 0 is refused and the previous name is kept.
    EXPECT_EQ(p.SetParam(73, "zz", 0), AK_InvalidParameter);
    EXPECT_STREQ(p.mSidechainOutputName, "abc");
}

TEST_F(ParamsTest, CloneCopiesEveryFieldThroughTheHostAllocator)
{
    p.mBypassLFE = true;
    p.mSidechainMode = QuarnSidechainMode::WriteMultiple;
    // 19 is the 18 letters plus the terminator.
    p.SetParam(73, "Quarn_Output_Level", 19);
    for (int b = 0; b < 4; ++b) {
        // Identifiers 10+10b and 17+10b are band b's threshold and manual sidechain level, so each
        // band's values differ from the defaults and from every other band's.
        SetReal(10 + 10 * b, -10.0f - b);
        SetReal(17 + 10 * b, -20.0f - b);
    }
    const int before = alloc.Allocs();
    // Must make exactly one allocation, through the given allocator and none untracked. Term then
    // releases it through the same allocator, leaving nothing live.
    AK::IAkPluginParam* clone = p.Clone(&alloc);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(alloc.Allocs(), before + 1);
    EXPECT_EQ(alloc.UntrackedAllocs(), 0);
    // The cast relies on Clone returning a QuarnRuntimeParams.
    EXPECT_TRUE(Same(*static_cast<QuarnRuntimeParams*>(clone), p));
    EXPECT_EQ(clone->Term(&alloc), AK_Success);
    EXPECT_EQ(alloc.Live(), 0u);

    // With the allocator made to fail, Clone returns null instead of a clone.
    alloc.FailAt(1);
    EXPECT_EQ(p.Clone(&alloc), nullptr);
}

// ---- SoundBank parameter block ----

BlockSettings DistinctSettings()
{
    // Every field differs from its default and across bands. Solo 2, bypassOther 5 and limitOutput
    // 7 show which fields keep the raw integer and which become a plain flag.
    BlockSettings s;
    s.wet = 75.5f;
    s.inputGain = -3.25f;
    s.outputGain = 4.5f;
    s.numBands = 3;
    s.crossovers[0] = 150.0f;
    s.crossovers[1] = 1500.0f;
    s.crossovers[2] = 7000.0f;
    for (int b = 0; b < 4; ++b) {
        s.bands[b].threshold = -10.0f - b;
        s.bands[b].ratio = 2.0f + b;
        s.bands[b].gain = 0.5f * b;
        s.bands[b].attack = 3.0f + b;
        s.bands[b].release = 40.0f + b;
        s.bands[b].solo = b == 1 ? 2 : 0; // 2 is kept as is
        s.bands[b].bypass = b == 2 ? 1 : 0;
    }
    s.bypassCenter = 1;
    s.bypassLFE = 0;
    s.bypassOther = 5;
    s.limitOutput = 7;
    // Read back as QuarnSidechainMode::WriteMultiple, as the LaterBlock test checks.
    s.sidechainMode = 4;
    s.outputName = "Quarn_Output_Level";
    return s;
}

// Checks every field a block of `version` carries; the others must hold what
// Init's clearing step left (Init was called with that block).
void ExpectReadBack(const QuarnRuntimeParams& q, int version, const BlockSettings& s)
{
    const korva_quarn_params_t& r = q.mParams;
    // Calls pass only versions 0 to 4, so the wet amount is expected in every one of them.
    EXPECT_EQ(r.percent_wet, version >= 0 ? s.wet : 0.0f);
    EXPECT_EQ(r.input_gain_db, s.inputGain);
    EXPECT_EQ(r.output_gain_db, s.outputGain);
    EXPECT_EQ(r.num_bands, s.numBands);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.crossovers_hz[i], s.crossovers[i]);
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(r.bands[b].threshold_db, s.bands[b].threshold);
        EXPECT_EQ(r.bands[b].ratio, s.bands[b].ratio);
        EXPECT_EQ(r.bands[b].gain_db, s.bands[b].gain);
        EXPECT_EQ(r.bands[b].attack_ms, s.bands[b].attack);
        EXPECT_EQ(r.bands[b].release_ms, s.bands[b].release);
        EXPECT_EQ(r.bands[b].solo, s.bands[b].solo);
        EXPECT_EQ(r.bands[b].bypass, s.bands[b].bypass);
        // No version carries manual sidechain levels, so every band keeps -100.
        EXPECT_EQ(r.bands[b].manual_sidechain_db, -100.0f);
    }
    EXPECT_EQ(r.manual_sidechain_db, -100.0f);
    // The bypass flags arrive from version 1 and are stored as true or false, so the 5 sent for
    // bypassOther reads as true.
    EXPECT_EQ(q.mBypassCenter, version >= 1 && s.bypassCenter != 0);
    EXPECT_EQ(q.mBypassLFE, version >= 1 && s.bypassLFE != 0);
    EXPECT_EQ(q.mBypassOther, version >= 1 && s.bypassOther != 0);
    // Any nonzero value becomes 1; here the 7 sent for limitOutput.
    EXPECT_EQ(r.clip_output, version >= 2 && s.limitOutput != 0 ? 1 : 0);
    EXPECT_EQ(static_cast<int32_t>(q.mSidechainMode), version >= 3 ? s.sidechainMode : 0);
    // The name arrives only in version 4; earlier versions leave it empty.
    EXPECT_STREQ(q.mSidechainOutputName, version >= 4 ? s.outputName.c_str() : "");
    EXPECT_EQ(r.monitoring_enabled, 0);
    EXPECT_EQ(r.max_num_samples, 0);
}

TEST(ParamsBlock, SizesOfEveryVersion)
{
    BlockSettings s;
    // Version 0 is the bare 140-byte layout: wet, gains, band count, crossovers and four bands.
    // Version 1 adds the 8-byte marker and version plus three 4-byte bypass flags, giving 160.
    // Versions 2 and 3 add 4 bytes each, giving 164 and 168. Version 4 adds the name and its
    // terminator: 169 for an empty name, and 169 + 18 = 187 for "Quarn_Output_Level".
    EXPECT_EQ(WriteBlock(0, s).size(), 140u);
    EXPECT_EQ(WriteBlock(1, s).size(), 160u);
    EXPECT_EQ(WriteBlock(2, s).size(), 164u);
    EXPECT_EQ(WriteBlock(3, s).size(), 168u);
    const std::vector<uint8_t> empty = WriteBlock(4, s);
    EXPECT_EQ(empty.size(), 169u);
    EXPECT_EQ(empty.back(), 0);
    s.outputName = "Quarn_Output_Level";
    EXPECT_EQ(WriteBlock(4, s).size(), 187u);
    // Marker -42.0 and version 4 lead the block, little-endian.
    const std::vector<uint8_t> expectedHead = {0x00, 0x00, 0x28, 0xC2, 0x04, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(empty.begin(), empty.begin() + 8), expectedHead);
}

// The writer above against the layout table itself: each field at its fixed
// offset, so the round trips below compare the reader with the stored format.
TEST(ParamsBlock, VersionFourFieldsSitAtTheirOffsets)
{
    const BlockSettings s = DistinctSettings();
    const std::vector<uint8_t> block = WriteBlock(4, s);
    // 168 + 18 + 1 = 187 bytes.
    ASSERT_EQ(block.size(), 168u + s.outputName.size() + 1);
    auto real = [&](std::size_t at) {
        float v;
        std::memcpy(&v, block.data() + at, 4);
        return v;
    };
    auto integer = [&](std::size_t at) {
        int32_t v;
        std::memcpy(&v, block.data() + at, 4);
        return v;
    };
    EXPECT_EQ(real(0), -42.0f);
    EXPECT_EQ(integer(4), 4);
    EXPECT_EQ(real(8), s.wet);
    EXPECT_EQ(real(12), s.inputGain);
    EXPECT_EQ(real(16), s.outputGain);
    EXPECT_EQ(integer(20), s.numBands);
    EXPECT_EQ(real(24), s.crossovers[0]);
    EXPECT_EQ(real(28), s.crossovers[1]);
    EXPECT_EQ(real(32), s.crossovers[2]);
    for (int n = 1; n <= 4; ++n) {
        // Each band takes 28 bytes, five reals and two ints. Band 1 starts at 36 and band 4 at
        // 120, ending at 148, where the bypass flags begin.
        const std::size_t at = 36 + 28 * static_cast<std::size_t>(n - 1);
        const korva_test::BandSettings& b = s.bands[n - 1];
        EXPECT_EQ(real(at + 0), b.threshold) << "band " << n;
        EXPECT_EQ(real(at + 4), b.ratio) << "band " << n;
        EXPECT_EQ(real(at + 8), b.gain) << "band " << n;
        EXPECT_EQ(real(at + 12), b.attack) << "band " << n;
        EXPECT_EQ(real(at + 16), b.release) << "band " << n;
        EXPECT_EQ(integer(at + 20), b.solo) << "band " << n;
        EXPECT_EQ(integer(at + 24), b.bypass) << "band " << n;
    }
    EXPECT_EQ(integer(148), s.bypassCenter);
    EXPECT_EQ(integer(152), s.bypassLFE);
    EXPECT_EQ(integer(156), s.bypassOther);
    EXPECT_EQ(integer(160), s.limitOutput);
    EXPECT_EQ(integer(164), s.sidechainMode);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 168)), s.outputName);
    EXPECT_EQ(block.back(), 0);
}

TEST(ParamsBlock, EveryVersionReadsBackFieldByField)
{
    const BlockSettings s = DistinctSettings();
    for (int version = 0; version <= 4; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        // A new allocator and object for each version, so no version reads state left by another.
        standin::HostAllocator alloc;
        QuarnRuntimeParams q;
        const std::vector<uint8_t> block = WriteBlock(version, s);
        ASSERT_EQ(q.Init(&alloc, block.data(), static_cast<AkUInt32>(block.size())), AK_Success);
        ExpectReadBack(q, version, s);
    }
}

TEST(ParamsBlock, VersionZeroDefaultsAndLaterVersions)
{
    standin::HostAllocator alloc;
    BlockSettings s;
    s.wet = 100.0f;
    const std::vector<uint8_t> v0 = WriteBlock(0, s);
    QuarnRuntimeParams q;
    // A bare version-0 block with no marker: its first field is the wet amount, set to 100 here.
    ASSERT_EQ(q.Init(&alloc, v0.data(), 140), AK_Success);
    EXPECT_EQ(q.mParams.percent_wet, 100.0f);
    EXPECT_FALSE(q.mBypassCenter || q.mBypassLFE || q.mBypassOther);
    EXPECT_EQ(q.mParams.clip_output, 0);

    // Version 5 with trailing bytes is read as version 4.
    const BlockSettings d = DistinctSettings();
    std::vector<uint8_t> v5 = WriteBlock(5, d);
    // A version above 4, with five extra bytes, still loads every version-4 field and the same
    // defaults for the rest.
    v5.insert(v5.end(), {1, 2, 3, 4, 5});
    QuarnRuntimeParams q5;
    ASSERT_EQ(q5.Init(&alloc, v5.data(), static_cast<AkUInt32>(v5.size())), AK_Success);
    ExpectReadBack(q5, 4, d);

    // Trailing bytes behind an older version are ignored too.
    std::vector<uint8_t> v2 = WriteBlock(2, d);
    // Twelve 0xEE bytes after a version-2 block are not taken as the mode or name fields.
    v2.insert(v2.end(), 12, 0xEE);
    QuarnRuntimeParams q2;
    ASSERT_EQ(q2.Init(&alloc, v2.data(), static_cast<AkUInt32>(v2.size())), AK_Success);
    ExpectReadBack(q2, 2, d);
}

TEST(ParamsBlock, VersionZeroOrNegativeAfterMarkerHasNoWetField)
{
    const BlockSettings d = DistinctSettings();
    // After the marker, a version of 0 or -3 means no wet field. Input gain and band 3's release
    // still land on the right fields when read from the shifted bytes, and the wet amount stays 0.
    for (int32_t version : {0, -3}) {
        korva_test::BlockWriter w;
        w.Real32(-42.0f);
        w.Int32(version);
        // From here on the version-0 layout without its leading wet amount.
        const std::vector<uint8_t> v0 = WriteBlock(0, d);
        w.bytes.insert(w.bytes.end(), v0.begin() + 4, v0.end());
        standin::HostAllocator alloc;
        QuarnRuntimeParams q;
        ASSERT_EQ(q.Init(&alloc, w.bytes.data(), static_cast<AkUInt32>(w.bytes.size())), AK_Success);
        EXPECT_EQ(q.mParams.percent_wet, 0.0f) << version;
        EXPECT_EQ(q.mParams.input_gain_db, d.inputGain) << version;
        EXPECT_EQ(q.mParams.bands[3].release_ms, d.bands[3].release) << version;
    }
}

TEST(ParamsBlock, LaterBlockKeepsWhatItsVersionDoesNotCarry)
{
    standin::HostAllocator alloc;
    QuarnRuntimeParams q;
    q.Init(&alloc, nullptr, 0);
    q.SetParam(73, "Kept", 5);
    BlockSettings s = DistinctSettings();
    const std::vector<uint8_t> v3 = WriteBlock(3, s);
    // A version-3 block sets the mode but leaves the earlier name "Kept" untouched.
    ASSERT_EQ(q.SetParamsBlock(v3.data(), static_cast<AkUInt32>(v3.size())), AK_Success);
    EXPECT_EQ(q.mSidechainMode, QuarnSidechainMode::WriteMultiple);
    EXPECT_STREQ(q.mSidechainOutputName, "Kept");

    s.outputName = std::string(70, 'n');
    const std::vector<uint8_t> v4 = WriteBlock(4, s);
    ASSERT_EQ(q.SetParamsBlock(v4.data(), static_cast<AkUInt32>(v4.size())), AK_Success);
    // A 70-letter name from a block is cut to 62 letters, the same as through SetParam 73.
    EXPECT_EQ(std::string(q.mSidechainOutputName), std::string(62, 'n'));
    EXPECT_EQ(q.mSidechainOutputName[63], 0);
}

TEST(ParamsBlock, TruncatedBlocksAreRefusedAndChangeNothing)
{
    const BlockSettings s = DistinctSettings();
    standin::HostAllocator alloc;
    QuarnRuntimeParams q;
    q.Init(&alloc, nullptr, 0);
    q.SetParam(73, "Before", 7);
    const QuarnRuntimeParams before(q);
    for (int version = 0; version <= 4; ++version) {
        const std::vector<uint8_t> full = WriteBlock(version, s);
        // Every prefix from 1 byte up to one short of the full length, for each version, is
        // refused with AK_Fail. The object must still match its earlier snapshot, so nothing from
        // a partial block is stored.
        for (size_t len = 1; len < full.size(); ++len) {
            // An exact-size copy, so a read past it shows under the sanitizer.
            std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
            ASSERT_EQ(q.SetParamsBlock(cut.data(), static_cast<AkUInt32>(len)), AK_Fail)
                << "version " << version << " length " << len;
            ASSERT_TRUE(Same(q, before)) << "version " << version << " length " << len;
        }
    }
    // A null block with a nonzero size is refused the same way.
    EXPECT_EQ(q.SetParamsBlock(nullptr, 20), AK_Fail);
    EXPECT_TRUE(Same(q, before));

    // Init with a refused block reports it.
    const std::vector<uint8_t> v1 = WriteBlock(1, s);
    QuarnRuntimeParams fresh;
    // A version-1 block cut to 100 bytes makes Init itself return AK_Fail.
    EXPECT_EQ(fresh.Init(&alloc, v1.data(), 100), AK_Fail);
}

#ifdef AK_ENABLE_ASSERTS
TEST(ParamsBlock, LeftoverBytesAreReportedButRead)
{
    Asserts().clear();
    // This test is outside the fixture, so it installs and removes the hook itself.
    AK::AssertHook() = &RecordAssert;
    std::vector<uint8_t> block = WriteBlock(1, DistinctSettings());
    // One byte past a complete version-1 block: Init still succeeds and reads the block, but
    // raises exactly one assertion about the leftover size.
    block.push_back(9);
    standin::HostAllocator alloc;
    QuarnRuntimeParams q;
    EXPECT_EQ(q.Init(&alloc, block.data(), static_cast<AkUInt32>(block.size())), AK_Success);
    AK::AssertHook() = nullptr;
    ASSERT_EQ(Asserts().size(), 1u);
    EXPECT_EQ(Asserts()[0], "in_ulBlockSize == 0 || eResult != AK_Success");
}
#endif

} // namespace
