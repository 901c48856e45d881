#ifndef KORVA_TOOLS_RENDER_CORE_H
#define KORVA_TOOLS_RENDER_CORE_H

// The pieces of the render command: the effect's property description, audio
// files, the demonstration signal, and rendering through the stand-in sound
// engine.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AK/SoundEngine/Common/AkTypes.h"

namespace quarn_render {

// One property of the effect as the description file gives it.
struct Property {
    std::string name;
    std::string type; // "real32", "int32", "bool" or "string"
    double defaultNumber = 0;
    std::string defaultText;
    bool hasRange = false;
    double min = 0;
    double max = 0;
    bool rtpc = false;     // may be bound to a game parameter
    bool rtpcOnly = false; // reaches the effect only as a game parameter
    int paramId = -1;
};

class PropertyTable {
public:
    // False with a message when the file is missing or not a valid description.
    bool Load(const std::string& in_path, std::string* out_error);
    const Property* Find(const std::string& in_name) const;
    const std::vector<Property>& All() const { return mProperties; }
    AkUInt32 CompanyID() const { return mCompanyID; }
    AkUInt32 PluginID() const { return mPluginID; }

private:
    bool LoadFrom(const std::string& in_path, std::string* out_error);

    std::vector<Property> mProperties;
    AkUInt32 mCompanyID = 0;
    AkUInt32 mPluginID = 0;
};

// A value ready for SetParam.
struct ParamValue {
    AkPluginParamID id = 0;
    std::vector<AkUInt8> bytes;
};

// Parses "Name=value" against the table: the value must have the property's
// type and lie within its range.
bool ParseSetting(const PropertyTable& in_table, const std::string& in_setting, ParamValue* out_value,
                  std::string* out_error);

// Planar audio in the sound engine's channel order (left, right, centre, the
// others, LFE last).
struct Audio {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;
    std::size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Channel configuration of a file with n channels in the usual WAVE order.
AkChannelConfig ChannelConfigFor(unsigned in_numChannels);

// Audio read a buffer at a time, in the sound engine's channel order.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    virtual int SampleRate() const = 0;
    virtual unsigned NumChannels() const = 0;
    // The length the input gives for itself (0: none), for the progress,
    // the output's format and the warning of a short input: the render
    // reads on to the input's true end.
    virtual std::size_t AnnouncedFrames() const = 0;
    // Fills each channel with up to in_frames frames, fewer only at the end
    // (none there). False with a message when reading fails.
    virtual bool Read(float* const* out_channels, std::size_t in_frames, std::size_t* out_frames,
                      std::string* out_error) = 0;
};

// Where rendered audio goes, a buffer at a time, in the sound engine's
// channel order.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // False with a message when writing fails.
    virtual bool Write(const float* const* in_channels, std::size_t in_frames, std::string* out_error) = 0;
};

// Audio held whole in memory, read from its start.
class AudioInMemory final : public AudioInput {
public:
    explicit AudioInMemory(const Audio& in_audio) : mAudio(in_audio) {}
    int SampleRate() const override { return mAudio.sampleRate; }
    unsigned NumChannels() const override { return static_cast<unsigned>(mAudio.channels.size()); }
    std::size_t AnnouncedFrames() const override { return mAudio.Frames(); }
    bool Read(float* const* out_channels, std::size_t in_frames, std::size_t* out_frames,
              std::string* out_error) override;

private:
    const Audio& mAudio;
    std::size_t mAt = 0;
};

// The audio file on an open descriptor, which stays open; null with a
// message when it cannot be read or holds no audio. in_name is for messages.
std::unique_ptr<AudioInput> OpenAudioFile(int in_fd, const std::string& in_name, std::string* out_error);

// Writes 32-bit float WAV, channels back in the file order, where a plain
// write of the path goes, unless that is the file open at in_input or at
// in_report: in_render writes the audio into the output it is given, and
// in_beforeCommit (when set) runs once the file is complete, before it
// takes the output's place. While it writes, the signals that would end the
// process remove what it made first; so does a failure, or an exception
// that unwinds through it. The same audio always gives the same bytes. An
// output whose announced length does not fit the plain format's 4 GiB is
// written as RF64; one that outgrows them unannounced is a failure.
bool WriteAudioFile(const std::string& in_path, int in_sampleRate, unsigned in_numChannels,
                    std::size_t in_announcedFrames, const std::function<bool(AudioOutput&, std::string*)>& in_render,
                    const std::function<bool(std::string*)>& in_beforeCommit, std::string* out_error,
                    int in_input = -1, int in_report = -1);

// Demonstration signal: 48 kHz stereo, a bass line alone for the first
// kDemoBassOnlySeconds, then with drum hits on every beat that peak above
// full scale, where the effect's default threshold of 0 dB takes hold.
const double kDemoSeconds = 8.0;
const double kDemoBassOnlySeconds = 2.0;
const double kDemoBeatSeconds = 0.5;
Audio MakeDemoSignal();

struct BandReport {
    bool inUse = false;
    float endGainDb = 0;
    // The lowest of the gains read at the end of each buffer: the engine
    // meters once per buffer, so this depends on the buffer length.
    float minGainDb = 0;
};

struct RenderReport {
    // Of the finite samples only; -200 when there is none or all are 0.
    double inputPeakDb = -200;
    double outputPeakDb = -200;
    int numBands = 0;
    BandReport bands[4];
    std::size_t monitoringRecords = 0;
    std::size_t nonFiniteInputSamples = 0; // NaN or infinite, over all channels
    std::size_t firstNonFiniteFrame = 0;   // meaningful when there is one
    std::size_t nonFiniteOutputSamples = 0; // a bypassed channel passes them on
    std::size_t frames = 0;                 // rendered
};

struct RenderOptions {
    AkUInt16 bufferFrames = 1024;
    std::vector<AkUInt8> block;      // parameter block, empty for none
    std::vector<ParamValue> settings; // sent after the block
    std::function<void(std::size_t, std::size_t)> progress; // frames done, total
};

// The effect of the plug-in library, set up for audio of one sample rate
// and channel count, through which an input runs a buffer at a time. Its
// memory does not depend on the input's length.
class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // False with a message when the library, the effect, its block or its
    // settings are refused.
    bool Init(const std::string& in_libraryPath, int in_sampleRate, unsigned in_numChannels,
              const RenderOptions& in_options, std::string* out_error);
    // Runs the input to its end through the effect into the output, in
    // buffers of the options' length; the last buffer ends the sound. Once
    // only. False with a message when the input holds no audio, reading or
    // writing fails, or the effect runs out of memory.
    bool Run(AudioInput& io_input, AudioOutput& io_output, RenderReport* out_report, std::string* out_error);

private:
    struct State;
    std::unique_ptr<State> mState;
};

} // namespace quarn_render

#endif
