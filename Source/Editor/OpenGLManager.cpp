#include "OpenGLManager.h"

#include <cstring>

using namespace juce::gl;

const char* const OpenGLManager::kRequiredGLFunctions[17] = {
    "glVertexAttribPointer", "glEnableVertexAttribArray", "glActiveTexture",
    "glDisableVertexAttribArray", "glUseProgram", "glGenFramebuffers",
    "glFramebufferTexture2D", "glGenRenderbuffers", "glBindRenderbuffer",
    "glIsRenderbuffer", "glRenderbufferStorage", "glBindFramebuffer",
    "glCheckFramebufferStatus", "glDeleteFramebuffers", "glDeleteRenderbuffers",
    "glFramebufferRenderbuffer", "glGetRenderbufferParameteriv",
};

void* (*OpenGLManager::sGLFunctionLookup)(const char* name) = nullptr;

namespace
{
// The toolkit's loader fills these pointers when a context is created.
void* toolkitGLFunction(const char* name)
{
#define KORVA_GL_ENTRY(fn)                             \
    if (std::strcmp(name, #fn) == 0)                   \
        return reinterpret_cast<void*>(juce::gl::fn);
    KORVA_GL_ENTRY(glVertexAttribPointer)
    KORVA_GL_ENTRY(glEnableVertexAttribArray)
    KORVA_GL_ENTRY(glActiveTexture)
    KORVA_GL_ENTRY(glDisableVertexAttribArray)
    KORVA_GL_ENTRY(glUseProgram)
    KORVA_GL_ENTRY(glGenFramebuffers)
    KORVA_GL_ENTRY(glFramebufferTexture2D)
    KORVA_GL_ENTRY(glGenRenderbuffers)
    KORVA_GL_ENTRY(glBindRenderbuffer)
    KORVA_GL_ENTRY(glIsRenderbuffer)
    KORVA_GL_ENTRY(glRenderbufferStorage)
    KORVA_GL_ENTRY(glBindFramebuffer)
    KORVA_GL_ENTRY(glCheckFramebufferStatus)
    KORVA_GL_ENTRY(glDeleteFramebuffers)
    KORVA_GL_ENTRY(glDeleteRenderbuffers)
    KORVA_GL_ENTRY(glFramebufferRenderbuffer)
    KORVA_GL_ENTRY(glGetRenderbufferParameteriv)
#undef KORVA_GL_ENTRY
    return nullptr;
}
} // namespace

OpenGLManager::OpenGLManager()
{
    // The weak-reference anchor is made here, on the message thread, so that
    // the render thread only ever copies it.
    juce::WeakReference<OpenGLManager> anchor(this);
    juce::ignoreUnused(anchor);
}

OpenGLManager::~OpenGLManager()
{
    mWindowEvents.stop();
    mGLContext.detach();
    mImages.clear();
}

void OpenGLManager::attachTo(juce::Component& component)
{
    mGLContext.setRenderer(this);
    mGLContext.attachTo(component);
    mWindowEvents.start();
}

void OpenGLManager::addImage(OpenGLDynamicImage* image)
{
    mImages.add(image);
}

void OpenGLManager::removeImage(OpenGLDynamicImage* image)
{
    mImages.removeFirstMatchingValue(image);
}

bool OpenGLManager::hasRequiredGLFunctions(void* (*lookup)(const char* name))
{
    for (const char* name : kRequiredGLFunctions)
        if (lookup(name) == nullptr)
            return false;
    return true;
}

bool OpenGLManager::hasRequiredGLFunctions()
{
    return hasRequiredGLFunctions(toolkitGLFunction);
}

void OpenGLManager::newOpenGLContextCreated()
{
    // The toolkit leaves a new context current on its shared render thread,
    // and a first frame cut short by its editor closing never releases it:
    // the message thread then destroys a context still current there, and
    // the thread's next switch, to another editor's context, reads freed
    // memory. Every frame makes its context current again, so let go here.
    const juce::ScopeGuard release { [] { juce::OpenGLContext::deactivateCurrentContext(); } };

    if (glDebugMessageControl != nullptr)
        glDebugMessageControl(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_NOTIFICATION, 0,
                              nullptr, GL_FALSE);
    mGLContext.setSwapInterval(1);

    if (hasRequiredGLFunctions(sGLFunctionLookup != nullptr ? sGLFunctionLookup : toolkitGLFunction))
    {
        mGLAvailable = true;
        for (OpenGLDynamicImage* image : mImages)
            image->handleContextCreated(&mGLContext);
        return;
    }

    mGLAvailable = false;
    // The context cannot be detached from its own render thread; a manager
    // gone by the time the call runs is left alone.
    juce::WeakReference<OpenGLManager> self(this);
    juce::MessageManager::callAsync([self] {
        if (OpenGLManager* manager = self.get())
            manager->mGLContext.detach();
    });
}

void OpenGLManager::renderOpenGL()
{
    if (!mGLAvailable.load())
        return;
    for (OpenGLDynamicImage* image : mImages)
        image->renderIfDirty();
}

void OpenGLManager::openGLContextClosing()
{
    if (!mGLAvailable.load())
        return;
    for (OpenGLDynamicImage* image : mImages)
        image->handleContextClosing();
}
