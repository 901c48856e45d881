/*
 * Holds the runtime parameters: the DSP engine's parameter record, plus the per-channel-kind
 * bypass switches, sidechain mode and sidechain output name that the runtime applies itself.
 * Values arrive either as a whole SoundBank block, through Init and SetParamsBlock, read in its
 * versioned layout by a bounds-checked reader, or one by one through SetParam, whose readers
 * refuse a size that doesn't fit the value's kind. Clone copies the whole object, and the runtime
 * reads these fields directly on every buffer.
 */
#include "QuarnRuntimeParams.h"

#include <cstring>

#include "AK/Tools/Common/AkAssert.h"

namespace {

// Manual sidechain levels start at this level, and no block carries them.
const AkReal32 kNoSidechainLevelDb = -100.0f;

// Value readers of SetParam. Each refuses a size that does not match its kind,
// so nothing is read past the value the host handed over.
bool ReadReal32(const void* in_pValue, AkUInt32 in_ulParamSize, AkReal32& out_value)
{
    // Debug builds stop on a wrong size, while release builds refuse it.
    AKASSERT(in_ulParamSize == sizeof(AkReal32));
    if (in_pValue == nullptr || in_ulParamSize != sizeof(AkReal32))
        return false;
    std::memcpy(&out_value, in_pValue, sizeof(out_value));
    return true;
}

bool ReadInt32(const void* in_pValue, AkUInt32 in_ulParamSize, AkInt32& out_value)
{
    AKASSERT(in_ulParamSize == sizeof(AkInt32));
    if (in_pValue == nullptr || in_ulParamSize != sizeof(AkInt32))
        return false;
    std::memcpy(&out_value, in_pValue, sizeof(out_value));
    return true;
}

// 2 bytes read as a 16-bit integer, 1 byte as an 8-bit one; nonzero is true.
bool ReadBool(const void* in_pValue, AkUInt32 in_ulParamSize, bool& out_value)
{
    // The host may hand a bool over as 1 or 2 bytes, and a 4-byte value is refused.
    AKASSERT(in_ulParamSize == sizeof(AkInt16) || in_ulParamSize == sizeof(AkInt8));
    if (in_pValue == nullptr)
        return false;
    if (in_ulParamSize == sizeof(AkInt16)) {
        AkInt16 v;
        std::memcpy(&v, in_pValue, sizeof(v));
        out_value = v != 0;
        return true;
    }
    if (in_ulParamSize == sizeof(AkInt8)) {
        AkInt8 v;
        std::memcpy(&v, in_pValue, sizeof(v));
        out_value = v != 0;
        return true;
    }
    return false;
}

AKRESULT StoreReal32(const void* in_pValue, AkUInt32 in_ulParamSize, float& out_field)
{
    AkReal32 v;
    if (!ReadReal32(in_pValue, in_ulParamSize, v))
        return AK_InvalidParameter;
    out_field = v;
    return AK_Success;
}

// Into a bool, or into an engine switch, which holds 0 or 1.
template <class Field>
AKRESULT StoreBool(const void* in_pValue, AkUInt32 in_ulParamSize, Field& out_field)
{
    bool v;
    if (!ReadBool(in_pValue, in_ulParamSize, v))
        return AK_InvalidParameter;
    // An integer field receives exactly 1 or 0.
    out_field = static_cast<Field>(v ? 1 : 0);
    return AK_Success;
}

// Sequential reader over a parameter block that never reads past its end.
class BlockReader {
public:
    BlockReader(const void* in_pData, AkUInt32 in_uSize)
        : mData(static_cast<const AkUInt8*>(in_pData)), mRemaining(in_pData ? in_uSize : 0)
    {
    }

