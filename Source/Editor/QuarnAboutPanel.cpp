/*
 * Builds the about overlay and a clickable logo. The panel creates its labels, links and close
 * button once and lays them out at fixed offsets from its horizontal middle. It paints a veil over
 * its whole area with a card behind the controls, and the close button takes the panel out of its
 * parent. The logo draws an embedded image and calls showAbout on the enclosing QuarnPanel when a
 * release happens over it.
 */
#include "QuarnAboutPanel.h"
#include "QuarnPanel.h"

#include "BinaryData.h"

namespace
{
// All labels share this setup: centred, not editable, black text, transparent editor background,
// in the default sans-serif face. style names a font style such as "Bold" or "Regular".
std::unique_ptr<juce::Label> makeLabel(const char* name, const juce::String& text, float height, const char* style)
{
    auto label = std::make_unique<juce::Label>(name, text);
    label->setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), style, height));
    label->setJustificationType(juce::Justification::centred);
    label->setEditable(false, false, false);
    label->setColour(juce::Label::textColourId, juce::Colours::black);
    label->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    return label;
}

// The tooltip shows the link's address when hovered.
std::unique_ptr<juce::HyperlinkButton> makeLink(const char* name, const juce::String& text, const char* address)
{
    auto link = std::make_unique<juce::HyperlinkButton>(text, juce::URL(address));
    link->setName(name);
    link->setTooltip(address);
    return link;
}
} // namespace

QuarnAboutPanel::QuarnAboutPanel()
{
    mNameLabel = makeLabel("mNameLabel", "Korvanthe Quarn", 20.0f, "Bold");
    mVersionLabel = makeLabel("mVersionLabel", "Version ?.?.?", 16.0f, "Regular");
    mNoticeLabel = makeLabel("mNoticeLabel",
                             "(c) 2025 Korvanthe. All rights reserved.\n"
                             "Provided as is, without any warranty.",
                             14.0f, "Regular");
    mManualLink = makeLink("mManualLink", "View User's Manual", QuarnLinks::kManual);
    mCloseButton = std::make_unique<juce::TextButton>("mCloseButton");
    mCloseButton->setButtonText("X");
    // Connecting all four edges makes the look-and-feel draw the button without rounded corners.
    mCloseButton->setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                    | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    mCreditsLabel = makeLabel("mCreditsLabel", "Designed and developed by", 16.0f, "Regular");
    mCreditsLink = makeLink("mCreditsLink", "the Korvanthe team", QuarnLinks::kCredits);
    mUpdateLink = makeLink("mUpdateLink", "Update to ?.?.?", QuarnLinks::kUpdate);

    addAndMakeVisible(mNameLabel.get());
    addAndMakeVisible(mVersionLabel.get());
    addAndMakeVisible(mNoticeLabel.get());
    addAndMakeVisible(mManualLink.get());
    addAndMakeVisible(mCloseButton.get());
    addAndMakeVisible(mCreditsLabel.get());
    addAndMakeVisible(mCreditsLink.get());
    addAndMakeVisible(mUpdateLink.get());
    mCloseButton->addListener(this);

    // The update link stays hidden until setUpdateVersion receives a non-empty version.
    mUpdateLink->setVisible(false);
    setSize(kDesignWidth, kDesignHeight);
    mVersionLabel->setText("Version 2025.1.3.216", juce::dontSendNotification);
}

QuarnAboutPanel::~QuarnAboutPanel()
{
    // The listener is removed first, while the button still exists; each child is then destroyed
    // in turn.
    mCloseButton->removeListener(this);
    mNameLabel.reset();
    mVersionLabel.reset();
    mNoticeLabel.reset();
    mManualLink.reset();
    mCloseButton.reset();
    mCreditsLabel.reset();
    mCreditsLink.reset();
    mUpdateLink.reset();
}

void QuarnAboutPanel::setUpdateVersion(const juce::String& v)
{
    // An empty string hides the link. For example, "2.0" shows "Update to version 2.0".
    if (v.isNotEmpty())
    {
        mUpdateLink->setButtonText("Update to version " + v);
        mUpdateLink->setVisible(true);
    }
    else
    {
        mUpdateLink->setVisible(false);
    }
}

void QuarnAboutPanel::buttonClicked(juce::Button* button)
{
    // removeChildComponent detaches the panel from its parent without deleting it. A click on any
    // other button does nothing.
    if (button == mCloseButton.get())
        if (juce::Component* parent = getParentComponent())
            parent->removeChildComponent(this);
}

juce::Rectangle<int> QuarnAboutPanel::getCardBounds() const
{
    // The card is 320 wide and centred on the middle. At width 600 it spans x 140 to 460 and y 14
    // to 312, around every control that resized places.
    const int mid = getWidth() / 2;
    return { mid - 160, 14, 320, 298 };
}

void QuarnAboutPanel::resized()
{
    const int mid = getWidth() / 2;
    mNameLabel->setBounds(mid - 100, 32, 200, 24);
    mVersionLabel->setBounds(mid - 100, 64, 200, 20);
    mUpdateLink->setBounds(mid - 100, 92, 200, 24);
    mManualLink->setBounds(mid - 100, 140, 200, 24);
    mCreditsLabel->setBounds(mid - 130, 180, 260, 44);
    mCreditsLink->setBounds(mid - 130, 208, 260, 24);
    mNoticeLabel->setBounds(mid - 130, 256, 260, 44);
    // The close button sits at mid + 128 and is 20 wide, so it ends at mid + 148, inside the
    // card's right edge at mid + 160.
    mCloseButton->setBounds(mid + 128, 24, 20, 20);
}

void QuarnAboutPanel::paint(juce::Graphics& g)
{
    // The veil fills the whole panel first, and the card with its 2-pixel outline is drawn over
    // it.
    g.fillAll(juce::Colour(kVeilColour));
    const juce::Rectangle<int> card = getCardBounds();
    g.setColour(juce::Colour(kCardColour));
    g.fillRect(card);
    g.setColour(juce::Colour(kCardOutlineColour));
    g.drawRect(card, 2);
}

QuarnLogoComponent::QuarnLogoComponent()
    : mDrawable(juce::Drawable::createFromImageData(BinaryData::quarn_logo_png,
                                                    static_cast<size_t>(BinaryData::quarn_logo_pngSize)))
{
    // The logo has a fixed size of 1352 x 48.
    setSize(1352, 48);
    setOpaque(false);
}

QuarnLogoComponent::~QuarnLogoComponent() = default;

void QuarnLogoComponent::mouseUp(const juce::MouseEvent&)
{
    // A press released outside the logo opens nothing.
    if (auto* panel = findParentComponentOfClass<QuarnPanel>())
        if (isMouseOver())
            panel->showAbout();
}

juce::MouseCursor QuarnLogoComponent::getMouseCursor()
{
    // The pointing-hand cursor marks the whole logo area as clickable.
    return juce::MouseCursor::PointingHandCursor;
}

void QuarnLogoComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colours::black);
    // When createFromImageData yields no drawable, only the white fill shows. Otherwise the image
    // is centred in a 338 x 32 area inset 8 pixels and may only be shrunk, never enlarged.
    if (mDrawable != nullptr)
        mDrawable->drawWithin(g, juce::Rectangle<float>(8.0f, 8.0f, 338.0f, 32.0f),
                              juce::RectanglePlacement(juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid
                                                       | juce::RectanglePlacement::onlyReduceInSize),
                              1.0f);
}
