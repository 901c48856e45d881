#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>

// One float of every vertex fed to a shader attribute.
struct ShaderAttribute
{
    juce::String name;
    int byteOffset = 0;             // 0 or 4 within the 8-byte vertex
    std::unique_ptr<int> location;  // null until built
};

// A uniform of one to four floats. The values may be written on the message
// thread while the render thread draws, hence atomics.
struct ShaderUniform
{
    juce::String name;
    std::atomic<int> count { 1 };
    std::atomic<float> values[4] { { 0.0f }, { 0.0f }, { 0.0f }, { 0.0f } };
    std::unique_ptr<int> location;
};

// A sampler and the image uploaded into its texture.
struct ShaderTexture
{
    juce::String name;
    juce::Image image;
    std::unique_ptr<int> location;
    std::unique_ptr<juce::OpenGLTexture> texture; // null outside a context
};

// A shader program with its vertices, drawn as one triangle strip from client
// memory. Built and drawn on the render thread; a mesh whose program does not
// build (or lacks any named input) draws nothing.
class ShaderMesh
{
public:
    struct Vertex
    {
        float a; // attribute at byte offset 0
        float b; // attribute at byte offset 4
    };

    ShaderMesh(const juce::String& name, const juce::String& vertexShader, const juce::String& fragmentShader);
    ~ShaderMesh();

    void addAttribute(const juce::String& name, int byteOffset);
    void addUniform(const juce::String& name);
    void addTexture(const juce::String& name, const juce::Image& image);

    // Compiles, links and resolves every location; false leaves the previous
    // state as it was.
    bool build(juce::OpenGLContext& context);
    void draw();
    // Deletes the texture objects and the program.
    void release();

    // Stores count values in the first uniform of that name (none: nothing).
    void setUniform(const juce::String& name, int count, float x, float y = 0.0f, float z = 0.0f,
                    float w = 0.0f);
    // Replaces the first texture entry's image of that name and uploads it
    // when a texture object exists.
    void setTextureImage(const juce::String& name, const juce::Image& image);

    ShaderUniform* findUniform(const juce::String& name) const;
    ShaderTexture* findTexture(const juce::String& name) const;

    std::unique_ptr<juce::OpenGLShaderProgram> mProgram;
    juce::Array<Vertex> mVertices;
    juce::String mVertexShader;
    juce::String mFragmentShader;
    juce::String mName;
    juce::OwnedArray<ShaderAttribute> mAttributes;
    juce::OwnedArray<ShaderUniform> mUniforms;
    juce::OwnedArray<ShaderTexture> mTextures;

private:
    JUCE_DECLARE_NON_COPYABLE(ShaderMesh)
};
