/*
 * Gives the editor its compiled-in fonts, its skin-coloured text buttons and linear sliders, and a
 * store of coloured slider zones. The constructor loads every typeface once, and
 * getTypefaceForFont maps font names onto them. The zone setters create a record keyed by
 * (component, index) on first use and repaint that component, while the slider background only
 * reads records through findZone, so drawing never adds one. getSharedLookAndFeel hands out one
 * instance for as long as any caller still holds it.
 */
#include "QuarnLookAndFeel.h"

#include "BinaryData.h"
#include "QuarnSkin.h"

#include <cmath>

namespace
{
juce::Typeface::Ptr typefaceFromMemory(const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
}

// Matched by component name, case-insensitively: a button named "mToggleCenter" counts as a
// toggle.
bool isToggle(const juce::Component& component)
{
    return component.getName().containsIgnoreCase("toggle");
}
} // namespace

QuarnLookAndFeel::QuarnLookAndFeel()
{
    mQuicksandTypefaces[0] = typefaceFromMemory(BinaryData::QuicksandRegular_ttf, BinaryData::QuicksandRegular_ttfSize);
    mQuicksandTypefaces[1] = typefaceFromMemory(BinaryData::QuicksandBold_ttf, BinaryData::QuicksandBold_ttfSize);
    mAileronTypefaces[0] = typefaceFromMemory(BinaryData::aileron_otf, BinaryData::aileron_otfSize);
    mAileronTypefaces[1] = typefaceFromMemory(BinaryData::aileronsemibold_otf, BinaryData::aileronsemibold_otfSize);
    mAileronTypefaces[2] = typefaceFromMemory(BinaryData::aileronbold_otf, BinaryData::aileronbold_otfSize);
    mAileronTypefaces[3] = typefaceFromMemory(BinaryData::aileronheavy_otf, BinaryData::aileronheavy_otfSize);
    // The default slots share the Quicksand pointers, so both names resolve to the same typeface
    // objects.
    mDefaultTypefaces[0] = mQuicksandTypefaces[0];
    mDefaultTypefaces[1] = mQuicksandTypefaces[1];
}

QuarnLookAndFeel::~QuarnLookAndFeel()
{
    // Drops the shared default slots before the Quicksand slots they point to, each array from its
    // last index down.
    for (int i = 1; i >= 0; --i)
        mDefaultTypefaces[i] = nullptr;
    for (int i = 3; i >= 0; --i)
        mAileronTypefaces[i] = nullptr;
    for (int i = 1; i >= 0; --i)
        mQuicksandTypefaces[i] = nullptr;
}

// The order matters: "aileron+" also contains "aileron", so it must be tested first. For example,
// bold "Aileron+" gives slot 3 (Heavy), plain "Aileron+" slot 1 (SemiBold), bold "Aileron" slot 2.
// Unmatched names fall back to the base class.
juce::Typeface::Ptr QuarnLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    const juce::String name = font.getTypefaceName();
    const bool bold = font.isBold();

    if (name == juce::Font::getDefaultSansSerifFontName())
        return mDefaultTypefaces[bold ? 1 : 0];
    if (name.containsWholeWordIgnoreCase("quicksand"))
        return mQuicksandTypefaces[bold ? 1 : 0];
    // "aileron+" is the next heavier weight of the same family.
    if (name.containsWholeWordIgnoreCase("aileron+"))
        return mAileronTypefaces[bold ? 3 : 1];
    if (name.containsIgnoreCase("aileron"))
        return mAileronTypefaces[bold ? 2 : 0];
    return juce::LookAndFeel::getTypefaceForFont(font);
}

void QuarnLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                            const juce::Colour& backgroundColour,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // A hovered button is brightened threefold, a pressed one only by 1.1.
    juce::Colour colour = backgroundColour;
    if (shouldDrawButtonAsHighlighted)
        colour = colour.withMultipliedBrightness(shouldDrawButtonAsDown ? 1.1f : 3.0f);

    // One pixel less, so that the 1-pixel stroke centred on the 0.5 offset stays inside the
    // button. A zero-sized button draws nothing.
    const float w = static_cast<float>(button.getWidth()) - 1.0f;
    const float h = static_cast<float>(button.getHeight()) - 1.0f;
    if (w <= 0.0f || h <= 0.0f)
        return;

    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();

    juce::Path path;
    // A corner is rounded only when neither edge meeting at it is connected. A button connected
    // only on its left keeps its right corners round, and one connected on all four sides is
    // square.
    path.addRoundedRectangle(0.5f, 0.5f, w, h, 3.0f, 3.0f,
                             !(left || top), !(right || top), !(left || bottom), !(right || bottom));

    g.setColour(colour);
    g.fillPath(path);
    g.setColour(getButtonOutlineColour(button));
    g.strokePath(path, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// The height argument is ignored. Non-toggles always get 14-point bold.
juce::Font QuarnLookAndFeel::getTextButtonFont(juce::TextButton& button, int)
{
    if (isToggle(button))
        return fontFromJson(activeSkin["toggles"]["font"]);
    return juce::Font(14.0f, juce::Font::bold);
}

juce::Colour QuarnLookAndFeel::getButtonOutlineColour(juce::Button& button)
{
    if (isToggle(button))
        return colourFromJson(activeSkin["toggles"]["active_color"]);
    return juce::Colour(0x33000000);
}

void QuarnLookAndFeel::drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPos, float minSliderPos, float maxSliderPos,
                                             juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float fw = static_cast<float>(width);
    const float fh = static_cast<float>(height);

    juce::Rectangle<float> thumb;
    juce::Rectangle<float> centreLine;
    if (style == juce::Slider::LinearHorizontal)
    {
        // The thumb is half as wide as the track is high and centred on sliderPos. For height 20
        // it spans sliderPos-5 to sliderPos+5, with a 2-pixel line at its centre.
        thumb = { sliderPos - fh / 4.0f, fy, fh / 2.0f, fh };
        centreLine = { sliderPos - 1.0f, fy, 2.0f, fh };
    }
    else if (style == juce::Slider::LinearVertical)
    {
        thumb = { fx, sliderPos - fw / 4.0f, fw, fw / 2.0f };
        centreLine = { fx, sliderPos - 1.0f, fw, 2.0f };
    }
    else
    {
        // Two-value, three-value and rotary styles keep the base drawing.
        LookAndFeel_V3::drawLinearSliderThumb(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                              style, slider);
        return;
    }

    Json::Value& skin = activeSkin["slider"];
    const juce::Colour thumbColour = colourFromJson(skin["thumb_normal"]);
    g.setColour(colourFromJson(skin["thumb_background"]));
    g.fillRect(thumb);
    g.setColour(thumbColour);
    g.drawRect(thumb, 1.5f);
    g.fillRect(centreLine);
}

