/*
 * Renders the spectrum view on the OpenGL thread from three kinds of mesh: a band response curve
 * whose shader gets each band's linear gain, crossover and biquad coefficients from a filter bank,
 * a ring of spectrum traces computed by FFT from the model's monitor samples, and a labelled grid
 * texture. The message thread feeds it through actionListenerCallback, which copies band gains,
 * crossovers, wet mix and output gain into atomic members that renderImage later reads, and
 * through the timer, which sends "MonitoringOff" once no "Monitoring" message has reset its
 * countdown in time. contextCreated must build the meshes before renderImage draws them, and
 * contextClosing releases them so that a later context can build them again. Band colours are read
 * from the active skin whenever the selected or hovered band changes.
 */
#include "QuarnSpectrumDrawer.h"

#include "BinaryData.h"
#include "QuarnSkin.h"

#include <algorithm>
#include <cmath>

using namespace juce::gl;

namespace
{
// The size is passed explicitly, so the compiled-in resource needs no terminator.
juce::String resourceText(const char* data, int size)
{
    return juce::String::fromUTF8(data, size);
}

// These names must match the strings built elsewhere: setBandResponseUniforms composes "biquad" +
// stage + "_" + b or a + coefficient, and updateBandColours composes "band" + index + "Color".
const char* const kBandResponseUniforms[] = {
    "bandGains",  "bandCrossovers", "sampleRate", "height",     "band0Color", "band1Color", "band2Color",
    "band3Color", "biquad0_b0",     "biquad0_b1", "biquad0_b2", "biquad0_a0", "biquad0_a1", "biquad0_a2",
    "biquad1_b0", "biquad1_b1",     "biquad1_b2", "biquad1_a0", "biquad1_a1", "biquad1_a2", "biquad2_b0",
    "biquad2_b1", "biquad2_b2",     "biquad2_a0", "biquad2_a1", "biquad2_a2",
};

// Crossovers past the last band are moved out of reach of any frequency.
constexpr float kUnusedCrossover = 40000.0f;
// Used whenever there is no monitoring or no model to ask for the real rate.
constexpr float kDefaultSampleRate = 48000.0f;
// Each bin of a new trace starts from this power, so a silent or skipped channel still leaves a
// small positive value.
constexpr float kTraceFloor = 0.0001f;

// Callers compare by unsigned subtraction (now - then), which still gives the elapsed time across
// the counter's wrap-around.
juce::uint32 milliseconds()
{
    return juce::Time::getMillisecondCounter();
}

// The band count used to index the four-band arrays.
int clampedBands(int numBands)
{
    // The model's band count is unchecked, so 6 becomes 4 and -1 becomes 0 before it is used as a
    // loop bound over the four-element arrays.
    return juce::jlimit(0, 4, numBands);
}
} // namespace