    bool Real32(AkReal32& out_value) { return Take(&out_value, sizeof(out_value)); }
    bool Int32(AkInt32& out_value) { return Take(&out_value, sizeof(out_value)); }
    bool Flag(bool& out_value)
    {
        AkInt32 v;
        if (!Int32(v))
            return false;
        out_value = v != 0;
        return true;
    }
    // The NUL-ended text at the read position; false when no NUL lies inside
    // the block.
    bool String(const char*& out_pszText, AkUInt32& out_uBytes)
    {
        // The search is bounded by the bytes that remain, so a block with no NUL fails instead of
        // reading beyond its end.
        const void* nul = mRemaining ? std::memchr(mData, 0, mRemaining) : nullptr;
        if (!nul)
            return false;
        out_pszText = reinterpret_cast<const char*>(mData);
        // The count includes the NUL, so "abc" takes 4 bytes.
        out_uBytes = static_cast<AkUInt32>(static_cast<const AkUInt8*>(nul) - mData) + 1;
        mData += out_uBytes;
        mRemaining -= out_uBytes;
        return true;
    }
    AkUInt32 Remaining() const { return mRemaining; }

private:
    bool Take(void* out_pValue, AkUInt32 in_uBytes)
    {
        // A partial value is never taken: with 2 bytes left, a Real32 read fails and the position
        // stays put.
        if (mRemaining < in_uBytes)
            return false;
        std::memcpy(out_pValue, mData, in_uBytes);
        mData += in_uBytes;
        mRemaining -= in_uBytes;
        return true;
    }

    const AkUInt8* mData;
    AkUInt32 mRemaining;
};

} // namespace

QuarnRuntimeParams::QuarnRuntimeParams()
    : mBypassCenter(false), mBypassLFE(false), mBypassOther(false), mSidechainMode(QuarnSidechainMode::Off),
      mSidechainOutputName(), mParams()
{
}

AK::IAkPluginParam* QuarnRuntimeParams::Clone(AK::IAkPluginMemAlloc* in_pAllocator)
{
    return AK_PLUGIN_NEW(in_pAllocator, QuarnRuntimeParams(*this));
}

AKRESULT QuarnRuntimeParams::Init(AK::IAkPluginMemAlloc* /*in_pAllocator*/, const void* in_pParamsBlock,
                                  AkUInt32 in_ulBlockSize)
{
    // Everything is reset before either path, so an older block leaves its newer fields at these
    // values: bypasses off, mode off, empty name, no output clipping.
    mBypassCenter = false;
    mBypassLFE = false;
    mBypassOther = false;
    // No sidechain until the host or a block says otherwise.
    mSidechainMode = QuarnSidechainMode::Off;
    std::memset(mSidechainOutputName, 0, sizeof(mSidechainOutputName));
    std::memset(&mParams, 0, sizeof(mParams));
    mParams.manual_sidechain_db = kNoSidechainLevelDb;
    for (korva_quarn_band_params_t& band : mParams.bands)
        band.manual_sidechain_db = kNoSidechainLevelDb;

    // A block supplies every value it carries, and the defaults below apply only when there is no
    // block.
    if (in_ulBlockSize != 0)
        return SetParamsBlock(in_pParamsBlock, in_ulBlockSize);

    // Without a block the effect is fully wet and uses every band, with crossovers at 100, 1000
    // and 5000 Hz, ratio 2, 10 ms attack and 50 ms release. Gains and thresholds stay at 0.
    mParams.percent_wet = 100.0f;
    mParams.num_bands = KORVA_QUARN_MAX_NUM_BANDS;
    mParams.crossovers_hz[0] = 100.0f;
    mParams.crossovers_hz[1] = 1000.0f;
    mParams.crossovers_hz[2] = 5000.0f;
    for (korva_quarn_band_params_t& band : mParams.bands) {
        band.ratio = 2.0f;
        band.attack_ms = 10.0f;
        band.release_ms = 50.0f;
    }
    return AK_Success;
}

AKRESULT QuarnRuntimeParams::Term(AK::IAkPluginMemAlloc* in_pAllocator)
{
    AK_PLUGIN_DELETE(in_pAllocator, this);
    return AK_Success;
}

void QuarnRuntimeParams::StoreOutputName(const char* in_pszName, AkUInt32 in_uMaxBytes)
{
    AkUInt32 len = 0;
    // Copies up to the first NUL, at most kSidechainOutputNameMaxChars bytes and at most
    // in_uMaxBytes. A name with no terminator within in_uMaxBytes is cut at that count.
    while (len < kSidechainOutputNameMaxChars && len < in_uMaxBytes && in_pszName[len] != 0)
        ++len;
    std::memcpy(mSidechainOutputName, in_pszName, len);
    mSidechainOutputName[len] = 0;
    // The second NUL lets WriteRTPC put a suffix character in place of the first one.
    mSidechainOutputName[len + 1] = 0;
}

