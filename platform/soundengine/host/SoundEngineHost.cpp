/*
 * Runs sound-engine effect plug-ins without an engine: it opens a plug-in library with dlopen,
 * walks its registration list, and drives one effect's parameter object and in-place effect
 * through create, Init, SetParam, Execute and Term. Every allocation the plug-in makes goes
 * through HostAllocator, which keeps a map of live blocks, counts calls and foreign frees, and can
 * fail one chosen allocation. The global and effect contexts either hand RTPC calls and monitoring
 * data to a callback or log them. ProcessPlanar cuts planar channel vectors into blocks no longer
 * than the global context's maximum buffer length and runs each block through Execute.
 */
#include "SoundEngineHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace standin {

HostAllocator::~HostAllocator()
{
    // Blocks still in mLive were never passed to Free; they are released here so nothing the
    // plug-in allocated outlives the allocator.
    for (auto& block : mLive)
        ::operator delete(block.first);
}

void* HostAllocator::Malloc(std::size_t in_uSize, const char* in_pszFile, AkUInt32 in_uLine)
{
    ++mAllocs;
    // A call without file or line is only counted as untracked; it is served like any other.
    if (in_pszFile == nullptr || in_uLine == 0)
        ++mUntrackedAllocs;
    // mSmallest of 0 means no allocation yet, so the first size always sets it; a 0-byte request
    // leaves it at 0 and the next call sets it again.
    if (mSmallest == 0 || in_uSize < mSmallest)
        mSmallest = in_uSize;
    // mAllocs counts every call from 1, failed ones too: with mFailAt 3 the third Malloc returns
    // null, and only that one, since mAllocs keeps rising. 0 turns this off.
    if (mFailAt != 0 && mAllocs == mFailAt) {
        ++mFailures;
        return nullptr;
    }
    // From the process's own heap, as every other allocation of the host.
    void* p = ::operator new(in_uSize ? in_uSize : 1, std::nothrow);
    // A 0-byte request was served one byte, so each block has its own address to key mLive; null
    // here means the heap refused.
    if (!p) {
        ++mFailures;
        return nullptr;
    }
    // No exception may cross the plug-in's code: where the record of live
    // blocks cannot grow, the allocation fails as an engine's does.
    try {
        mLive.emplace(p, in_uSize);
    } catch (const std::bad_alloc&) {
        ::operator delete(p);
        ++mFailures;
        return nullptr;
    }
    return p;
}

void HostAllocator::Free(void* in_pMemAddress)
{
    // Every call is counted, a null one too, which then does nothing.
    ++mFrees;
    if (in_pMemAddress == nullptr)
        return;
    // An address not in mLive, never handed out here or already freed, is counted and not deleted.
    if (mLive.erase(in_pMemAddress) == 0) {
        ++mForeignFrees;
        return;
    }
    ::operator delete(in_pMemAddress);
}

// Case-insensitive 32-bit FNV-1: starting from the offset basis, each byte multiplies by the
// prime, then XORs the byte with ASCII A to Z lowercased, so "Gain" and "GAIN" hash alike. A null
// or empty name returns the basis.
AkUInt32 HashName(const char* in_pszName)
{
    AkUInt32 hash = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in_pszName); p && *p; ++p) {
        unsigned char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        hash *= 16777619u;
        hash ^= c;
    }
    return hash;
}

AKRESULT HostGlobalContext::SetRTPCValue(AkRtpcID in_rtpcID, AkRtpcValue in_value, AkGameObjectID in_gameObjectID,
                                         AkTimeMs in_uValueChangeDuration, AkCurveInterpolation in_eFadeCurve,
                                         bool in_bBypassInternalValueInterpolation)
{
    const RtpcCall call = {in_rtpcID, in_value, in_gameObjectID, in_uValueChangeDuration, in_eFadeCurve,
                           in_bBypassInternalValueInterpolation};
    // With a callback installed the call goes only to it and is not kept in rtpcCalls; the result
    // is always success.
    if (onRtpcCall)
        onRtpcCall(call);
    else
        rtpcCalls.push_back(call);
    return AK_Success;
}

AKRESULT HostEffectContext::PostMonitorData(void* in_pData, AkUInt32 in_uDataSize)
{
    // Null data is accepted only with size 0, which logs an empty record.
    if (in_pData == nullptr && in_uDataSize != 0)
        return AK_InvalidParameter;
    if (onMonitorData) {
        onMonitorData(in_pData, in_uDataSize);
        return AK_Success;
    }
    // Without a callback the bytes are copied, so the logged record does not depend on the
    // plug-in's buffer.
    const AkUInt8* bytes = static_cast<const AkUInt8*>(in_pData);
    postedMonitorData.emplace_back(bytes, bytes + in_uDataSize);
    return AK_Success;
}

