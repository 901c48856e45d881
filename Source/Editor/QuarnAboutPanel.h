#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Addresses behind the About panel's links. The product's own pages; the
// update page is only offered when the property model names a newer version.
namespace QuarnLinks
{
inline constexpr const char* kManual = "https://www.korvanthe.example/quarn/manual";
inline constexpr const char* kCredits = "https://www.korvanthe.example/quarn/credits";
inline constexpr const char* kUpdate = "https://www.korvanthe.example/quarn/update";
}

// Overlay over the whole editor: a translucent veil with a card showing the
// product name, version, manual link, optional update link, credits, legal
// notice and a close button that removes the panel from its parent.
class QuarnAboutPanel : public juce::Component, public juce::Button::Listener
{
public:
    QuarnAboutPanel();
    ~QuarnAboutPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

    // Shows the update link for version v, or hides it when v is empty.
    void setUpdateVersion(const juce::String& v);

    static constexpr int kDesignWidth = 720;
    static constexpr int kDesignHeight = 480;
    static constexpr juce::uint32 kVeilColour = 0x60000000;
    static constexpr juce::uint32 kCardColour = 0xffe4b88b;
    static constexpr juce::uint32 kCardOutlineColour = 0x3e000000;

    // The card's rectangle for the panel's current width.
    juce::Rectangle<int> getCardBounds() const;

    std::unique_ptr<juce::Label> mNameLabel;
    std::unique_ptr<juce::Label> mVersionLabel;
    std::unique_ptr<juce::Label> mNoticeLabel;
    std::unique_ptr<juce::HyperlinkButton> mManualLink;
    std::unique_ptr<juce::TextButton> mCloseButton;
    std::unique_ptr<juce::Label> mCreditsLabel;
    std::unique_ptr<juce::HyperlinkButton> mCreditsLink;
    std::unique_ptr<juce::HyperlinkButton> mUpdateLink;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuarnAboutPanel)
};

// The product logo strip at the top of the main panel; a click on it opens
// the About panel.
class QuarnLogoComponent : public juce::Component
{
public:
    QuarnLogoComponent();
    ~QuarnLogoComponent() override;

    void mouseUp(const juce::MouseEvent& e) override;
    juce::MouseCursor getMouseCursor() override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

    bool hasLogo() const { return mDrawable != nullptr; }

private:
    std::unique_ptr<juce::Drawable> mDrawable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuarnLogoComponent)
};
