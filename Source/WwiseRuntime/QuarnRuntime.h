#ifndef KORVA_QUARN_RUNTIME_H
#define KORVA_QUARN_RUNTIME_H

// The effect as the sound engine runs it: one multiband engine per instance,
// processing every buffer in place, with metering, monitoring data for the
// authoring tool and sidechain levels written as game parameters.
//
// Compiled with KORVA_QUARN_AUTHORING defined for the authoring plug-in, whose
// built-in sound engine wants every game parameter set for game objects -1
// and -2; the sound-engine libraries set it for -1 only.

#include "AK/SoundEngine/Common/IAkPlugin.h"
#include "QuarnPluginIds.h"
#include "QuarnRuntimeParams.h"
#include "dsp/quarn/quarn.h"

// The level every sidechain game parameter gets once the sound has ended.
static const AkReal32 kEndOfProcessingRtpcValue = -100.0f;

class QuarnRuntime : public AK::IAkInPlaceEffectPlugin {
public:
    QuarnRuntime();
    ~QuarnRuntime() override;

    AKRESULT Term(AK::IAkPluginMemAlloc* in_pAllocator) override;
    AKRESULT Reset() override;
    AKRESULT GetPluginInfo(AkPluginInfo& out_rPluginInfo) override;
    AKRESULT Init(AK::IAkPluginMemAlloc* in_pAllocator, AK::IAkEffectPluginContext* in_pFXCtx,
                  AK::IAkPluginParam* in_pParams, AkAudioFormat& in_rFormat) override;
    void Execute(AkAudioBuffer* io_pBuffer) override;
    AKRESULT TimeSkip(AkUInt32 in_uFrames) override;

    // Sets the game parameter named by the sidechain output name plus suffix
    // (none for NUL).
    void WriteRTPC(float value, char suffix);
    AkRtpcID HashName(const char* name);

private:
    korva_quarn_t* mDsp;
    int mSampleRate;
    int mCenterIndex;
    int mLFEIndex;
    QuarnRuntimeParams* mParams;
    AK::IAkPluginMemAlloc* m_pAllocator;
    AK::IAkEffectPluginContext* mContext;
};

AK::IAkPlugin* CreateKorvantheQuarn(AK::IAkPluginMemAlloc* in_pAllocator);
AK::IAkPluginParam* CreateKorvantheQuarnParams(AK::IAkPluginMemAlloc* in_pAllocator);

// The effect's entry in the library's plug-in list.
extern AK_DLLEXPORT AK::PluginRegistration KorvantheQuarnRegistration;

#endif
