#pragma once

#include "OpenGLDynamicImage.h"
#include "WindowEvents.h"

#include <juce_opengl/juce_opengl.h>

// Owns an OpenGL context and renders the registered dynamic images off-screen
// on the context's render thread, each only in frames that find it dirty.
// The editor's root panel is the manager; the spectrum drawer registers with it.
class OpenGLManager : public juce::OpenGLRenderer
{
public:
    OpenGLManager();
    // Detaches the context (closing the images' GL state first).
    ~OpenGLManager() override;

    // Message thread: this object becomes the context's renderer and the
    // context is attached to component.
    void attachTo(juce::Component& component);
    // Message thread, while no context renders.
    void addImage(OpenGLDynamicImage* image);
    void removeImage(OpenGLDynamicImage* image);

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // Whether the current context provides every GL entry point the images
    // rely on (render thread, with a context current).
    static bool hasRequiredGLFunctions();
    // The same test against any lookup of entry points by name.
    static bool hasRequiredGLFunctions(void* (*lookup)(const char* name));
    // The 17 entry points, in the order they are tested.
    static const char* const kRequiredGLFunctions[17];
    // Test seam: when set, newOpenGLContextCreated looks the entry points up
    // through this instead of the toolkit's loader.
    static void* (*sGLFunctionLookup)(const char* name);

    juce::OpenGLContext mGLContext;
    juce::Array<OpenGLDynamicImage*> mImages;
    std::atomic<bool> mGLAvailable { true };

private:
    // The context's render thread shares the toolkit's X connection.
    QueuedWindowEventDelivery mWindowEvents;

    JUCE_DECLARE_WEAK_REFERENCEABLE(OpenGLManager)
    JUCE_DECLARE_NON_COPYABLE(OpenGLManager)
};
