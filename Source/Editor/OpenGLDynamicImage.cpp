/*
 * Moves an image between a software placeholder and an OpenGL frame-buffer image as its manager's
 * context comes and goes. setImageSize on the message thread records the size and sets mDirty. In
 * each frame, renderIfDirty on the render thread clears the flag, resizes the texture if needed
 * and confines the subclass's drawing to the requested area.
 */
#include "OpenGLDynamicImage.h"

#include "OpenGLManager.h"

using namespace juce::gl;

OpenGLDynamicImage::OpenGLDynamicImage() : mImage(makeSoftwareImage()) {}

OpenGLDynamicImage::~OpenGLDynamicImage()
{
    if (mManager != nullptr)
        mManager->removeImage(this);
    mImage = juce::Image();
}

juce::Image OpenGLDynamicImage::makeSoftwareImage()
{
    return juce::Image(juce::Image::ARGB, 64, 64, true, juce::NativeImageType());
}

int OpenGLDynamicImage::textureSizeFor(int width, int height)
{
    int size = 64;
    // The size doubles from 64. For width 300 and height 100 it goes 64, 128, 256, 512.
    while (size < width || size < height)
        size *= 2;
    return size;
}

void OpenGLDynamicImage::registerWith(OpenGLManager& manager)
{
    mManager = &manager;
    manager.addImage(this);
}

void OpenGLDynamicImage::setImageSize(int width, int height)
{
    // An unchanged size leaves mDirty alone, so no extra render is queued.
    if (width == mWidth.load() && height == mHeight.load())
        return;
    mWidth = width;
    mHeight = height;
    mDirty = true;
}

juce::Image OpenGLDynamicImage::getImage() const
{
    return mImage;
}

void OpenGLDynamicImage::handleContextCreated(juce::OpenGLContext* context)
{
    mGLContext = context;
    ensureImageSize(true);
    contextCreated();
    // This is set after contextCreated, so the first frame in the new context draws the image.
    mDirty = true;
}

void OpenGLDynamicImage::handleContextClosing()
{
    contextClosing();
    mImage = makeSoftwareImage();
    mGLContext = nullptr;
}

void OpenGLDynamicImage::ensureImageSize(bool force)
{
    const int size = textureSizeFor(mWidth.load(), mHeight.load());
    if (!force && mImage.getWidth() == size && mImage.getHeight() == size)
        return;
    mImage = juce::Image(juce::Image::ARGB, size, size, true, juce::OpenGLImageType());
}

void OpenGLDynamicImage::renderIfDirty()
{
    // exchange reads and clears the flag in one step, so a size change made during this render
    // sets it again for the next frame.
    if (!mDirty.exchange(false))
        return;
    ensureImageSize(false);
    juce::OpenGLFrameBuffer* frameBuffer = juce::OpenGLImageType::getFrameBufferFrom(mImage);
    if (frameBuffer == nullptr)
        return;
    const bool bound = frameBuffer->getFrameBufferID() != 0;
    if (bound)
        glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer->getFrameBufferID());
    const int width = mWidth.load();
    const int height = mHeight.load();
    // GL's origin is bottom-left. In a 512 image with a rendered height of 100, the top-left area
    // starts at y 412.
    const int y = mImage.getHeight() - height;
    glViewport(0, y, width, height);
    glScissor(0, y, width, height);
    glEnable(GL_SCISSOR_TEST);
    renderImage();
    glDisable(GL_SCISSOR_TEST);
    if (bound)
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
