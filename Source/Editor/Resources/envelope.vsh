// Band response curves: the magnitude of the gain-weighted sum of the four
// bands' responses, each band a cascade of three biquads. Vector lane x is
// band 1, lane w band 4. Every vertex pair spans from just above the curve
// (edgeSign -1) to far below it (edgeSign +1), filling the area under it.
attribute float frequency;
attribute float edgeSign;

uniform vec4 bandGains;
uniform vec3 bandCrossovers;
uniform float sampleRate;
uniform vec3 band0Color;
uniform vec3 band1Color;
uniform vec3 band2Color;
uniform vec3 band3Color;

uniform vec4 biquad0_b0;
uniform vec4 biquad0_b1;
uniform vec4 biquad0_b2;
uniform vec4 biquad0_a0;
uniform vec4 biquad0_a1;
uniform vec4 biquad0_a2;
uniform vec4 biquad1_b0;
uniform vec4 biquad1_b1;
uniform vec4 biquad1_b2;
uniform vec4 biquad1_a0;
uniform vec4 biquad1_a1;
uniform vec4 biquad1_a2;
uniform vec4 biquad2_b0;
uniform vec4 biquad2_b1;
uniform vec4 biquad2_b2;
uniform vec4 biquad2_a0;
uniform vec4 biquad2_a1;
uniform vec4 biquad2_a2;

varying float yOffset;
varying vec3 bandColor;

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

// c0 + c1 z + c2 z^2 by Horner's rule, per lane; returns the real parts in
// re and the imaginary parts in im.
void polynomial(vec4 c0, vec4 c1, vec4 c2, vec2 z, out vec4 re, out vec4 im)
{
    vec4 tr = c2 * z.x + c1;
    vec4 ti = c2 * z.y;
    re = tr * z.x - ti * z.y + c0;
    im = tr * z.y + ti * z.x;
}

// (ar + j ai) *= (br + j bi), per lane.
void multiply(inout vec4 ar, inout vec4 ai, vec4 br, vec4 bi)
{
    vec4 r = ar * br - ai * bi;
    ai = ar * bi + ai * br;
    ar = r;
}

void main()
{
    float w = 2.0 * 3.1415926535 * frequency / sampleRate;
    vec2 z = vec2(cos(w), sin(w));

    vec4 numRe = vec4(1.0);
    vec4 numIm = vec4(0.0);
    vec4 denRe = vec4(1.0);
    vec4 denIm = vec4(0.0);
    vec4 re;
    vec4 im;

    polynomial(biquad0_b0, biquad0_b1, biquad0_b2, z, re, im);
    multiply(numRe, numIm, re, im);
    polynomial(biquad0_a0, biquad0_a1, biquad0_a2, z, re, im);
    multiply(denRe, denIm, re, im);
    polynomial(biquad1_b0, biquad1_b1, biquad1_b2, z, re, im);
    multiply(numRe, numIm, re, im);
    polynomial(biquad1_a0, biquad1_a1, biquad1_a2, z, re, im);
    multiply(denRe, denIm, re, im);
    polynomial(biquad2_b0, biquad2_b1, biquad2_b2, z, re, im);
    multiply(numRe, numIm, re, im);
    polynomial(biquad2_a0, biquad2_a1, biquad2_a2, z, re, im);
    multiply(denRe, denIm, re, im);

    // H = num / den = num * conj(den) / |den|^2
    vec4 norm = denRe * denRe + denIm * denIm;
    vec4 hRe = (numRe * denRe + numIm * denIm) / norm;
    vec4 hIm = (numIm * denRe - numRe * denIm) / norm;

    float gain = length(vec2(dot(bandGains, hRe), dot(bandGains, hIm)));

    yOffset = edgeSign + 0.98;
    gl_Position = vec4(FrequencyToX(frequency), -(AmplitudeToY(gain) + yOffset), 0.0, 1.0);

    bandColor = band0Color;
    bandColor = mix(bandColor, band1Color, step(bandCrossovers.x, frequency));
    bandColor = mix(bandColor, band2Color, step(bandCrossovers.y, frequency));
    bandColor = mix(bandColor, band3Color, step(bandCrossovers.z, frequency));
}
