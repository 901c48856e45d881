#pragma once

#include "OpenGLDynamicImage.h"
#include "OpenGLShaderMesh.h"
#include "QuarnParamManager.h"

#include "dsp/fft/fft.h"
#include "dsp/filterbank/filterbank.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The spectrum view's renderer: band-response curves of the current settings
// and, while the effect is monitored, a fading history of output spectra (a
// ring of 40 traces), over a frequency and level grid. It renders off-screen
// into its dynamic image, which the spectrum panel paints; it is never shown
// as a component itself.
//
// Frequency axis: unit position u in [0, 1] stands for
// f = 10 + 5000 u^2 + 14990 u^4 Hz. Level axis: amplitude a lies
// ln(a / 20) / ln(0.0001) of the height below the top (+26 dB to -54 dB).
class QuarnSpectrumDrawer : public juce::Component,
                            public OpenGLDynamicImage,
                            public juce::ActionListener,
                            public juce::Timer
{
public:
    static constexpr int kNumTraces = 40;
    static constexpr int kFftSize = 4096;
    static constexpr int kTraceVertices = 4096;
    static constexpr int kBandResponseVertices = 3150;
    // Ticks of the 20 ms timer without a "Monitoring" message before
    // monitoring counts as stopped.
    static constexpr int kMonitoringTicks = 5;

    QuarnSpectrumDrawer();
    ~QuarnSpectrumDrawer() override;

    // Message thread: keeps the model (not owned) and listens to its messages.
    void setParamManager(QuarnParamManager* model);
    void setSelectedBand(int band);
    void setHoveredBand(int band);
    // Copies the skin's band colours (per hover/selection state) into the
    // band-response mesh, then asks for a redraw.
    void updateBandColours();
    // Marks the image dirty and repaints the parent's whole area.
    void requestRedraw();

    void actionListenerCallback(const juce::String& message) override;
    void timerCallback() override;

    // Render thread: a new trace at most every 46 ms while monitoring.
    void advanceTraces();
    // Render thread: fills the newest trace from the model's sample histories.
    void computeSpectrum();

    void contextCreated() override;
    void contextClosing() override;
    void renderImage() override;
    // Render thread: grid lines, and labels under the message-thread lock.
    void drawGridImage(juce::Image& image, int width, int height);

    // Re-reads band count, gains (solo, bypass, wet mix) and crossovers.
    void refreshBandState();
    // Redesigns the filter bank and sets the band-response uniforms
    // ("bandGains", "bandCrossovers", the 18 biquad vectors, "sampleRate",
    // "height") for the current display state.
    void setBandResponseUniforms();

    bool isMonitoring() const { return mMonitoringCountdown.load() > 0; }
    int getMonitoringCountdown() const { return mMonitoringCountdown.load(); }
    int getSelectedBand() const { return mSelectedBand; }
    int getHoveredBand() const { return mHoveredBand; }
    // getMonitorSampleRate while monitoring, else 48000.
    float getDisplaySampleRate() const;
    // getMonitorBandGain(band) while monitoring, else mBandGains[band].
    float getDisplayBandGain(int band) const;

    // The shared axis mappings.
    static float frequencyToUnit(float frequency);
    static float amplitudeToUnitY(float amplitude);

    ShaderMesh mBandResponseMesh;
    juce::OwnedArray<ShaderMesh> mTraceMeshes;
    int mCurrentTrace = 0;
    juce::Array<juce::uint32> mTraceTimes;
    juce::uint32 mLastTraceTime = 0;
    ShaderMesh mGridMesh;
    std::atomic<juce::uint32> mLastRenderTime { 0 };
    QuarnParamManager* mParamManager = nullptr;
    juce::Array<juce::Array<float>> mSampleHistories;
    juce::Array<float> mFftOutput;
    korva_context_t* mDspContext = nullptr;
    korva_fft_object_t* mFft = nullptr;
    std::atomic<int> mMonitoringCountdown { 0 };
    korva_filterbank_t* mFilterBank = nullptr;
    int mHoveredBand = 0;
    int mSelectedBand = 0;
    juce::Image mGridLabelImage;
    int mGridLabelSize[2] = { 0, 0 };
    // Written on the message thread, read on the render thread.
    std::atomic<int> mNumBands { 4 };
    std::atomic<float> mBandGains[4] { { 0.0f }, { 0.0f }, { 0.0f }, { 0.0f } };
    std::atomic<float> mCrossoverFrequencies[3] { { 0.0f }, { 0.0f }, { 0.0f } };
    std::atomic<float> mWetMix { 0.0f };
    std::atomic<float> mOutputGain { 0.0f };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuarnSpectrumDrawer)
};
