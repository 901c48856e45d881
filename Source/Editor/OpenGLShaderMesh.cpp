/*
 * Holds one shader program's sources, its named attributes, uniforms and textures, and the
 * vertices it draws. Inputs are added by name first. build then compiles and links the program and
 * resolves every location, and only after all of that succeeds does it replace the program and
 * create the textures. draw feeds one float per vertex to each attribute from mVertices in client
 * memory, sends the stored uniform values, binds texture i to unit i, draws a triangle strip and
 * then undoes its bindings.
 */
#include "OpenGLShaderMesh.h"

using namespace juce::gl;

ShaderMesh::ShaderMesh(const juce::String& name, const juce::String& vertexShader,
                       const juce::String& fragmentShader)
    : mVertexShader(vertexShader), mFragmentShader(fragmentShader), mName(name)
{
}

ShaderMesh::~ShaderMesh() = default;

void ShaderMesh::addAttribute(const juce::String& name, int byteOffset)
{
    // byteOffset picks which Vertex float feeds the attribute: 0 for a, 4 for b.
    auto* attribute = mAttributes.add(new ShaderAttribute());
    attribute->name = name;
    attribute->byteOffset = byteOffset;
}

void ShaderMesh::addUniform(const juce::String& name)
{
    mUniforms.add(new ShaderUniform())->name = name;
}

void ShaderMesh::addTexture(const juce::String& name, const juce::Image& image)
{
    // The image reaches the GPU only in build, or through setTextureImage once a texture object
    // exists.
    auto* texture = mTextures.add(new ShaderTexture());
    texture->name = name;
    texture->image = image;
}

bool ShaderMesh::build(juce::OpenGLContext& context)
{
    auto program = std::make_unique<juce::OpenGLShaderProgram>(context);
    if (!program->addShader(mVertexShader, GL_VERTEX_SHADER) || !program->addShader(mFragmentShader, GL_FRAGMENT_SHADER)
        || !program->link())
        return false;

    const GLuint id = program->getProgramID();
    // Every named input must be active: a name the compiler dropped means the
    // mesh would draw with a missing input, so it is not drawn at all.
    juce::Array<GLint> attributeLocations, uniformLocations, textureLocations;
    for (auto* attribute : mAttributes)
    {
        const GLint location = glGetAttribLocation(id, attribute->name.toRawUTF8());
        if (location < 0)
            return false;
        attributeLocations.add(location);
    }
    for (auto* uniform : mUniforms)
    {
        const GLint location = glGetUniformLocation(id, uniform->name.toRawUTF8());
        if (location < 0)
            return false;
        uniformLocations.add(location);
    }
    for (auto* texture : mTextures)
    {
        const GLint location = glGetUniformLocation(id, texture->name.toRawUTF8());
        if (location < 0)
            return false;
        textureLocations.add(location);
    }

    mProgram = std::move(program);
    for (int i = 0; i < mAttributes.size(); ++i)
        mAttributes[i]->location = std::make_unique<int>(attributeLocations[i]);
    for (int i = 0; i < mUniforms.size(); ++i)
        mUniforms[i]->location = std::make_unique<int>(uniformLocations[i]);
    for (int i = 0; i < mTextures.size(); ++i)
    {
        ShaderTexture& texture = *mTextures[i];
        texture.location = std::make_unique<int>(textureLocations[i]);
        // The previous texture object is deleted before the new one is created, and the stored
        // image is then uploaded into it.
        texture.texture.reset();
        texture.texture = std::make_unique<juce::OpenGLTexture>();
        texture.texture->loadImage(texture.image);
    }
    return true;
}

void ShaderMesh::draw()
{
    if (mProgram == nullptr)
        return;
    glUseProgram(mProgram->getProgramID());

    const char* base = reinterpret_cast<const char*>(mVertices.getRawDataPointer());
    for (auto* attribute : mAttributes)
    {
        const auto location = static_cast<GLuint>(*attribute->location);
        // A size of 1 with an 8-byte stride makes each attribute read one float per vertex; offset
        // 4 reads field b of every Vertex.
        glVertexAttribPointer(location, 1, GL_FLOAT, GL_FALSE, sizeof(Vertex), base + attribute->byteOffset);
        glEnableVertexAttribArray(location);
    }
    for (auto* uniform : mUniforms)
    {
        const GLint location = *uniform->location;
        const float x = uniform->values[0], y = uniform->values[1], z = uniform->values[2], w = uniform->values[3];
        // A count outside 1 to 4 sends nothing, so the program keeps whatever value the uniform
        // last had.
        switch (uniform->count.load())
        {
        case 1: glUniform1f(location, x); break;
        case 2: glUniform2f(location, x, y); break;
        case 3: glUniform3f(location, x, y, z); break;
        case 4: glUniform4f(location, x, y, z, w); break;
        default: break;
        }
    }
    for (int i = 0; i < mTextures.size(); ++i)
    {
        // Texture i uses unit i. For example, the third texture is bound to GL_TEXTURE2 and its
        // sampler receives 2.
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, mTextures[i]->texture->getTextureID());
        glUniform1i(*mTextures[i]->location, i);
    }

    // The vertex count is the array size; with fewer than three vertices the strip forms no
    // triangle.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, mVertices.size());

    for (auto* attribute : mAttributes)
        glDisableVertexAttribArray(static_cast<GLuint>(*attribute->location));
    for (int i = 0; i < mTextures.size(); ++i)
    {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Unit 0 is left active and no program is left in use for whatever draws next.
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);

    // Each pending GL error flag is read and discarded until the queue reports none.
    while (glGetError() != GL_NO_ERROR)
    {
    }
}

void ShaderMesh::release()
{
    // A later build recreates both the program and the texture objects.
    for (auto* texture : mTextures)
        texture->texture.reset();
    mProgram.reset();
}

void ShaderMesh::setUniform(const juce::String& name, int count, float x, float y, float z, float w)
{
    if (ShaderUniform* uniform = findUniform(name))
    {
        uniform->values[0] = x;
        uniform->values[1] = y;
        uniform->values[2] = z;
        uniform->values[3] = w;
        // Values beyond count are stored but never sent by draw.
        uniform->count = count;
    }
}

void ShaderMesh::setTextureImage(const juce::String& name, const juce::Image& image)
{
    ShaderTexture* texture = findTexture(name);
    if (texture == nullptr)
        return;
    // The image is uploaded whenever a texture object exists, even if the same image was passed
    // again.
    if (texture->image != image)
        texture->image = image;
    if (texture->texture != nullptr)
        texture->texture->loadImage(texture->image);
}

ShaderUniform* ShaderMesh::findUniform(const juce::String& name) const
{
    // The first match wins, so a later entry with a duplicate name is never found by name.
    for (auto* uniform : mUniforms)
        if (uniform->name == name)
            return uniform;
    return nullptr;
}

ShaderTexture* ShaderMesh::findTexture(const juce::String& name) const
{
    for (auto* texture : mTextures)
        if (texture->name == name)
            return texture;
    return nullptr;
}
