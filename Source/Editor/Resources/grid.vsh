// A full-view quad showing the top-left part of the grid image.
attribute float x;
attribute float y;
uniform vec2 uvScale;
varying vec2 uv;

void main()
{
    gl_Position = vec4(x, -y, 0.0, 1.0);
    uv = vec2(uvScale.x * (x + 1.0) / 2.0, 1.0 - uvScale.y * (y + 1.0) / 2.0);
}
