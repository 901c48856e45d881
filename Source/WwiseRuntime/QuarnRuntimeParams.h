#ifndef KORVA_QUARN_RUNTIME_PARAMS_H
#define KORVA_QUARN_RUNTIME_PARAMS_H

// The effect's parameter object in the sound engine: filled from the
// SoundBank parameter block, updated one value at a time by identifier, and
// read by the effect before every buffer.

#include "AK/SoundEngine/Common/IAkPlugin.h"
#include "dsp/quarn/quarn.h"

// Parameter identifiers of SetParam. Band fields are 10 + 10 x band + field.
enum QuarnParamID : AkPluginParamID {
    KORVA_QUARNPARAM_BAND1THRESHOLD = 10,
    KORVA_QUARNPARAM_BAND1RATIO = 11,
    KORVA_QUARNPARAM_BAND1GAIN = 12,
    KORVA_QUARNPARAM_BAND1ATTACK = 13,
    KORVA_QUARNPARAM_BAND1RELEASE = 14,
    KORVA_QUARNPARAM_BAND1SOLO = 15,
    KORVA_QUARNPARAM_BAND1BYPASS = 16,
    KORVA_QUARNPARAM_BAND1SIDECHAINLEVEL = 17,
    KORVA_QUARNPARAM_BAND2THRESHOLD = 20,
    KORVA_QUARNPARAM_BAND2RATIO = 21,
    KORVA_QUARNPARAM_BAND2GAIN = 22,
    KORVA_QUARNPARAM_BAND2ATTACK = 23,
    KORVA_QUARNPARAM_BAND2RELEASE = 24,
    KORVA_QUARNPARAM_BAND2SOLO = 25,
    KORVA_QUARNPARAM_BAND2BYPASS = 26,
    KORVA_QUARNPARAM_BAND2SIDECHAINLEVEL = 27,
    KORVA_QUARNPARAM_BAND3THRESHOLD = 30,
    KORVA_QUARNPARAM_BAND3RATIO = 31,
    KORVA_QUARNPARAM_BAND3GAIN = 32,
    KORVA_QUARNPARAM_BAND3ATTACK = 33,
    KORVA_QUARNPARAM_BAND3RELEASE = 34,
    KORVA_QUARNPARAM_BAND3SOLO = 35,
    KORVA_QUARNPARAM_BAND3BYPASS = 36,
    KORVA_QUARNPARAM_BAND3SIDECHAINLEVEL = 37,
    KORVA_QUARNPARAM_BAND4THRESHOLD = 40,
    KORVA_QUARNPARAM_BAND4RATIO = 41,
    KORVA_QUARNPARAM_BAND4GAIN = 42,
    KORVA_QUARNPARAM_BAND4ATTACK = 43,
    KORVA_QUARNPARAM_BAND4RELEASE = 44,
    KORVA_QUARNPARAM_BAND4SOLO = 45,
    KORVA_QUARNPARAM_BAND4BYPASS = 46,
    KORVA_QUARNPARAM_BAND4SIDECHAINLEVEL = 47,
    KORVA_QUARNPARAM_INPUTGAIN = 50,
    KORVA_QUARNPARAM_OUTPUTGAIN = 51,
    KORVA_QUARNPARAM_NUMBANDS = 52,
    KORVA_QUARNPARAM_WETMIX = 53,
    KORVA_QUARNPARAM_BYPASSCENTER = 54,
    KORVA_QUARNPARAM_BYPASSLFE = 55,
    KORVA_QUARNPARAM_BYPASSOTHER = 56,
    KORVA_QUARNPARAM_GUIVISIBLE = 57,
    KORVA_QUARNPARAM_VERSION = 58,
    KORVA_QUARNPARAM_LIMITOUTPUT = 59,
    KORVA_QUARNPARAM_CROSSOVER1 = 61,
    KORVA_QUARNPARAM_CROSSOVER2 = 62,
    KORVA_QUARNPARAM_CROSSOVER3 = 63,
    KORVA_QUARNPARAM_SIDECHAINLEVEL = 70,
    KORVA_QUARNPARAM_USESIDECHAIN = 71,
    KORVA_QUARNPARAM_SIDECHAINMODE = 72,
    KORVA_QUARNPARAM_SIDECHAINOUTPUTNAME = 73
};

// Sidechain mode as the host and the SoundBank store it. Stored as sent, so
// it may hold other values, which act as Off.
enum class QuarnSidechainMode : AkInt32 {
    Off = 0,
    ReadSingle = 1,    // every band keyed by the level of identifier 70
    WriteSingle = 2,   // the output level goes to the game parameter named by the output name
    ReadMultiple = 3,  // every band keyed by its own level (17, 27, 37, 47)
    WriteMultiple = 4  // the band input levels go to the output name plus "1" to "4"
};

// SoundBank parameter block: a marker, a version, then the fields of that
// version, unaligned little-endian. Written as version 4.
static const AkReal32 kParamsBlockMarker = -42.0f;
static const AkInt32 kParamsBlockVersion = 4;
static const AkUInt32 kParamsBlockVersion4FixedBytes = 168; // the name and its NUL follow

// Longest sidechain output name kept; the buffer holds the name, its NUL and
// a second NUL, so a one-character suffix can replace the first NUL.
static const AkUInt32 kSidechainOutputNameMaxChars = 62;

class QuarnRuntimeParams : public AK::IAkPluginParam {
public:
    QuarnRuntimeParams();
    QuarnRuntimeParams(const QuarnRuntimeParams& in_rCopy) = default;
    QuarnRuntimeParams& operator=(const QuarnRuntimeParams& in_rCopy) = default;
    ~QuarnRuntimeParams() override = default;

    AKRESULT SetParam(AkPluginParamID in_ParamID, const void* in_pValue, AkUInt32 in_ulParamSize) override;
    AK::IAkPluginParam* Clone(AK::IAkPluginMemAlloc* in_pAllocator) override;
    AKRESULT Init(AK::IAkPluginMemAlloc* in_pAllocator, const void* in_pParamsBlock, AkUInt32 in_ulBlockSize) override;
    AKRESULT Term(AK::IAkPluginMemAlloc* in_pAllocator) override;
    // A block shorter than its version's fields, or a name without its NUL
    // inside the block, is refused with AK_Fail and changes nothing.
    AKRESULT SetParamsBlock(const void* in_pParamsBlock, AkUInt32 in_ulBlockSize) override;

    const korva_quarn_params_t& GetParamStruct() const { return mParams; }

    bool mBypassCenter;
    bool mBypassLFE;
    bool mBypassOther;
    QuarnSidechainMode mSidechainMode;
    char mSidechainOutputName[kSidechainOutputNameMaxChars + 2];
    korva_quarn_params_t mParams;

private:
    void StoreOutputName(const char* in_pszName, AkUInt32 in_uMaxBytes);
};

#endif
