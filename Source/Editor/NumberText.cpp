#include "NumberText.h"

#include <cstdio>

juce::String formatValueText(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.1f", value);
    juce::String text(buffer);
    if (text == "-0.0")
        return "0.0";
    return text;
}

double parseTypedNumber(const juce::String& text)
{
    juce::String rest = text.trimStart();
    while (rest.startsWithChar('+'))
        rest = rest.substring(1).trimStart();
    return rest.retainCharacters("0123456789.,-").getDoubleValue();
}
