#ifndef AK_SOUNDENGINE_COMMON_AKTYPES_H
#define AK_SOUNDENGINE_COMMON_AKTYPES_H

// Basic types, result codes and audio formats of the sound-engine plug-in
// interface, as the effect and our stand-in host use them.

#include <cstddef>
#include <cstdint>

#define AK_WWISESDK_VERSION_MAJOR 2024
#define AK_WWISESDK_VERSION_MINOR 1
// Combined version a plug-in reports in its AkPluginInfo; the host refuses
// plug-ins built for another interface version.
#define AK_WWISESDK_VERSION_COMBINED ((AK_WWISESDK_VERSION_MAJOR << 8) | AK_WWISESDK_VERSION_MINOR)

// Symbols a plug-in library hands to the host; everything else stays hidden.
#define AK_DLLEXPORT __attribute__((visibility("default")))

typedef std::uint8_t AkUInt8;
typedef std::uint16_t AkUInt16;
typedef std::uint32_t AkUInt32;
typedef std::uint64_t AkUInt64;
typedef std::int8_t AkInt8;
typedef std::int16_t AkInt16;
typedef std::int32_t AkInt32;
typedef std::int64_t AkInt64;
typedef float AkReal32;
typedef double AkReal64;

typedef AkUInt16 AkPluginParamID; // parameter identifier of SetParam
typedef AkUInt32 AkRtpcID;        // game-parameter identifier
typedef AkReal32 AkRtpcValue;
typedef AkUInt64 AkGameObjectID;
typedef AkInt32 AkTimeMs;

// All game objects at once.
static const AkGameObjectID AK_INVALID_GAME_OBJECT = static_cast<AkGameObjectID>(-1);

enum AKRESULT {
    AK_NotImplemented = 0,
    AK_Success = 1,
    AK_Fail = 2,
    AK_InvalidParameter = 3,
    AK_InsufficientMemory = 4,
    AK_DataReady = 5,  // buffer state: more buffers follow
    AK_NoMoreData = 6, // buffer state: the sound ends with this buffer
    AK_NotCompatible = 7
};

enum AkPluginType {
    AkPluginTypeNone = 0,
    AkPluginTypeCodec = 1,
    AkPluginTypeSource = 2,
    AkPluginTypeEffect = 3,
    AkPluginTypeMixer = 4,
    AkPluginTypeSink = 5
};

enum AkCurveInterpolation {
    AkCurveInterpolation_Log3 = 0,
    AkCurveInterpolation_Sine = 1,
    AkCurveInterpolation_Log1 = 2,
    AkCurveInterpolation_InvSCurve = 3,
    AkCurveInterpolation_Linear = 4,
    AkCurveInterpolation_SCurve = 5,
    AkCurveInterpolation_Exp1 = 6,
    AkCurveInterpolation_SineRecip = 7,
    AkCurveInterpolation_Exp3 = 8,
    AkCurveInterpolation_Constant = 9
};

// Speaker bits of a channel mask (the usual WAVE_FORMAT_EXTENSIBLE bits).
#define AK_SPEAKER_FRONT_LEFT 0x1u
#define AK_SPEAKER_FRONT_RIGHT 0x2u
#define AK_SPEAKER_FRONT_CENTER 0x4u
#define AK_SPEAKER_LOW_FREQUENCY 0x8u
#define AK_SPEAKER_BACK_LEFT 0x10u
#define AK_SPEAKER_BACK_RIGHT 0x20u
#define AK_SPEAKER_BACK_CENTER 0x100u
#define AK_SPEAKER_SIDE_LEFT 0x200u
#define AK_SPEAKER_SIDE_RIGHT 0x400u

#define AK_SPEAKER_SETUP_MONO AK_SPEAKER_FRONT_CENTER
#define AK_SPEAKER_SETUP_STEREO (AK_SPEAKER_FRONT_LEFT | AK_SPEAKER_FRONT_RIGHT)
#define AK_SPEAKER_SETUP_5POINT1                                                                  \
    (AK_SPEAKER_FRONT_LEFT | AK_SPEAKER_FRONT_RIGHT | AK_SPEAKER_FRONT_CENTER |                   \
     AK_SPEAKER_LOW_FREQUENCY | AK_SPEAKER_SIDE_LEFT | AK_SPEAKER_SIDE_RIGHT)

// Channel configuration. In a buffer the channels come in the engine's order:
// left, right, centre, the other channels, LFE last.
struct AkChannelConfig {
    AkUInt32 uNumChannels = 0;
    AkUInt32 uChannelMask = 0;

    AkChannelConfig() = default;
    AkChannelConfig(AkUInt32 in_uNumChannels, AkUInt32 in_uChannelMask)
        : uNumChannels(in_uNumChannels), uChannelMask(in_uChannelMask)
    {
    }

    bool HasCenter() const { return (uChannelMask & AK_SPEAKER_FRONT_CENTER) != 0; }
    bool HasLFE() const { return (uChannelMask & AK_SPEAKER_LOW_FREQUENCY) != 0; }
};

struct AkAudioFormat {
    AkUInt32 uSampleRate = 0;
    AkChannelConfig channelConfig;

    AkUInt32 GetNumChannels() const { return channelConfig.uNumChannels; }
    bool HasCenter() const { return channelConfig.HasCenter(); }
    bool HasLFE() const { return channelConfig.HasLFE(); }
};

// One audio buffer of 32-bit float samples, not interleaved: channel i starts
// at pData + i x uMaxFrames. An in-place effect processes uValidFrames frames.
struct AkAudioBuffer {
    void* pData = nullptr;
    AkChannelConfig channelConfig;
    AKRESULT eState = AK_DataReady;
    AkUInt16 uMaxFrames = 0;
    AkUInt16 uValidFrames = 0;

    AkUInt32 NumChannels() const { return channelConfig.uNumChannels; }
    AkUInt16 MaxFrames() const { return uMaxFrames; }
    AkReal32* GetChannel(AkUInt32 in_uIndex)
    {
        return static_cast<AkReal32*>(pData) + static_cast<std::size_t>(in_uIndex) * uMaxFrames;
    }
};

#endif