QuarnSpectrumDrawer::QuarnSpectrumDrawer()
    : mBandResponseMesh("envelope", resourceText(BinaryData::envelope_vsh, BinaryData::envelope_vshSize),
                        resourceText(BinaryData::envelope_fsh, BinaryData::envelope_fshSize)),
      mGridMesh("grid", resourceText(BinaryData::grid_vsh, BinaryData::grid_vshSize),
                resourceText(BinaryData::grid_fsh, BinaryData::grid_fshSize))
{
    const juce::String traceVertexShader = resourceText(BinaryData::spectrum_vsh, BinaryData::spectrum_vshSize);
    const juce::String traceFragmentShader = resourceText(BinaryData::spectrum_fsh, BinaryData::spectrum_fshSize);
    // All traces share one shader pair; each trace's time starts at construction.
    for (int i = 0; i < kNumTraces; ++i)
    {
        mTraceMeshes.add(new ShaderMesh("spectrum", traceVertexShader, traceFragmentShader));
        mTraceTimes.add(milliseconds());
    }

    // When allocation fails every later use of the bank is skipped and setBandResponseUniforms
    // gets no coefficients from it.
    mFilterBank = korva_filterbank_alloc(nullptr);
    if (mFilterBank != nullptr)
    {
        // Crossovers are in radians per sample, the unit setBandResponseUniforms converts to; at
        // 48 kHz, 1.0 is about 7.6 kHz and 0.1 about 764 Hz.
        korva_filterbank_params_t params {};
        params.num_bands = 4;
        params.max_samples = 32;
        params.crossover_frequencies[0] = 0.01f;
        params.crossover_frequencies[1] = 0.1f;
        params.crossover_frequencies[2] = 1.0f;
        mFilterBank->set_params(mFilterBank, &params);
    }

    // Byte offsets 0 and 4 match the vertex's two float fields, a and b.
    mBandResponseMesh.addAttribute("frequency", 0);
    mBandResponseMesh.addAttribute("edgeSign", 4);
    for (const char* name : kBandResponseUniforms)
        mBandResponseMesh.addUniform(name);
    mBandResponseMesh.mVertices.resize(kBandResponseVertices);
    for (int j = 0; j < kBandResponseVertices; ++j)
    {
        // Vertices come in pairs sharing one frequency, with edgeSign +1 then -1; the frequency is
        // 10 * 2400^(pair / 1574), so pair 0 is 10 Hz, pair 787 is about 490 Hz and pair 1574
        // would be 24 kHz.
        const float step = static_cast<float>(j / 2) / 1574.0f;
        mBandResponseMesh.mVertices.setUnchecked(j, { 10.0f * std::pow(2400.0f, step), (j % 2 == 0) ? 1.0f : -1.0f });
    }

    for (ShaderMesh* trace : mTraceMeshes)
    {
        trace->addAttribute("frequency", 0);
        trace->addAttribute("amplitude", 4);
        trace->addUniform("age");
        // The pair index stands in for the frequency until the first computeSpectrum: at vertex
        // 100 it holds 50, which cannot equal 50 bins' width at any real rate, so the frequencies
        // are always written on the first pass.
        trace->mVertices.resize(kTraceVertices);
        for (int j = 0; j < kTraceVertices; ++j)
            trace->mVertices.setUnchecked(j, { static_cast<float>(j / 2), 0.000001f });
    }

    // A quad spanning clip space from -1 to 1; renderImage sets uvScale so that only the
    // view-sized corner of the square label image is shown.
    mGridMesh.addAttribute("x", 0);
    mGridMesh.addAttribute("y", 4);
    mGridMesh.addUniform("uvScale");
    mGridMesh.setUniform("uvScale", 2, 1.0f, 1.0f);
    mGridMesh.addTexture("spectrum_grid", juce::ImageFileFormat::loadFrom(BinaryData::spectrum_grid_png,
                                                                          static_cast<size_t>(BinaryData::spectrum_grid_pngSize)));
    for (const ShaderMesh::Vertex corner : { ShaderMesh::Vertex { -1.0f, -1.0f }, ShaderMesh::Vertex { -1.0f, 1.0f },
                                             ShaderMesh::Vertex { 1.0f, -1.0f }, ShaderMesh::Vertex { 1.0f, 1.0f } })
        mGridMesh.mVertices.add(corner);

    // Without a context or a successfully configured FFT object, mFft stays null and
    // computeSpectrum skips every channel; mFftOutput is sized before any forward transform writes
    // into it.
    mDspContext = korva_context_alloc();
    if (mDspContext != nullptr)
        korva_fft_register_sse(mDspContext);
    mFftOutput.insertMultiple(0, 0.0f, kFftSize);
    if (mDspContext != nullptr)
        mFft = static_cast<korva_fft_object_t*>(korva_context_create(mDspContext, KORVA_MODULE_FFT));
    if (mFft != nullptr)
    {
        const korva_fft_config_t config { 1, kFftSize };
        if (mFft->ops->configure(mFft, &config) != 0)
        {
            mFft->ops->free(mFft);
            mFft = nullptr;
        }
    }

    setHoveredBand(-1);
    // Each 20 ms tick counts down the monitoring countdown, so monitoring ends about
    // kMonitoringTicks * 20 ms after the last "Monitoring" message.
    startTimer(20);
}