void QuarnLookAndFeel::drawLinearSliderBackground(juce::Graphics& g, int, int, int width, int height, float,
                                                  float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const bool horizontal = slider.isHorizontal();
    const bool vertical = slider.isVertical();
    const double minimum = slider.getMinimum();
    const double maximum = slider.getMaximum();
    // For a style that is neither horizontal nor vertical, every position is 0.
    auto pos = [&](double value) {
        return (horizontal || vertical) ? slider.getPositionOfValue(value) : 0.0f;
    };
    const float sliderW = static_cast<float>(slider.getWidth());
    const float sliderH = static_cast<float>(slider.getHeight());
    const juce::Colour outline = colourFromJson(activeSkin["slider"]["outline"]);

    // Walks the slider's zone chain from start to the first missing or
    // invisible zone, handing each zone's span (previous end, own end) on.
    auto forEachZone = [&](float start, auto&& drawSpan) {
        float prev = start;
        for (int i = 0;; ++i)
        {
            // findZone rather than getZone, so painting never creates records. An absent or
            // invisible zone ends the chain, even if later indices exist.
            const SliderZone* zone = findZone(&slider, i);
            if (zone == nullptr || !zone->visible)
                break;
            const float p = pos(zone->value);
            drawSpan(*zone, prev, p);
            prev = p;
        }
    };

    if (horizontal)
    {
        // A tick at every multiple of 10 strictly inside the range.
        g.setColour(outline);
        // With the range -80..24, t starts at trunc(34/10)*10 = 30. 30 is skipped as not below 24,
        // ticks go at 20 down to -70, and the loop stops at -80.
        for (double t = std::trunc((maximum + 10.0) / 10.0) * 10.0; t > minimum; t -= 10.0)
            if (t < maximum)
                g.fillRect(juce::Rectangle<float>(pos(t), 2.0f, 1.0f, sliderH - 4.0f));

        forEachZone(pos(minimum), [&](const SliderZone& zone, float prev, float p) {
            // Only a zone ending right of the previous end is filled. A zone ending further left
            // draws nothing but still becomes the next span's start.
            if (p > prev)
            {
                g.setColour(zone.colour);
                g.fillRect(juce::Rectangle<float>(prev, 2.0f, p - prev, static_cast<float>(height) - 4.0f));
            }
        });

        g.setColour(outline);
        g.drawRect(juce::Rectangle<float>(pos(minimum), 2.0f, pos(maximum) - pos(minimum), sliderH - 4.0f), 1.0f);
    }
    else
    {
        // Zones grow upwards from the minimum.
        forEachZone(vertical ? pos(minimum) : 0.0f, [&](const SliderZone& zone, float prev, float p) {
            if (prev > p)
            {
                g.setColour(zone.colour);
                g.fillRect(juce::Rectangle<float>(2.0f, p, static_cast<float>(width) - 4.0f, prev - p));
            }
        });

        g.setColour(outline);
        g.drawRect(juce::Rectangle<float>(2.0f, pos(maximum), sliderW - 4.0f, pos(minimum) - pos(maximum)), 1.0f);
    }
}

SliderZone& QuarnLookAndFeel::getZone(juce::Component* component, int index)
{
    // The first match from the front wins. A new record goes to index 0, shifting all others,
    // which moves any earlier reference or pointer.
    if (SliderZone* zone = findZone(component, index))
        return *zone;
    SliderZone zone;
    zone.component = component;
    zone.index = index;
    mZones.insert(0, zone);
    return mZones.getReference(0);
}

SliderZone* QuarnLookAndFeel::findZone(juce::Component* component, int index)
{
    for (SliderZone& zone : mZones)
        if (zone.component == component && zone.index == index)
            return &zone;
    return nullptr;
}

// Hiding an absent zone creates it already invisible, which cuts the drawn chain at that index.
// The component must not be null: it is repainted.
void QuarnLookAndFeel::setZoneVisible(juce::Component* component, int index, bool visible)
{
    getZone(component, index).visible = visible;
    component->repaint();
}

void QuarnLookAndFeel::setZoneValue(juce::Component* component, int index, float value)
{
    getZone(component, index).value = value;
    component->repaint();
}

void QuarnLookAndFeel::setZoneColour(juce::Component* component, int index, juce::Colour colour)
{
    getZone(component, index).colour = colour;
    component->repaint();
}

// An absent record is created by this read and yields 0.
float QuarnLookAndFeel::getZoneValue(juce::Component* component, int index)
{
    return getZone(component, index).value;
}

std::shared_ptr<QuarnLookAndFeel> getSharedLookAndFeel(SharedLookAndFeelHolder& holder)
{
    // SpinLock::enter tries once, then 20 more times, then yields between tries.
    const juce::SpinLock::ScopedLockType lock(holder.mLock);
    // The lock spans both the check and the creation, so two callers at once cannot each make an
    // instance. Once every holder has released its pointer, the next call builds a fresh
    // look-and-feel.
    std::shared_ptr<QuarnLookAndFeel> instance = holder.mInstance.lock();
    if (instance == nullptr)
    {
        instance = std::make_shared<QuarnLookAndFeel>();
        holder.mInstance = instance;
    }
    return instance;
}
