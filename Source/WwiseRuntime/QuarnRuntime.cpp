/*
 * Runs the effect in the sound engine. The registration record and factory functions create effect
 * and parameter objects through the host allocator. Init records the channel layout, wraps the
 * allocator for the DSP library and configures the engine. Execute rebuilds the engine's parameter
 * record from the parameter object on every buffer and points the engine at the channels that are
 * not bypassed only. It processes them in place, then posts monitoring data and writes sidechain
 * levels as game parameters. Term deletes the object with the allocator that created it, and the
 * destructor frees the engine.
 */
#include "QuarnRuntime.h"

#include <cstring>

namespace {

// The DSP library allocates through the host's plug-in allocator. Requests
// below 8 bytes ask for 8, so the host never sees a zero-byte request.
void* AllocThunk(void* allocator, size_t bytes)
{
    return static_cast<AK::IAkPluginMemAlloc*>(allocator)->Malloc(bytes < 8 ? 8 : bytes, __FILE__, __LINE__);
}

void FreeThunk(void* allocator, void* ptr)
{
    static_cast<AK::IAkPluginMemAlloc*>(allocator)->Free(ptr);
}

korva_alloc_t WrapAllocator(AK::IAkPluginMemAlloc* allocator)
{
    korva_alloc_t record;
    // The DSP library calls these thunks with the allocator pointer, which carries no type, so
    // they cast it back to the host interface.
    record.alloc = AllocThunk;
    record.free = FreeThunk;
    record.allocator = allocator;
    return record;
}

} // namespace

// Ties the effect type and identifier pair to the two factories, and the engine calls them through
// the library's plug-in list.
AK_DLLEXPORT AK::PluginRegistration KorvantheQuarnRegistration(AkPluginTypeEffect, kQuarnCompanyID, kQuarnPluginID,
                                                                CreateKorvantheQuarn, CreateKorvantheQuarnParams,
                                                                nullptr, nullptr);

AK::IAkPlugin* CreateKorvantheQuarn(AK::IAkPluginMemAlloc* in_pAllocator)
{
    // Objects come from the host allocator, and Term must hand back the same allocator to delete
    // them.
    return AK_PLUGIN_NEW(in_pAllocator, QuarnRuntime());
}

AK::IAkPluginParam* CreateKorvantheQuarnParams(AK::IAkPluginMemAlloc* in_pAllocator)
{
    return AK_PLUGIN_NEW(in_pAllocator, QuarnRuntimeParams());
}

QuarnRuntime::QuarnRuntime()
    : mDsp(nullptr), mSampleRate(0), mCenterIndex(-1), mLFEIndex(-1), mParams(nullptr), m_pAllocator(nullptr),
      mContext(nullptr)
{
}

QuarnRuntime::~QuarnRuntime()
{
    // The engine exists only if Init got past allocation.
    if (mDsp)
        mDsp->free(mDsp);
}

AKRESULT QuarnRuntime::Term(AK::IAkPluginMemAlloc* in_pAllocator)
{
    AK_PLUGIN_DELETE(in_pAllocator, this);
    return AK_Success;
}

AKRESULT QuarnRuntime::Reset()
{
    if (!mDsp)
        return AK_Fail;
    // The DSP library reports failure as nonzero, and every call in this file uses the same test.
    return mDsp->reset(mDsp) != 0 ? AK_Fail : AK_Success;
}

AKRESULT QuarnRuntime::GetPluginInfo(AkPluginInfo& out_rPluginInfo)
{
    out_rPluginInfo = AkPluginInfo();
    out_rPluginInfo.eType = AkPluginTypeEffect;
    out_rPluginInfo.uBuildVersion = AK_WWISESDK_VERSION_COMBINED;
    out_rPluginInfo.bIsInPlace = true;
    out_rPluginInfo.bCanRunOnObjectConfig = true;
    out_rPluginInfo.bCanChangeRate = false;
    out_rPluginInfo.bReserved = false;
    out_rPluginInfo.bCanProcessObjects = false;
    out_rPluginInfo.bIsDeviceEffect = false;
    out_rPluginInfo.bUsesGainAttribute = false;
    return AK_Success;
}

AKRESULT QuarnRuntime::TimeSkip(AkUInt32 /*in_uFrames*/)
{
    // Filter memory and band gains stay as they are while the voice is virtual.
    return AK_DataReady;
}

AKRESULT QuarnRuntime::Init(AK::IAkPluginMemAlloc* in_pAllocator, AK::IAkEffectPluginContext* in_pFXCtx,
                            AK::IAkPluginParam* in_pParams, AkAudioFormat& in_rFormat)
{
    // The engine orders channels left, right, centre, the others, LFE last.
    const int numChannels = static_cast<int>(in_rFormat.GetNumChannels());
    // For a 5.1 buffer of 6 channels the centre is 2 and the LFE is 5. For stereo both are -1, so
    // every channel falls under BypassOther.
    mCenterIndex = in_rFormat.HasCenter() ? 2 : -1;
    mLFEIndex = in_rFormat.HasLFE() ? numChannels - 1 : -1;

    mParams = static_cast<QuarnRuntimeParams*>(in_pParams);
    m_pAllocator = in_pAllocator;
    mSampleRate = static_cast<int>(in_rFormat.uSampleRate);
    mContext = in_pFXCtx;

    korva_alloc_t allocator = WrapAllocator(in_pAllocator);
    mDsp = korva_quarn_alloc(&allocator);
    if (!mDsp)
        return AK_InsufficientMemory;

    // The parameter object supplies the user values, and the fields that only the engine knows are
    // filled in over them.
    korva_quarn_params_t params = mParams->GetParamStruct();
    params.sample_rate = mSampleRate;
    params.num_channels = numChannels;
    params.max_num_samples = mContext->GlobalContext()->GetMaxBufferLength();
    return mDsp->set_params(mDsp, &params) != 0 ? AK_Fail : AK_Success;
}