QuarnSpectrumDrawer::~QuarnSpectrumDrawer()
{
    // Stopping the timer first keeps a tick from sending through the broadcaster while the members
    // are being torn down.
    stopTimer();
    if (mParamManager != nullptr)
        if (juce::ActionBroadcaster* broadcaster = mParamManager->getActionBroadcaster())
            broadcaster->removeActionListener(this);
    // The FFT object was created from the DSP context, so it is freed before the context.
    if (mFft != nullptr)
        mFft->ops->free(mFft);
    if (mDspContext != nullptr)
        korva_context_free(mDspContext);
    if (mFilterBank != nullptr)
        mFilterBank->free(mFilterBank);
    mGridLabelImage = juce::Image();
}

// Nothing is read from the model here; band state stays as it is until the first band message
// reaches actionListenerCallback.
void QuarnSpectrumDrawer::setParamManager(QuarnParamManager* model)
{
    mParamManager = model;
    if (model != nullptr)
        if (juce::ActionBroadcaster* broadcaster = model->getActionBroadcaster())
            broadcaster->addActionListener(this);
}

void QuarnSpectrumDrawer::setSelectedBand(int band)
{
    if (band == mSelectedBand)
        return;
    mSelectedBand = band;
    updateBandColours();
}

// Both setters return early on an unchanged value so the skin is not read and no redraw is asked
// for needlessly.
void QuarnSpectrumDrawer::setHoveredBand(int band)
{
    if (band == mHoveredBand)
        return;
    mHoveredBand = band;
    updateBandColours();
}

void QuarnSpectrumDrawer::updateBandColours()
{
    for (int i = 0; i < 4; ++i)
    {
        const bool hovered = i == mHoveredBand;
        const bool selected = i == mSelectedBand;
        // For example, band 2 both hovered and selected reads band_colors[2]["hover_selected"];
        // only red, green and blue reach the shader, so the skin's alpha is dropped.
        const char* state = hovered && selected ? "hover_selected" : hovered ? "hover" : selected ? "selected" : "idle";
        const juce::Colour colour = colourFromJson(activeSkin["band_colors"][static_cast<Json::ArrayIndex>(i)][state]);
        mBandResponseMesh.setUniform("band" + juce::String(i) + "Color", 3, colour.getRed() / 255.0f,
                                     colour.getGreen() / 255.0f, colour.getBlue() / 255.0f);
    }
    requestRedraw();
}

void QuarnSpectrumDrawer::requestRedraw()
{
    mDirty = true;
    // Repaints the whole parent rather than this component alone.
    if (juce::Component* parent = getParentComponent())
        parent->repaint(0, 0, parent->getWidth(), parent->getHeight());
}

void QuarnSpectrumDrawer::actionListenerCallback(const juce::String& message)
{
    if (message == "Monitoring")
    {
        // Redraws only if more than 45 ms have passed since the last render began, so a flood of
        // monitoring messages draws at most about 22 frames a second; the countdown is reset on
        // every message.
        if (milliseconds() - mLastRenderTime.load() > 45)
            requestRedraw();
        mMonitoringCountdown = kMonitoringTicks;
        return;
    }
    if (message == "BandGain" || message == "Crossover" || message == "NumBands" || message == "BandBypass"
        || message == "BandSolo" || message == "WetMix")
    {
        if (mParamManager == nullptr)
            return;
        refreshBandState();
        if (message == "WetMix")
            mWetMix = mParamManager->getWetMix();
        requestRedraw();
        return;
    }
    // Output gain only changes the normalisation of the next trace, so no redraw is asked for.
    if (message == "OutputGain")
    {
        if (mParamManager != nullptr)
            mOutputGain = mParamManager->getOutputGain();
        return;
    }
    // Redraws once so that the traces, which are drawn only while monitoring, disappear.
    if (message == "MonitoringOff")
        requestRedraw();
}

