#pragma once

#include <juce_events/juce_events.h>

// The toolkit's event loop handles window-system input when its connection to
// the X server has something to read. A call on another thread that waits for
// the server on the same connection (the render thread's buffer swap does)
// reads whatever input has arrived with the reply and leaves it queued in
// the client library, where the loop never looks until more input arrives: a
// click could wait for the next move of the pointer. While such a thread
// runs, this hands queued input to the toolkit on the message thread.
class QueuedWindowEventDelivery : private juce::Timer
{
public:
    // Message thread.
    void start();
    void stop();

private:
    void timerCallback() override;
};
