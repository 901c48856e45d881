#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>

class OpenGLManager;

// An off-screen image whose pixels the subclass draws with OpenGL on the
// render thread, shown by an ordinary component's paint like any image.
// Outside a context it holds a cleared 64 x 64 software image; inside one, an
// S x S frame-buffer image (S: the smallest power of two >= 64 covering the
// requested size) of which the top-left mWidth x mHeight pixels are drawn.
class OpenGLDynamicImage
{
public:
    OpenGLDynamicImage();
    // Leaves the manager's list; the owner detached the context before.
    virtual ~OpenGLDynamicImage();

    // Render thread, right after the image received its frame-buffer image.
    virtual void contextCreated() {}
    // Render thread, before the context goes away.
    virtual void contextClosing() {}
    // Render thread: draws the whole rendered area. The image's frame buffer
    // is bound; viewport and scissor cover the rendered area.
    virtual void renderImage() = 0;

    // Message thread. Appends this image to the manager's list (once, before
    // the context is created).
    void registerWith(OpenGLManager& manager);
    // Message thread. Size in physical pixels; a change marks the image dirty.
    void setImageSize(int width, int height);
    // A new reference to the current image.
    juce::Image getImage() const;

    // Render thread: the image enters a context (frame-buffer image,
    // contextCreated, dirty) or leaves it (contextClosing, software image).
    void handleContextCreated(juce::OpenGLContext* context);
    void handleContextClosing();
    // Render thread: a new S x S frame-buffer image unless the current one
    // already measures S x S and force is false.
    void ensureImageSize(bool force);
    // Render thread: one frame's work for this image when it is dirty.
    void renderIfDirty();

    // Side of the square texture for a rendered area of width x height.
    static int textureSizeFor(int width, int height);
    // A cleared software ARGB image of 64 x 64.
    static juce::Image makeSoftwareImage();

    OpenGLManager* mManager = nullptr;
    juce::OpenGLContext* mGLContext = nullptr;
    // Written on the message thread, read on the render thread.
    std::atomic<int> mWidth { 64 };
    std::atomic<int> mHeight { 64 };
    juce::Image mImage;
    std::atomic<bool> mDirty { true };

private:
    JUCE_DECLARE_NON_COPYABLE(OpenGLDynamicImage)
};
