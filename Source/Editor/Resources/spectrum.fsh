// Brighter near the top and for younger traces.
varying float vAlpha;
varying float vHeight;

void main()
{
    float q = vAlpha * (vHeight + 0.1);
    gl_FragColor = vec4(q, q, q, q);
}
