// A light edge fading in over 1.5 pixels above the curve, turning into the
// band colour over 1.5 pixels below it; opaque band colour further down.
uniform float height;
varying float yOffset;
varying vec3 bandColor;

void main()
{
    float h = height;
    float alpha = smoothstep(-3.0 / h, 0.0, yOffset);
    gl_FragColor = mix(vec4(0.66, 0.68, 0.70, alpha), vec4(bandColor, 1.0), smoothstep(0.0, 3.0 / h, yOffset));
}