void QuarnSpectrumDrawer::refreshBandState()
{
    // Callers make sure the model exists; bands past the count keep their previous gains.
    QuarnParamManager& model = *mParamManager;
    const int numBands = model.getNumBands();
    mNumBands = numBands;
    const int bands = clampedBands(numBands);

    // The search stops at the first soloed band; with any solo, solo outranks bypass below.
    bool anySolo = false;
    for (int i = 0; i < bands && !anySolo; ++i)
        anySolo = model.getBandSolo(i);

    for (int i = 0; i < bands; ++i)
    {
        float gain;
        if (anySolo && !model.getBandSolo(i))
            gain = -100.0f;
        else if (model.getBandBypass(i))
            gain = 0.0f;
        else
            gain = static_cast<float>(static_cast<double>(model.getBandGain(i) * model.getWetMix()) / 100.0);
        mBandGains[i] = gain;
        // Only crossovers between existing bands are read: with 3 bands, indices 0 and 1.
        if (i != numBands - 1)
            mCrossoverFrequencies[i] = model.getCrossover(i);
    }
}

void QuarnSpectrumDrawer::timerCallback()
{
    if (mMonitoringCountdown.load() <= 0)
        return;
    // The countdown reaches zero on one tick only, so "MonitoringOff" is sent once; it comes back
    // to this drawer's own actionListenerCallback as well as to the other listeners.
    if (--mMonitoringCountdown <= 0 && mParamManager != nullptr)
        if (juce::ActionBroadcaster* broadcaster = mParamManager->getActionBroadcaster())
            broadcaster->sendActionMessage("MonitoringOff");
}

float QuarnSpectrumDrawer::getDisplaySampleRate() const
{
    if (isMonitoring() && mParamManager != nullptr)
        return static_cast<float>(mParamManager->getMonitorSampleRate());
    return kDefaultSampleRate;
}

// Outside monitoring, the value is the one refreshBandState stored, already shaped by solo, bypass
// and wet mix.
float QuarnSpectrumDrawer::getDisplayBandGain(int band) const
{
    if (isMonitoring() && mParamManager != nullptr)
        return mParamManager->getMonitorBandGain(band);
    return mBandGains[band].load();
}

// Inverts f = 10 + 5000 u^2 + 14990 u^4 by solving the quadratic in u^2: 10 Hz maps to 0, 20 kHz
// to 1, and 1 kHz to about 0.374.
float QuarnSpectrumDrawer::frequencyToUnit(float frequency)
{
    const double f = frequency;
    return static_cast<float>(
        std::sqrt((std::sqrt(5000.0 * 5000.0 - 4.0 * 14990.0 * (10.0 - f)) - 5000.0) / (2.0 * 14990.0)));
}

// An amplitude of 20 maps to 0 (the top) and 0.002 to 1; amplitude 1 (0 dB) maps to about 0.325.
float QuarnSpectrumDrawer::amplitudeToUnitY(float amplitude)
{
    return static_cast<float>(std::log(amplitude / 20.0) / std::log(0.0001));
}

void QuarnSpectrumDrawer::advanceTraces()
{
    const juce::uint32 now = milliseconds();
    // At most one new trace every 45 ms; the ring index moves backwards so that (mCurrentTrace +
    // m) walks from the newest trace to older ones.
    if (now - mLastTraceTime <= 45)
        return;
    mLastTraceTime = now;
    if (--mCurrentTrace < 0)
        mCurrentTrace = kNumTraces - 1;
    computeSpectrum();
    mTraceTimes.set(mCurrentTrace, now);
}