PluginLibrary::~PluginLibrary()
{
    if (mHandle)
        dlclose(mHandle);
}

bool PluginLibrary::Load(const std::string& in_path, std::string* out_error)
{
    // Loading again drops the previous library first, so registrations taken from Head or Find
    // before this call are invalid even if the new load fails.
    if (mHandle) {
        dlclose(mHandle);
        mHandle = nullptr;
        mList = nullptr;
    }
    // RTLD_LOCAL: two plug-in libraries loaded side by side each keep their own
    // plug-in list.
    void* handle = dlopen(in_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (out_error) {
            const char* why = dlerror();
            *out_error = "cannot load plug-in library " + in_path + ": " + (why ? why : "unknown error");
        }
        return false;
    }
    // The symbol is a pointer variable; dlsym gives its address, so Head reads the current list
    // head through it at each call.
    void* list = dlsym(handle, "g_pAKPluginList");
    if (!list) {
        if (out_error)
            *out_error = "no plug-in list (g_pAKPluginList) in " + in_path;
        dlclose(handle);
        return false;
    }
    mHandle = handle;
    mList = static_cast<AK::PluginRegistration**>(list);
    return true;
}

const AK::PluginRegistration* PluginLibrary::Head() const
{
    return mList ? *mList : nullptr;
}

const AK::PluginRegistration* PluginLibrary::Find(AkPluginType in_eType, AkUInt32 in_companyID,
                                                  AkUInt32 in_pluginID) const
{
    // The first match in pNext order wins if a library registers the same type and ids twice.
    for (const AK::PluginRegistration* r = Head(); r; r = r->pNext) {
        if (r->m_eType == in_eType && r->m_ulCompanyID == in_companyID && r->m_ulPluginID == in_pluginID)
            return r;
    }
    return nullptr;
}

AudioBuffer::AudioBuffer(AkChannelConfig in_config, AkUInt16 in_uMaxFrames)
    : mSamples(static_cast<std::size_t>(in_config.uNumChannels) * in_uMaxFrames)
{
    // The buffer starts full and ready; ProcessPlanar sets uValidFrames and eState per block.
    mBuffer.pData = mSamples.data();
    mBuffer.channelConfig = in_config;
    mBuffer.uMaxFrames = in_uMaxFrames;
    mBuffer.uValidFrames = in_uMaxFrames;
    mBuffer.eState = AK_DataReady;
}

EffectInstance::EffectInstance(const AK::PluginRegistration& in_registration, HostAllocator& in_allocator,
                               HostGlobalContext& in_global)
    : mRegistration(in_registration), mAllocator(in_allocator), mGlobal(in_global), mContext(in_global)
{
}

EffectInstance::~EffectInstance()
{
    Term();
}

AKRESULT EffectInstance::Init(const AkAudioFormat& in_format, const void* in_pBlock, AkUInt32 in_uBlockSize)
{
    // InitParams terms whatever was live, so Init on a running instance starts over.
    const AKRESULT result = InitParams(in_pBlock, in_uBlockSize);
    return result != AK_Success ? result : InitEffect(in_format);
}

AKRESULT EffectInstance::InitParams(const void* in_pBlock, AkUInt32 in_uBlockSize)
{
    Term();
    if (!mRegistration.m_pCreateParamFunc)
        return AK_Fail;
    mParams = mRegistration.m_pCreateParamFunc(&mAllocator);
    if (!mParams)
        return AK_InsufficientMemory;
    const AKRESULT result = mParams->Init(&mAllocator, in_pBlock, in_uBlockSize);
    if (result != AK_Success)
        Term();
    return result;
}

