#ifndef KORVA_PLATFORM_SOUNDENGINE_HOST_H
#define KORVA_PLATFORM_SOUNDENGINE_HOST_H

// A small stand-in sound engine: loads a plug-in library, finds an effect in
// its plug-in list and drives it buffer by buffer, as the real engine would.
// Used by the tests and by the render tool.

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "AK/SoundEngine/Common/AkTypes.h"
#include "AK/SoundEngine/Common/IAkPlugin.h"

namespace standin {

// Host allocator that counts, tracks live blocks and can fail on demand.
class HostAllocator final : public AK::IAkPluginMemAlloc {
public:
    HostAllocator() = default;
    ~HostAllocator() override;
    HostAllocator(const HostAllocator&) = delete;
    HostAllocator& operator=(const HostAllocator&) = delete;

    void* Malloc(std::size_t in_uSize, const char* in_pszFile, AkUInt32 in_uLine) override;
    void Free(void* in_pMemAddress) override;

    // Fails the n-th allocation from now on (1 = the next one); 0 disables.
    void FailAt(int n) { mFailAt = n > 0 ? mAllocs + n : 0; }

    int Allocs() const { return mAllocs; } // attempts, failed ones included
    int Failures() const { return mFailures; } // requests refused, out of memory or on demand
    int Frees() const { return mFrees; }
    std::size_t Live() const { return mLive.size(); }
    int ForeignFrees() const { return mForeignFrees; }        // frees of blocks never given out
    int UntrackedAllocs() const { return mUntrackedAllocs; } // requests without a source location
    std::size_t SmallestRequest() const { return mSmallest; } // 0 before the first request

private:
    std::unordered_map<void*, std::size_t> mLive;
    int mAllocs = 0;
    int mFrees = 0;
    int mFailures = 0;
    int mForeignFrees = 0;
    int mUntrackedAllocs = 0;
    int mFailAt = 0;
    std::size_t mSmallest = 0;
};

// Game-parameter identifier of a name: 32-bit FNV-1 of the lower-cased bytes.
AkUInt32 HashName(const char* in_pszName);

struct RtpcCall {
    AkRtpcID id;
    AkRtpcValue value;
    AkGameObjectID gameObject;
    AkTimeMs duration;
    AkCurveInterpolation curve;
    bool bypassInterpolation;
};

class HostGlobalContext final : public AK::IAkGlobalPluginContext {
public:
    explicit HostGlobalContext(AkUInt16 in_uMaxBufferLength) : mMaxBufferLength(in_uMaxBufferLength) {}

    AkUInt16 GetMaxBufferLength() const override { return mMaxBufferLength; }
    AkUInt32 GetIDFromString(const char* in_pszString) const override { return HashName(in_pszString); }
    AKRESULT SetRTPCValue(AkRtpcID in_rtpcID, AkRtpcValue in_value, AkGameObjectID in_gameObjectID,
                          AkTimeMs in_uValueChangeDuration, AkCurveInterpolation in_eFadeCurve,
                          bool in_bBypassInternalValueInterpolation) override;

    // Every SetRTPCValue call, in order, unless onRtpcCall is set, which then
    // receives each call instead (long renders need not keep them).
    std::vector<RtpcCall> rtpcCalls;
    std::function<void(const RtpcCall&)> onRtpcCall;

private:
    AkUInt16 mMaxBufferLength;
};

class HostEffectContext final : public AK::IAkEffectPluginContext {
public:
    explicit HostEffectContext(HostGlobalContext& in_global) : mGlobal(in_global) {}

    AK::IAkGlobalPluginContext* GlobalContext() const override { return &mGlobal; }
    bool CanPostMonitorData() override { return canPostMonitorData; }
    AKRESULT PostMonitorData(void* in_pData, AkUInt32 in_uDataSize) override;

    bool canPostMonitorData = false;
    // Copies of every posted record, unless onMonitorData is set, which then
    // receives each record instead (long renders need not keep them).
    std::vector<std::vector<AkUInt8>> postedMonitorData;
    std::function<void(const void*, AkUInt32)> onMonitorData;

private:
    HostGlobalContext& mGlobal;
};

// A plug-in library opened with dlopen (each library keeps its own symbols).
class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // False with a message in *out_error when the library or its plug-in list
    // cannot be found.
    bool Load(const std::string& in_path, std::string* out_error);
    const AK::PluginRegistration* Head() const;
    const AK::PluginRegistration* Find(AkPluginType in_eType, AkUInt32 in_companyID, AkUInt32 in_pluginID) const;

private:
    void* mHandle = nullptr;
    AK::PluginRegistration** mList = nullptr;
};

// Planar float storage behind one AkAudioBuffer.
class AudioBuffer {
public:
    AudioBuffer(AkChannelConfig in_config, AkUInt16 in_uMaxFrames);
    AkAudioBuffer& Get() { return mBuffer; }
    float* Channel(AkUInt32 in_index) { return mBuffer.GetChannel(in_index); }

private:
    std::vector<float> mSamples;
    AkAudioBuffer mBuffer;
};

// One effect instance (parameter object and effect) as a voice of the engine.
class EffectInstance {
public:
    EffectInstance(const AK::PluginRegistration& in_registration, HostAllocator& in_allocator,
                   HostGlobalContext& in_global);
    ~EffectInstance(); // terminates what is still alive
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    // Creates and initialises the parameter object (with the block, which may
    // be empty) and the effect. The first failure is returned and the objects
    // made so far are terminated.
    AKRESULT Init(const AkAudioFormat& in_format, const void* in_pBlock, AkUInt32 in_uBlockSize);
    // The same in two steps, so that values can be set in between, as the
    // engine does when it creates a voice with game parameters already set.
    AKRESULT InitParams(const void* in_pBlock, AkUInt32 in_uBlockSize);
    AKRESULT InitEffect(const AkAudioFormat& in_format);

    AKRESULT SetParam(AkPluginParamID in_id, const void* in_pValue, AkUInt32 in_uSize);
    AKRESULT SetReal32(AkPluginParamID in_id, AkReal32 in_value);
    AKRESULT SetInt32(AkPluginParamID in_id, AkInt32 in_value);
    AKRESULT SetBool(AkPluginParamID in_id, bool in_value); // sent as 2 bytes
    AKRESULT SetString(AkPluginParamID in_id, const char* in_pszValue);

    void Execute(AkAudioBuffer& io_buffer);
    AKRESULT Reset();
    AKRESULT TimeSkip(AkUInt32 in_uFrames);
    void Term();

    // Runs planar channels (engine channel order) through the effect in
    // buffers of the host's length; the last buffer ends the sound. The
    // callback, when given, gets the frames done so far after each buffer.
    void ProcessPlanar(std::vector<std::vector<float>>& io_channels,
                       const std::function<void(std::size_t)>& in_progress = nullptr);

    AK::IAkPluginParam* Params() { return mParams; }
    AK::IAkInPlaceEffectPlugin* Effect() { return mEffect; }
    HostEffectContext& Context() { return mContext; }
    const AkAudioFormat& Format() const { return mFormat; }

private:
    const AK::PluginRegistration& mRegistration;
    HostAllocator& mAllocator;
    HostGlobalContext& mGlobal;
    HostEffectContext mContext;
    AkAudioFormat mFormat;
    AK::IAkPluginParam* mParams = nullptr;
    AK::IAkInPlaceEffectPlugin* mEffect = nullptr;
};

} // namespace standin

#endif