void QuarnSpectrumDrawer::computeSpectrum()
{
    ShaderMesh& newest = *mTraceMeshes[mCurrentTrace];
    if (mParamManager != nullptr)
        mParamManager->copyMonitorSamples(mSampleHistories);
    else
        mSampleHistories.clearQuick();

    // Only the newest trace is rewritten from scratch; the older ones are changed only by the
    // layering pass at the end.
    ShaderMesh::Vertex* top = newest.mVertices.getRawDataPointer();
    const int numVertices = newest.mVertices.size();
    for (int j = 0; j < numVertices; ++j)
        top[j].b = kTraceFloor;

    const float fs = getDisplaySampleRate();
    // 0.000244140625 is 1/4096, so at 48 kHz each bin is about 11.7 Hz wide; bin 0 is clamped to
    // 10 Hz, the response curve's low end.
    const float binWidth = fs * 0.000244140625f;
    // The frequencies only change with the sample rate.
    if (!(numVertices > 100 && top[100].a == 50.0f * binWidth))
        for (int j = 0; j < numVertices; ++j)
            top[j].a = std::max(10.0f, static_cast<float>(j / 2) * binWidth);

    // Output gain, scaled by the wet mix percent, is turned into a linear divisor so the traces
    // show the signal before that gain: 6 dB at 100 % divides by about 2.
    const float normalisation = std::pow(10.0f, mOutputGain.load() * mWetMix.load() / 100.0f / 20.0f);
    const int numBins = std::min(kFftSize / 2, numVertices / 2);
    float* spectrum = mFftOutput.getRawDataPointer();
    for (juce::Array<float>& history : mSampleHistories)
    {
        // The model hands out exactly kFftSize samples per channel; anything
        // else is not a history this analysis can window.
        if (history.size() != kFftSize || mFft == nullptr)
            continue;
        float* x = history.getRawDataPointer();
        // The history is windowed in place: its first 3072 samples are zeroed, and the rest are
        // multiplied by 0.5 - 0.5 cos(l π / 512), which is zero at l = 3072.
        for (int l = 0; l < 3072; ++l)
            x[l] = 0.0f;
        for (int l = 3072; l < kFftSize; ++l)
            x[l] = (0.5f - 0.5f * std::cos(static_cast<float>(l) * 3.1415927f * 0.001953125f)) * x[l] / normalisation;
        mFft->ops->forward(mFft, x, spectrum);
        // The second output float, which the bin loop reads as bin 0's imaginary part, is cleared.
        spectrum[1] = 0.0f;
        for (int bin = 0; bin < numBins; ++bin)
        {
            const float re = spectrum[2 * bin];
            const float im = spectrum[2 * bin + 1];
            const float power = re * re + im * im;
            // Across channels, each bin keeps the highest power.
            if (power > top[2 * bin].b)
                top[2 * bin].b = power;
        }
    }

    // Power becomes amplitude, scaled by 1/4096 and tilted by sqrt(f / 8000): a bin at 2 kHz is
    // halved, one at 8 kHz is left as it is.
    for (int j = 0; j + 1 < numVertices; j += 2)
        top[j].b = std::sqrt(top[j].a / 8000.0f) * std::sqrt(top[j].b * 0.000244140625f);

    // Each older trace keeps only the part above every newer one.
    for (int bin = 0; bin < numBins; ++bin)
    {
        // Each older trace's odd vertex becomes its lower edge, the highest of all newer traces,
        // and its even vertex is raised to at least that; with a newest value of 0.2, an older one
        // of 0.5 spans 0.2 to 0.5, and a still older 0.3 spans 0.5 to 0.5, an empty band.
        float run = top[2 * bin].b;
        for (int m = 1; m < kNumTraces; ++m)
        {
            ShaderMesh::Vertex* older = mTraceMeshes[(mCurrentTrace + m) % kNumTraces]->mVertices.getRawDataPointer();
            older[2 * bin + 1].b = run;
            if (older[2 * bin].b > run)
                run = older[2 * bin].b;
            else
                older[2 * bin].b = run;
        }
    }
}

void QuarnSpectrumDrawer::contextCreated()
{
    juce::OpenGLContext* context = juce::OpenGLContext::getCurrentContext();
    if (context == nullptr)
        return;
    // A swap interval of 1 ties buffer swaps to the display's refresh.
    context->setSwapInterval(1);
    mBandResponseMesh.build(*context);
    for (ShaderMesh* trace : mTraceMeshes)
        trace->build(*context);
    mGridMesh.build(*context);
}

void QuarnSpectrumDrawer::contextClosing()
{
    // Releasing everything built in contextCreated lets the same meshes be built again on a new
    // context.
    mBandResponseMesh.release();
    for (ShaderMesh* trace : mTraceMeshes)
        trace->release();
    mGridMesh.release();
}