AKRESULT QuarnRuntimeParams::SetParam(AkPluginParamID in_ParamID, const void* in_pValue, AkUInt32 in_ulParamSize)
{
    // Converted to int so that the band arithmetic below can go negative.
    const int id = in_ParamID;
    switch (id) {
    case KORVA_QUARNPARAM_INPUTGAIN:
        return StoreReal32(in_pValue, in_ulParamSize, mParams.input_gain_db);
    case KORVA_QUARNPARAM_OUTPUTGAIN:
        return StoreReal32(in_pValue, in_ulParamSize, mParams.output_gain_db);
    case KORVA_QUARNPARAM_NUMBANDS: {
        AkInt32 v;
        if (!ReadInt32(in_pValue, in_ulParamSize, v))
            return AK_InvalidParameter;
        mParams.num_bands = v;
        return AK_Success;
    }
    case KORVA_QUARNPARAM_WETMIX:
        return StoreReal32(in_pValue, in_ulParamSize, mParams.percent_wet);
    case KORVA_QUARNPARAM_BYPASSCENTER:
        return StoreBool(in_pValue, in_ulParamSize, mBypassCenter);
    case KORVA_QUARNPARAM_BYPASSLFE:
        return StoreBool(in_pValue, in_ulParamSize, mBypassLFE);
    case KORVA_QUARNPARAM_BYPASSOTHER:
        return StoreBool(in_pValue, in_ulParamSize, mBypassOther);
    case KORVA_QUARNPARAM_GUIVISIBLE:
        // This becomes the tool's request for monitoring, and Execute grants it only when the
        // context can post data.
        return StoreBool(in_pValue, in_ulParamSize, mParams.monitoring_enabled);
    case KORVA_QUARNPARAM_VERSION: {
        // The value is size-checked and then dropped, because the version only matters to the
        // authoring side.
        AkInt32 ignored;
        return ReadInt32(in_pValue, in_ulParamSize, ignored) ? AK_Success : AK_InvalidParameter;
    }
    case KORVA_QUARNPARAM_LIMITOUTPUT:
        return StoreBool(in_pValue, in_ulParamSize, mParams.clip_output);
    case KORVA_QUARNPARAM_CROSSOVER1:
    case KORVA_QUARNPARAM_CROSSOVER2:
    case KORVA_QUARNPARAM_CROSSOVER3:
        // The array index is the offset from CROSSOVER1, so CROSSOVER3 stores into element 2.
        return StoreReal32(in_pValue, in_ulParamSize, mParams.crossovers_hz[id - KORVA_QUARNPARAM_CROSSOVER1]);
    case KORVA_QUARNPARAM_SIDECHAINLEVEL:
        return StoreReal32(in_pValue, in_ulParamSize, mParams.manual_sidechain_db);
    case KORVA_QUARNPARAM_USESIDECHAIN: {
        bool ignored;
        // The legacy switch is checked for size and dropped, because the runtime follows only
        // SidechainMode.
        return ReadBool(in_pValue, in_ulParamSize, ignored) ? AK_Success : AK_InvalidParameter;
    }
    case KORVA_QUARNPARAM_SIDECHAINMODE: {
        AkInt32 v;
        if (!ReadInt32(in_pValue, in_ulParamSize, v))
            return AK_InvalidParameter;
        // The integer maps directly onto QuarnSidechainMode.
        mSidechainMode = static_cast<QuarnSidechainMode>(v);
        return AK_Success;
    }
    case KORVA_QUARNPARAM_SIDECHAINOUTPUTNAME:
        if (in_pValue == nullptr)
            return AK_InvalidParameter;
        AKASSERT(in_ulParamSize >= 1 && in_ulParamSize < 1000 && ((char*)in_pValue)[in_ulParamSize - 1] == 0);
        // The assertion fires only in debug builds, so release builds test the zero size here.
        if (in_ulParamSize == 0)
            return AK_InvalidParameter;
        // Only the bytes the host handed over are looked at, terminator or not.
        StoreOutputName(static_cast<const char*>(in_pValue), in_ulParamSize);
        return AK_Success;
    default:
        break;
    }

    // Band fields; the unused global identifiers (60, 64 to 69) land here too
    // and fall outside the bands.
    const int band = (id - 10) / 10;
    // Band identifiers are 10 * band + 10 + field, so identifier 23 is band 1, field 3 (attack).
    // An identifier below 10 truncates to band 0 with a negative field and falls to the default
    // case.
    const int field = id - 10 * band - 10;
    AKASSERT(band >= 0 && band < KORVA_QUARN_MAX_NUM_BANDS);
    if (band < 0 || band >= KORVA_QUARN_MAX_NUM_BANDS)
        return AK_InvalidParameter;
    korva_quarn_band_params_t& b = mParams.bands[band];
    // Each band has fields 0 to 7, and any other field is refused.
    switch (field) {
    case 0:
        return StoreReal32(in_pValue, in_ulParamSize, b.threshold_db);
    case 1:
        return StoreReal32(in_pValue, in_ulParamSize, b.ratio);
    case 2:
        return StoreReal32(in_pValue, in_ulParamSize, b.gain_db);
    case 3:
        return StoreReal32(in_pValue, in_ulParamSize, b.attack_ms);
    case 4:
        return StoreReal32(in_pValue, in_ulParamSize, b.release_ms);
    case 5:
        return StoreBool(in_pValue, in_ulParamSize, b.solo);
    case 6:
        return StoreBool(in_pValue, in_ulParamSize, b.bypass);
    case 7:
        return StoreReal32(in_pValue, in_ulParamSize, b.manual_sidechain_db);
    default:
        AKASSERT(!"Invalid parameter.");
        return AK_InvalidParameter;
    }
}