void QuarnRuntime::Execute(AkAudioBuffer* io_pBuffer)
{
    if (!mDsp || !mParams || !io_pBuffer)
        return;

    const int numChannels = static_cast<int>(io_pBuffer->NumChannels());
    korva_quarn_params_t params = mParams->GetParamStruct();
    params.sample_rate = mSampleRate;
    // Each buffer is processed at its own valid length.
    params.max_num_samples = io_pBuffer->uValidFrames;

    const QuarnSidechainMode mode = mParams->mSidechainMode;
    const bool writeMode = mode == QuarnSidechainMode::WriteSingle || mode == QuarnSidechainMode::WriteMultiple;
    // monitoring_enabled arrives from the tool's GUI-visible switch. Write modes need the engine's
    // levels even when nothing is posted, but samples are only collected when data will actually
    // be posted.
    const bool monitoring = params.monitoring_enabled != 0 && mContext->CanPostMonitorData();
    params.monitoring_enabled = (monitoring || writeMode) ? 1 : 0;
    params.monitoring_include_samples = monitoring ? 1 : 0;
    // Both write modes run the engine with its sidechain off, because they only publish levels.
    if (mode == QuarnSidechainMode::ReadSingle)
        params.sidechain_mode = korva_quarn_sidechain_mode_manual_single;
    else if (mode == QuarnSidechainMode::ReadMultiple)
        params.sidechain_mode = korva_quarn_sidechain_mode_manual_multiple;
    else
        params.sidechain_mode = korva_quarn_sidechain_mode_off;

    auto shouldBypass = [&](int ch) {
        if (ch == mCenterIndex)
            return mParams->mBypassCenter;
        if (ch == mLFEIndex)
            return mParams->mBypassLFE;
        return mParams->mBypassOther;
    };
    // Counting first lets the engine be told the exact channel count. With BypassCenter and
    // BypassLFE on 5.1, 4 channels are processed.
    int processedChannels = 0;
    for (int ch = 0; ch < numChannels; ++ch) {
        if (!shouldBypass(ch))
            ++processedChannels;
    }
    if (processedChannels == 0)
        return;

    // An invalid record is refused on every buffer until it becomes valid; the
    // audio passes untouched meanwhile.
    params.num_channels = processedChannels;
    if (mDsp->set_params(mDsp, &params) != 0)
        return;

    // k numbers the processed channels densely, so with the centre bypassed, buffer channel 3
    // becomes engine channel 2.
    int k = 0;
    for (int ch = 0; ch < numChannels; ++ch) {
        if (shouldBypass(ch))
            continue;
        if (mDsp->set_channel_pointer(mDsp, k, io_pBuffer->GetChannel(static_cast<AkUInt32>(ch))) != 0)
            return;
        ++k;
    }
    if (mDsp->process(mDsp, io_pBuffer->uValidFrames) != 0)
        return;

    if (params.monitoring_enabled == 0)
        return;
    korva_quarn_monitoring_t* monData = nullptr;
    int monSize = 0;
    if (mDsp->get_monitoring_data(mDsp, &monData, &monSize) != 0 || !monData)
        return;
    // On the last buffer every sidechain parameter gets the end level instead of a measured one.
    const bool doneProcessing = io_pBuffer->eState == AK_NoMoreData;
    if (mode == QuarnSidechainMode::WriteSingle) {
        // A NUL suffix leaves the name as stored.
        WriteRTPC(doneProcessing ? kEndOfProcessingRtpcValue : monData->output_level, '\0');
    } else if (mode == QuarnSidechainMode::WriteMultiple) {
        for (int band = 0; band < KORVA_QUARN_MAX_NUM_BANDS; ++band) {
            // A band out of use carries the engine's linear floor, which would
            // read as about 0 dB and key a reading effect hard: send silence.
            const float level = band < params.num_bands ? monData->band_input_levels[band] : kEndOfProcessingRtpcValue;
            // Band 0 writes the name followed by '1', and band 3 the name followed by '4'.
            WriteRTPC(doneProcessing ? kEndOfProcessingRtpcValue : level, static_cast<char>('1' + band));
        }
    }
    if (monitoring)
        mContext->PostMonitorData(monData, static_cast<AkUInt32>(monSize));
}

void QuarnRuntime::WriteRTPC(float value, char suffix)
{
    // The parameter object keeps a second NUL behind the name, so the suffix
    // may take the terminator's place.
    char* name = mParams->mSidechainOutputName;
    // The suffix overwrites the terminator, and the second NUL written by StoreOutputName ends the
    // longer name. The terminator is restored at the end.
    const size_t len = std::strlen(name);
    name[len] = suffix;
    // The game-parameter identifier is derived from the final name, so each suffix yields a
    // different parameter.
    const AkRtpcID id = HashName(name);
    AK::IAkGlobalPluginContext* global = mContext->GlobalContext();
    global->SetRTPCValue(id, value, AK_INVALID_GAME_OBJECT, 0, AkCurveInterpolation_Linear, false);
#ifdef KORVA_QUARN_AUTHORING
    global->SetRTPCValue(id, value, AK_INVALID_GAME_OBJECT - 1, 0, AkCurveInterpolation_Linear, false);
#endif
    name[len] = '\0';
}

AkRtpcID QuarnRuntime::HashName(const char* name)
{
    return mContext->GlobalContext()->GetIDFromString(name);
}