void QuarnSpectrumDrawer::setBandResponseUniforms()
{
    const int numBands = mNumBands.load();
    const int bands = clampedBands(numBands);
    const float fs = getDisplaySampleRate();

    float gains[4];
    for (int i = 0; i < 4; ++i)
        gains[i] = std::pow(10.0f, getDisplayBandGain(i) / 20.0f);
    mBandResponseMesh.setUniform("bandGains", 4, gains[0], gains[1], gains[2], gains[3]);

    float crossovers[3];
    for (int i = 0; i < 3; ++i)
        crossovers[i] = i < numBands - 1 ? mCrossoverFrequencies[i].load() : kUnusedCrossover;
    mBandResponseMesh.setUniform("bandCrossovers", 3, crossovers[0], crossovers[1], crossovers[2]);

    double b[4][9] = {};
    double a[4][9] = {};
    if (mFilterBank != nullptr)
    {
        korva_filterbank_params_t params {};
        params.num_bands = numBands;
        params.max_samples = 32;
        for (int i = 0; i < bands - 1; ++i)
            params.crossover_frequencies[i] = mCrossoverFrequencies[i].load() * 6.2831855f / fs;
        // A rejected design keeps the previous one.
        mFilterBank->set_params(mFilterBank, &params);

        for (int i = 0; i < bands; ++i)
        {
            // Up to nine coefficients per band, three biquad stages of three; n comes back as the
            // count actually written.
            int n = 9;
            // A band the bank cannot describe (a rejected design with fewer
            // bands) contributes nothing rather than dividing by zero.
            if (mFilterBank->get_band_biquad_coefficients(mFilterBank, i, b[i], a[i], &n) == KORVA_ERR_INVALID)
            {
                a[i][0] = a[i][3] = a[i][6] = 1.0;
                continue;
            }
            // Stages the bank did not fill pass the signal unchanged (b0 = a0 = 1).
            for (int k = n; k < 9; k += 3)
            {
                b[i][k] = a[i][k] = 1.0;
                b[i][k + 1] = a[i][k + 1] = 0.0;
                b[i][k + 2] = a[i][k + 2] = 0.0;
            }
        }
    }
    // Bands past the count have b left at zero and a0 set to 1, so their response is zero.
    for (int i = bands; i < 4; ++i)
        a[i][0] = a[i][3] = a[i][6] = 1.0;

    for (int index = 0; index < 9; ++index)
    {
        // Index 4, for example, gives stage 1 and coefficient 1, "biquad1_b1", holding the four
        // bands' values as one four-component uniform.
        const juce::String suffix = juce::String(index / 3) + "_";
        const juce::String digit(index % 3);
        mBandResponseMesh.setUniform("biquad" + suffix + "b" + digit, 4, static_cast<float>(b[0][index]),
                                     static_cast<float>(b[1][index]), static_cast<float>(b[2][index]),
                                     static_cast<float>(b[3][index]));
        mBandResponseMesh.setUniform("biquad" + suffix + "a" + digit, 4, static_cast<float>(a[0][index]),
                                     static_cast<float>(a[1][index]), static_cast<float>(a[2][index]),
                                     static_cast<float>(a[3][index]));
    }

    mBandResponseMesh.setUniform("sampleRate", 1, fs);
    mBandResponseMesh.setUniform("height", 1, static_cast<float>(mHeight.load()));
}

