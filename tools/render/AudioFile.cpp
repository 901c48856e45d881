#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "OutputFile.h"
#include "RenderCore.h"

namespace quarn_render {

namespace {

// WAVE files with an LFE (5.1 and up) carry it as their fourth channel; the
// sound engine wants it last.
bool FileHasLfeFourth(unsigned n)
{
    return n >= 6 && n <= 8;
}

// File channel index of each engine channel.
std::vector<unsigned> FileIndexOfEngineChannel(unsigned n)
{
    std::vector<unsigned> order;
    for (unsigned i = 0; i < n; ++i)
        if (!FileHasLfeFourth(n) || i != 3)
            order.push_back(i);
    if (FileHasLfeFourth(n))
        order.push_back(3);
    return order;
}

} // namespace

AkChannelConfig ChannelConfigFor(unsigned in_numChannels)
{
    const AkUInt32 L = AK_SPEAKER_FRONT_LEFT, R = AK_SPEAKER_FRONT_RIGHT, C = AK_SPEAKER_FRONT_CENTER,
                   LFE = AK_SPEAKER_LOW_FREQUENCY, BL = AK_SPEAKER_BACK_LEFT, BR = AK_SPEAKER_BACK_RIGHT,
                   BC = AK_SPEAKER_BACK_CENTER, SL = AK_SPEAKER_SIDE_LEFT, SR = AK_SPEAKER_SIDE_RIGHT;
    AkUInt32 mask = 0;
    switch (in_numChannels) {
    case 1: mask = C; break;
    case 2: mask = L | R; break;
    case 3: mask = L | R | C; break;
    case 4: mask = L | R | BL | BR; break;
    case 5: mask = L | R | C | BL | BR; break;
    case 6: mask = L | R | C | LFE | SL | SR; break;
    case 7: mask = L | R | C | LFE | BC | SL | SR; break;
    case 8: mask = L | R | C | LFE | BL | BR | SL | SR; break;
    default: break; // no known layout: every channel counts as an "other" one
    }
    return AkChannelConfig(in_numChannels, mask);
}

namespace {

struct SoundFileCloser {
    void operator()(SNDFILE* in_file) const { sf_close(in_file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

// Bytes of one sample of an encoding whose samples all have one size; 0
// for the others.
int BytesPerSample(int in_format)
{
    switch (in_format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
    }
}

// The frames the input announces: libsndfile cuts a WAVE file's length to
// what the file holds, so the data chunk's own size says what its header
// promised. A size of 0xFFFFFFFF is the mark of a writer that could not
// know the length (a stream): the input then announces none (0).
sf_count_t FramesAnnounced(SNDFILE* in_file, const SF_INFO& in_info)
{
    const int container = in_info.format & SF_FORMAT_TYPEMASK;
    const int bytes = BytesPerSample(in_info.format);
    if ((container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) || bytes == 0)
        return in_info.frames;
    SF_CHUNK_INFO data = {};
    std::memcpy(data.id, "data", 4);
    data.id_size = 4;
    SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(in_file, &data);
    if (!chunk || sf_get_chunk_size(chunk, &data) != SF_ERR_NO_ERROR)
        return in_info.frames;
    if (data.datalen == std::numeric_limits<std::uint32_t>::max())
        return 0;
    return std::max<sf_count_t>(in_info.frames, data.datalen / (static_cast<sf_count_t>(bytes) * in_info.channels));
}

// An audio file libsndfile reads, a buffer at a time.
class FileInput final : public AudioInput {
public:
    explicit FileInput(const std::string& in_name) : mName(in_name) {}

    bool Open(int in_fd, std::string* out_error)
    {
        mFile.reset(sf_open_fd(in_fd, SFM_READ, &mInfo, SF_FALSE));
        if (!mFile) {
            *out_error = "cannot read audio file " + mName + ": " + sf_strerror(nullptr);
            return false;
        }
        if (mInfo.channels <= 0 || mInfo.samplerate <= 0 || mInfo.frames <= 0) {
            *out_error = "audio file " + mName + " holds no audio";
            return false;
        }
        mOrder = FileIndexOfEngineChannel(NumChannels());
        mAnnounced = static_cast<std::size_t>(FramesAnnounced(mFile.get(), mInfo));
        return true;
    }

    int SampleRate() const override { return mInfo.samplerate; }
    unsigned NumChannels() const override { return static_cast<unsigned>(mInfo.channels); }
    std::size_t AnnouncedFrames() const override { return mAnnounced; }

    bool Read(float* const* out_channels, std::size_t in_frames, std::size_t* out_frames,
              std::string* out_error) override
    {
        const unsigned n = NumChannels();
        mChunk.resize(in_frames * n);
        // A read may stop short of the end; the buffer is filled wherever
        // there is more, so that every buffer but the last is whole.
        std::size_t got = 0;
        while (got < in_frames) {
            const sf_count_t now =
                sf_readf_float(mFile.get(), mChunk.data() + got * n, static_cast<sf_count_t>(in_frames - got));
            if (now <= 0)
                break;
            got += static_cast<std::size_t>(now);
        }
        if (sf_error(mFile.get()) != SF_ERR_NO_ERROR) {
            // The system's reason, where there is one.
            *out_error = "error while reading " + mName + ": " + sf_strerror(mFile.get());
            return false;
        }
        for (std::size_t i = 0; i < got; ++i)
            for (unsigned c = 0; c < n; ++c)
                out_channels[c][i] = mChunk[i * n + mOrder[c]];
        *out_frames = got;
        return true;
    }

private:
    std::string mName;
    SF_INFO mInfo = {};
    std::size_t mAnnounced = 0;
    SoundFile mFile;
    std::vector<unsigned> mOrder;
    std::vector<float> mChunk;
};

// The bytes before the audio in a plain 32-bit float WAVE file of this
// layout as libsndfile writes it, found by writing one into memory.
sf_count_t PlainWaveHeaderBytes(int in_sampleRate, unsigned in_numChannels)
{
    struct Sink {
        sf_count_t at = 0;
        sf_count_t length = 0;
    } sink;
    SF_VIRTUAL_IO io = {};
    io.get_filelen = [](void* s) { return static_cast<Sink*>(s)->length; };
    io.seek = [](sf_count_t offset, int whence, void* s) {
        Sink& sink = *static_cast<Sink*>(s);
        sink.at = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? sink.at : sink.length) + offset;
        return sink.at;
    };
    io.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.write = [](const void*, sf_count_t count, void* s) {
        Sink& sink = *static_cast<Sink*>(s);
        sink.at += count;
        sink.length = std::max(sink.length, sink.at);
        return count;
    };
    io.tell = [](void* s) { return static_cast<Sink*>(s)->at; };
    SF_INFO info = {};
    info.samplerate = in_sampleRate;
    info.channels = static_cast<int>(in_numChannels);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SoundFile file(sf_open_virtual(&io, SFM_WRITE, &info, &sink));
    return file ? sink.at : -1;
}

// 32-bit float WAVE through an open descriptor, which stays open:
// libsndfile never takes a name, so none means standard output. The plain
// format counts its sizes in 32 bits: an output announced longer than
// that is written as RF64, the extension made for it, which libsndfile
// turns back into plain WAVE where the audio stays shorter after all.
class WaveOutput final : public AudioOutput {
public:
    explicit WaveOutput(const std::string& in_path) : mPath(in_path) {}

    bool Open(int in_fd, int in_sampleRate, unsigned in_numChannels, std::size_t in_announcedFrames,
              std::string* out_error)
    {
        const sf_count_t header = PlainWaveHeaderBytes(in_sampleRate, in_numChannels);
        // The RIFF size, which counts all but its first 8 bytes, is the
        // first to overflow.
        mPlainDataLimit = header < 0 ? 0 : std::numeric_limits<std::uint32_t>::max() + std::uint64_t{8} -
                                               static_cast<std::uint64_t>(header);
        const bool rf64 = static_cast<std::uint64_t>(in_announcedFrames) * in_numChannels * sizeof(float) >
                          mPlainDataLimit;
        SF_INFO info = {};
        info.samplerate = in_sampleRate;
        info.channels = static_cast<int>(in_numChannels);
        info.format = (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
        mFile.reset(sf_open_fd(in_fd, SFM_WRITE, &info, SF_FALSE));
        if (!mFile || header < 0) {
            *out_error = "cannot write audio file " + mPath + ": " + sf_strerror(nullptr);
            return false;
        }
        // The PEAK chunk carries the time of writing: without it, the same
        // render gives the same bytes.
        sf_command(mFile.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        if (rf64) {
            sf_command(mFile.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
            mPlainDataLimit = std::numeric_limits<std::uint64_t>::max();
        }
        mOrder = FileIndexOfEngineChannel(in_numChannels);
        return true;
    }

    bool Write(const float* const* in_channels, std::size_t in_frames, std::string* out_error) override
    {
        const std::size_t n = mOrder.size();
        const std::uint64_t bytes = static_cast<std::uint64_t>(in_frames) * n * sizeof(float);
        if (bytes > mPlainDataLimit - mDataBytes) {
            *out_error = "the output " + mPath +
                         " outgrows the 4 GiB of a WAVE file: the input holds more audio than it announced";
            return false;
        }
        mDataBytes += bytes;
        mChunk.resize(in_frames * n);
        for (std::size_t i = 0; i < in_frames; ++i)
            for (std::size_t c = 0; c < n; ++c)
                mChunk[i * n + mOrder[c]] = in_channels[c][i];
        if (sf_writef_float(mFile.get(), mChunk.data(), static_cast<sf_count_t>(in_frames)) !=
            static_cast<sf_count_t>(in_frames)) {
            *out_error = "error while writing " + mPath + ": " + sf_strerror(mFile.get());
            return false;
        }
        return true;
    }

    // Completes the header.
    bool Close(std::string* out_error)
    {
        if (sf_close(mFile.release()) != 0) {
            *out_error = "error while closing " + mPath;
            return false;
        }
        return true;
    }

private:
    std::string mPath;
    SoundFile mFile;
    std::uint64_t mPlainDataLimit = 0; // audio bytes the format can hold
    std::uint64_t mDataBytes = 0;
    std::vector<unsigned> mOrder;
    std::vector<float> mChunk;
};

} // namespace

std::unique_ptr<AudioInput> OpenAudioFile(int in_fd, const std::string& in_name, std::string* out_error)
{
    std::unique_ptr<FileInput> input(new FileInput(in_name));
    if (!input->Open(in_fd, out_error))
        return nullptr;
    return input;
}

bool WriteAudioFile(const std::string& in_path, int in_sampleRate, unsigned in_numChannels,
                    std::size_t in_announcedFrames, const std::function<bool(AudioOutput&, std::string*)>& in_render,
                    const std::function<bool(std::string*)>& in_beforeCommit, std::string* out_error, int in_input,
                    int in_report)
{
    // The writer closes before the output file is committed or dropped.
    OutputFile output;
    WaveOutput wave(in_path);
    return output.Open(in_path, out_error, in_input, in_report) &&
           wave.Open(output.Descriptor(), in_sampleRate, in_numChannels, in_announcedFrames, out_error) &&
           in_render(wave, out_error) && wave.Close(out_error) && (!in_beforeCommit || in_beforeCommit(out_error)) &&
           output.Commit(out_error);
}

} // namespace quarn_render