AKRESULT EffectInstance::InitEffect(const AkAudioFormat& in_format)
{
    // InitParams must come first, and a second InitEffect needs another InitParams in between.
    if (!mParams || mEffect || !mRegistration.m_pCreateFunc)
        return AK_Fail;
    mFormat = in_format;
    AK::IAkPlugin* plugin = mRegistration.m_pCreateFunc(&mAllocator);
    if (!plugin) {
        // Term also drops the parameter object, so after any failure here InitParams must run
        // again.
        Term();
        return AK_InsufficientMemory;
    }
    // The engine only runs in-place effects built for its own interface
    // version; anything else is handed back at once.
    AkPluginInfo info;
    if (plugin->GetPluginInfo(info) != AK_Success || info.eType != AkPluginTypeEffect || !info.bIsInPlace ||
        info.uBuildVersion != AK_WWISESDK_VERSION_COMBINED) {
        plugin->Term(&mAllocator);
        Term();
        return AK_NotCompatible;
    }
    // The cast rests on the in-place and effect-type checks above.
    mEffect = static_cast<AK::IAkInPlaceEffectPlugin*>(plugin);
    const AKRESULT result = mEffect->Init(&mAllocator, &mContext, mParams, mFormat);
    if (result != AK_Success)
        Term();
    return result;
}

AKRESULT EffectInstance::SetParam(AkPluginParamID in_id, const void* in_pValue, AkUInt32 in_uSize)
{
    return mParams ? mParams->SetParam(in_id, in_pValue, in_uSize) : AK_Fail;
}

AKRESULT EffectInstance::SetReal32(AkPluginParamID in_id, AkReal32 in_value)
{
    return SetParam(in_id, &in_value, sizeof(in_value));
}

AKRESULT EffectInstance::SetInt32(AkPluginParamID in_id, AkInt32 in_value)
{
    return SetParam(in_id, &in_value, sizeof(in_value));
}

AKRESULT EffectInstance::SetBool(AkPluginParamID in_id, bool in_value)
{
    // Bools travel as 16-bit integers, 0 or 1.
    AkInt16 value = in_value ? 1 : 0;
    return SetParam(in_id, &value, sizeof(value));
}

AKRESULT EffectInstance::SetString(AkPluginParamID in_id, const char* in_pszValue)
{
    // The size includes the terminating zero.
    return SetParam(in_id, in_pszValue, static_cast<AkUInt32>(std::strlen(in_pszValue) + 1));
}

void EffectInstance::Execute(AkAudioBuffer& io_buffer)
{
    if (mEffect)
        mEffect->Execute(&io_buffer);
}

AKRESULT EffectInstance::Reset()
{
    return mEffect ? mEffect->Reset() : AK_Fail;
}

AKRESULT EffectInstance::TimeSkip(AkUInt32 in_uFrames)
{
    return mEffect ? mEffect->TimeSkip(in_uFrames) : AK_Fail;
}

void EffectInstance::Term()
{
    // The effect goes before the parameter object it was initialised with; both pointers are
    // nulled, so Term may run again, as the destructor does.
    if (mEffect) {
        mEffect->Term(&mAllocator);
        mEffect = nullptr;
    }
    if (mParams) {
        mParams->Term(&mAllocator);
        mParams = nullptr;
    }
}

void EffectInstance::ProcessPlanar(std::vector<std::vector<float>>& io_channels,
                                   const std::function<void(std::size_t)>& in_progress)
{
    const AkUInt32 numChannels = mFormat.GetNumChannels();
    // A channel count that differs from the format's, or zero, leaves the audio untouched.
    if (io_channels.size() != numChannels || numChannels == 0)
        return;
    const std::size_t total = io_channels[0].size();
    // A maximum buffer length of 0 is raised to 1, so each pass moves at least one frame.
    const AkUInt16 maxFrames = std::max<AkUInt16>(1, mGlobal.GetMaxBufferLength());
    AudioBuffer buffer(mFormat.channelConfig, maxFrames);
    std::size_t done = 0;
    // Total 1000 with 256 per block gives 256, 256, 256 and 232 frames, the last marked
    // AK_NoMoreData. Empty input still runs once with 0 frames, so the effect sees the end.
    // in_progress gets the running total.
    do {
        const std::size_t frames = std::min<std::size_t>(maxFrames, total - done);
        AkAudioBuffer& ak = buffer.Get();
        ak.uValidFrames = static_cast<AkUInt16>(frames);
        ak.eState = done + frames >= total ? AK_NoMoreData : AK_DataReady;
        for (AkUInt32 c = 0; c < numChannels; ++c)
            std::copy_n(io_channels[c].data() + done, frames, buffer.Channel(c));
        Execute(ak);
        for (AkUInt32 c = 0; c < numChannels; ++c)
            std::copy_n(buffer.Channel(c), frames, io_channels[c].data() + done);
        done += frames;
        if (in_progress)
            in_progress(done);
    } while (done < total);
}

} // namespace standin
