// The toolkit's window-system declarations are only visible with the X
// headers, so this file alone includes them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "WindowEvents.h"

void QueuedWindowEventDelivery::start()
{
    // Often enough that a click feels immediate.
    startTimer(10);
}

void QueuedWindowEventDelivery::stop()
{
    stopTimer();
}

void QueuedWindowEventDelivery::timerCallback()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    // Only what is already queued: this reads nothing from the connection.
    if (x->xEventsQueued(display, QueuedAlready) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(x->xConnectionNumber(display));
}
