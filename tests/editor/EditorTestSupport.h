#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

// Every editor test runs with JUCE's GUI side initialised on the test thread
// (which becomes the message thread), the built-in skin loaded with no
// override block, and the shared look-and-feel installed as the default, as
// an open editor has them.
namespace editortest
{
// Restores the skin state every test starts from.
void resetSkin();

// Runs the message loop for a while (posted text-change messages, timers).
void pump(int milliseconds = 20);

// Dispatches messages until `done` holds; false when it did not within the
// time. What a timer, another thread or the X server brings is waited for
// this way: a loaded machine may take far longer than usual (a new OpenGL
// context under the sanitizers, on a core shared with busy loops, has taken
// over 30 s).
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 120000);

// A mouse event on component at position, as if pressed at down.
juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position,
                            juce::Point<float> down, int clicks = 1, bool dragged = false);

// A plain component filled with one colour, to show a component over the
// background it has in the editor.
struct Backdrop : juce::Component
{
    juce::Colour colour;
    explicit Backdrop(juce::Colour c) : colour(c) {}
    void paint(juce::Graphics& g) override { g.fillAll(colour); }
};

// Writes image as a PNG under the build directory and returns the path.
std::string writeSnapshot(const juce::Image& image, const std::string& name);
}
