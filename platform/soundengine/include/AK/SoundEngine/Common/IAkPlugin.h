#ifndef AK_SOUNDENGINE_COMMON_IAKPLUGIN_H
#define AK_SOUNDENGINE_COMMON_IAKPLUGIN_H

// Plug-in interfaces between the sound engine and an effect: parameter
// objects, in-place effects, the contexts the engine hands to them, and the
// registration record a plug-in library publishes in its plug-in list.

#include "AK/SoundEngine/Common/AkTypes.h"
#include "AK/SoundEngine/Common/IAkPluginMemAlloc.h"

struct AkPluginInfo {
    AkPluginType eType = AkPluginTypeNone;
    AkUInt32 uBuildVersion = 0;
    bool bIsInPlace = true;
    bool bCanChangeRate = false;
    bool bReserved = false;
    bool bCanProcessObjects = false;
    bool bIsDeviceEffect = false;
    bool bCanRunOnObjectConfig = true;
    bool bUsesGainAttribute = false;
};

namespace AK {

// Receives single parameter values, from properties or game parameters.
class IAkRTPCSubscriber {
public:
    virtual ~IAkRTPCSubscriber() {}
    virtual AKRESULT SetParam(AkPluginParamID in_paramID, const void* in_pValue, AkUInt32 in_uParamSize) = 0;
};

class IAkPluginParam : public IAkRTPCSubscriber {
public:
    virtual IAkPluginParam* Clone(IAkPluginMemAlloc* in_pAllocator) = 0;
    // A block size of 0 means no block: the object takes its defaults.
    virtual AKRESULT Init(IAkPluginMemAlloc* in_pAllocator, const void* in_pParamsBlock, AkUInt32 in_uBlockSize) = 0;
    // Destroys the object through the allocator.
    virtual AKRESULT Term(IAkPluginMemAlloc* in_pAllocator) = 0;
    virtual AKRESULT SetParamsBlock(const void* in_pParamsBlock, AkUInt32 in_uBlockSize) = 0;
};

// Services of the engine as a whole.
class IAkGlobalPluginContext {
public:
    virtual ~IAkGlobalPluginContext() {}
    // Frames of the largest buffer the engine will hand to Execute.
    virtual AkUInt16 GetMaxBufferLength() const = 0;
    // Game-parameter identifier of a name.
    virtual AkUInt32 GetIDFromString(const char* in_pszString) const = 0;
    virtual AKRESULT SetRTPCValue(AkRtpcID in_rtpcID, AkRtpcValue in_value, AkGameObjectID in_gameObjectID,
                                  AkTimeMs in_uValueChangeDuration, AkCurveInterpolation in_eFadeCurve,
                                  bool in_bBypassInternalValueInterpolation) = 0;
};

// Services of the engine for one effect instance.
class IAkEffectPluginContext {
public:
    virtual ~IAkEffectPluginContext() {}
    virtual IAkGlobalPluginContext* GlobalContext() const = 0;
    // True when an authoring tool is connected and takes monitoring data.
    virtual bool CanPostMonitorData() = 0;
    // The engine copies the data before returning.
    virtual AKRESULT PostMonitorData(void* in_pData, AkUInt32 in_uDataSize) = 0;
};

class IAkPlugin {
public:
    virtual ~IAkPlugin() {}
    // Destroys the plug-in through the allocator.
    virtual AKRESULT Term(IAkPluginMemAlloc* in_pAllocator) = 0;
    virtual AKRESULT Reset() = 0;
    virtual AKRESULT GetPluginInfo(AkPluginInfo& out_rPluginInfo) = 0;
    virtual bool SupportMediaRelocation() const { return false; }
    virtual AKRESULT RelocateMedia(AkUInt8* /*in_pNewMedia*/, AkUInt8* /*in_pOldMedia*/) { return AK_NotImplemented; }
};

class IAkEffectPlugin : public IAkPlugin {
public:
    virtual AKRESULT Init(IAkPluginMemAlloc* in_pAllocator, IAkEffectPluginContext* in_pEffectPluginContext,
                          IAkPluginParam* in_pParams, AkAudioFormat& io_rFormat) = 0;
};

// An effect that processes each buffer in place.
class IAkInPlaceEffectPlugin : public IAkEffectPlugin {
public:
    virtual void Execute(AkAudioBuffer* io_pBuffer) = 0;
    // The voice is virtual: in_uFrames frames pass without audio.
    virtual AKRESULT TimeSkip(AkUInt32 in_uFrames) = 0;
};

class PluginRegistration;

} // namespace AK

typedef AK::IAkPlugin* (*AkCreatePluginCallback)(AK::IAkPluginMemAlloc* in_pAllocator);
typedef AK::IAkPluginParam* (*AkCreateParamCallback)(AK::IAkPluginMemAlloc* in_pAllocator);
typedef void (*AkGlobalCallbackFunc)(AK::IAkGlobalPluginContext* in_pContext, AkUInt32 in_eLocation, void* in_pCookie);

// Head of the library's plug-in list; the host looks it up after loading the
// library. Each plug-in library defines it once (null before static init).
extern AK_DLLEXPORT AK::PluginRegistration* g_pAKPluginList;

namespace AK {

// A static object of this class in a plug-in library links itself at the head
// of that library's g_pAKPluginList during static initialisation.
class PluginRegistration {
public:
    PluginRegistration(AkPluginType in_eType, AkUInt32 in_ulCompanyID, AkUInt32 in_ulPluginID,
                       AkCreatePluginCallback in_pCreateFunc, AkCreateParamCallback in_pCreateParamFunc,
                       AkGlobalCallbackFunc in_pRegisterCallback = nullptr, void* in_pRegisterCallbackCookie = nullptr)
        : pNext(g_pAKPluginList), m_eType(in_eType), m_ulCompanyID(in_ulCompanyID), m_ulPluginID(in_ulPluginID),
          m_pCreateFunc(in_pCreateFunc), m_pCreateParamFunc(in_pCreateParamFunc),
          m_pRegisterCallback(in_pRegisterCallback), m_pRegisterCallbackCookie(in_pRegisterCallbackCookie)
    {
        g_pAKPluginList = this;
    }

    PluginRegistration* pNext;
    AkPluginType m_eType;
    AkUInt32 m_ulCompanyID;
    AkUInt32 m_ulPluginID;
    AkCreatePluginCallback m_pCreateFunc;
    AkCreateParamCallback m_pCreateParamFunc;
    AkGlobalCallbackFunc m_pRegisterCallback;
    void* m_pRegisterCallbackCookie;
};

} // namespace AK

// For games that link the plug-in statically: referencing the link marker
// keeps the registration object, and so the plug-in, in the final program.
#define AK_STATIC_LINK_PLUGIN(_pluginName_)                                                       \
    extern AK_DLLEXPORT AK::PluginRegistration _pluginName_##Registration;                        \
    extern AK_DLLEXPORT AK::PluginRegistration* const _pluginName_##_linkonceonly;                \
    AK::PluginRegistration* const _pluginName_##_linkonceonly = &_pluginName_##Registration;

#endif