void QuarnSpectrumDrawer::renderImage()
{
    // Read by actionListenerCallback to throttle redraw requests.
    mLastRenderTime = milliseconds();

    const int width = mWidth.load();
    const int height = mHeight.load();
    // The label image is redrawn only when the view size changes; its square side comes from
    // mImage's width and uvScale crops it to width over side and height over side.
    if (width != mGridLabelSize[0] || height != mGridLabelSize[1])
    {
        mGridLabelSize[0] = width;
        mGridLabelSize[1] = height;
        const int side = mImage.getWidth();
        if (!mGridLabelImage.isValid() || mGridLabelImage.getWidth() != side)
            mGridLabelImage = juce::Image(juce::Image::ARGB, side, side, true, juce::NativeImageType());
        mGridMesh.setUniform("uvScale", 2, static_cast<float>(width) / static_cast<float>(side),
                             static_cast<float>(height) / static_cast<float>(side));
        drawGridImage(mGridLabelImage, width, height);
        mGridMesh.setTextureImage("spectrum_grid", mGridLabelImage);
    }

    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    setBandResponseUniforms();
    mBandResponseMesh.draw();

    if (isMonitoring())
    {
        advanceTraces();
        const juce::uint32 newest = mLastTraceTime;
        // DST_COLOR with ONE adds the trace scaled by what is already drawn, brightening lit
        // areas; drawing each trace twice doubles that.
        glBlendFunc(GL_DST_COLOR, GL_ONE);
        for (int i = 0; i < kNumTraces; ++i)
        {
            const int index = (mCurrentTrace + i) % kNumTraces;
            // The signed cast turns a time later than the newest one into a negative age, which is
            // skipped together with anything 2 seconds or older.
            const float age = static_cast<float>(static_cast<juce::int32>(newest - mTraceTimes[index])) * 0.001f;
            if (age < 0.0f || age >= 2.0f)
                continue;
            ShaderMesh& trace = *mTraceMeshes[index];
            trace.setUniform("age", 1, age);
            trace.draw();
            trace.draw();
        }
    }

    // ONE with ONE_MINUS_SRC_COLOR lightens under the grid without covering what is drawn.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
    mGridMesh.draw();
    glDisable(GL_BLEND);
}

void QuarnSpectrumDrawer::drawGridImage(juce::Image& image, int width, int height)
{
    static const int kFrequencies[] = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000 };
    static const int kLevels[] = { 20, 10, 0, -10, -20, -30, -40, -50, -60 };

    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    // The image is in physical pixels; positions are computed in logical units and scaled by the
    // desktop's global factor.
    const float scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    const int logicalWidth = static_cast<int>(static_cast<float>(width) / scale);
    const int logicalHeight = static_cast<int>(static_cast<float>(height) / scale);
    g.addTransform(juce::AffineTransform::scale(scale));

    int xs[9];
    int ys[9];
    for (int i = 0; i < 9; ++i)
    {
        xs[i] = static_cast<int>(frequencyToUnit(static_cast<float>(kFrequencies[i])) * static_cast<float>(logicalWidth) + 0.5f);
        const double amplitude = std::pow(10.0, kLevels[i] / 20.0);
        // The same mapping as amplitudeToUnitY: 0 dB on a 300-unit height lands at y 98.
        ys[i] = static_cast<int>(std::log(amplitude / 20.0) / std::log(0.0001) * logicalHeight + 0.5);
    }

    g.setColour(juce::Colours::white.withMultipliedBrightness(0.1f));
    // The lines are drawn before the lock, so they appear even when the labels are left out.
    for (int x : xs)
        g.fillRect(x, 0, 1, logicalHeight);
    for (int y : ys)
        g.fillRect(0, y, logicalWidth, 1);

    // Fonts and the skin belong to the message thread; a render job asked to
    // stop gives up waiting and leaves the labels out.
    const juce::MessageManagerLock lock(juce::ThreadPoolJob::getCurrentThreadPoolJob());
    if (!lock.lockWasGained())
        return;

    g.setFont(fontFromJson(activeSkin["grid_label_font"]));
    g.setColour(juce::Colours::white.withMultipliedBrightness(0.5f));
    for (int i = 0; i < 9; ++i)
    {
        const int f = kFrequencies[i];
        // Frequencies from 1000 up are shown in thousands: 5000 gives "5k".
        const juce::String label = f < 1000 ? juce::String(f) : juce::String(f / 1000) + "k";
        g.drawText(label, juce::Rectangle<int>(xs[i] + 4, 2, 100, 16), juce::Justification::topLeft, false);
    }
    // Level labels sit right-aligned 2 units from the right edge, ending 2 units above their line.
    for (int i = 0; i < 9; ++i)
        g.drawText(juce::String(kLevels[i]), juce::Rectangle<int>(logicalWidth - 102, ys[i] - 18, 100, 16),
                   juce::Justification::bottomRight, false);
}
