// One spectrum trace: a strip between the top and bottom edge of every bin.
attribute float frequency;
attribute float amplitude;
uniform float age;
varying float vAlpha;
varying float vHeight;

// f = 10 + 5000 u^2 + 14990 u^4 solved for u, as -1..1.
float FrequencyToX(float f)
{
    float u = sqrt((sqrt(5000.0 * 5000.0 - 4.0 * 14990.0 * (10.0 - f)) - 5000.0) / (2.0 * 14990.0));
    return 2.0 * u - 1.0;
}

// +26 dB at -1, -54 dB at +1.
float AmplitudeToY(float a)
{
    return 2.0 * log(a / 20.0) / log(0.0001) - 1.0;
}

void main()
{
    float y = AmplitudeToY(abs(amplitude));
    gl_Position = vec4(FrequencyToX(frequency), -y, 0.0, 1.0);
    vAlpha = 1.0 - pow(age / 2.0, 0.6);
    vHeight = (1.0 - y) / 2.0;
}