AKRESULT QuarnRuntimeParams::SetParamsBlock(const void* in_pParamsBlock, AkUInt32 in_ulBlockSize)
{
    // Read into a copy: a refused block must leave this object untouched.
    QuarnRuntimeParams next(*this);
    korva_quarn_params_t& p = next.mParams;
    BlockReader reader(in_pParamsBlock, in_ulBlockSize);

    AkReal32 first = 0.0f;
    AkInt32 version = 0;
    bool ok = reader.Real32(first);
    if (ok) {
        // Version 0 has no marker, so any first value other than the marker is taken as the wet
        // amount.
        if (first == kParamsBlockMarker)
            ok = reader.Int32(version);
        else
            p.percent_wet = first; // version 0 starts with the wet amount
    }
    // Version 0 has already consumed the wet amount as its first value.
    if (ok && version >= 1)
        ok = reader.Real32(p.percent_wet);
    // The && chain stops at the first failed read, and once ok is false nothing further is read.
    ok = ok && reader.Real32(p.input_gain_db) && reader.Real32(p.output_gain_db) && reader.Int32(p.num_bands);
    for (float& crossover : p.crossovers_hz)
        ok = ok && reader.Real32(crossover);
    for (korva_quarn_band_params_t& b : p.bands) {
        ok = ok && reader.Real32(b.threshold_db) && reader.Real32(b.ratio) && reader.Real32(b.gain_db) &&
             reader.Real32(b.attack_ms) && reader.Real32(b.release_ms) && reader.Int32(b.solo) &&
             reader.Int32(b.bypass);
    }
    // Each version appends fields: version 1 adds the three channel bypasses, 2 output limiting, 3
    // the sidechain mode and 4 the output name.
    if (ok && version >= 1)
        ok = reader.Flag(next.mBypassCenter) && reader.Flag(next.mBypassLFE) && reader.Flag(next.mBypassOther);
    if (ok && version >= 2) {
        bool clip = false;
        ok = reader.Flag(clip);
        p.clip_output = clip ? 1 : 0;
    }
    if (ok && version >= 3) {
        AkInt32 mode = 0;
        ok = reader.Int32(mode);
        next.mSidechainMode = static_cast<QuarnSidechainMode>(mode);
    }
    if (ok && version >= 4) {
        const char* name = nullptr;
        AkUInt32 bytes = 0;
        ok = reader.String(name, bytes);
        if (ok)
            next.StoreOutputName(name, bytes);
    }

    const AKRESULT eResult = ok ? AK_Success : AK_Fail;
    // The object changes only when the whole block was read, so a refused block returns AK_Fail
    // and leaves the previous values in place.
    if (ok)
        *this = next;
    // Bytes left over mean the block was written by a later version (or
    // carries trailing bytes); it is still read as far as this version knows.
    in_ulBlockSize = reader.Remaining();
    AKASSERT(in_ulBlockSize == 0 || eResult != AK_Success);
    return eResult;
}
