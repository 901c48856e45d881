#include "NumberText.h"

#include <charconv>

juce::String formatValueText(double value)
{
    // Not printf: a host may switch the process to a locale with a decimal
    // comma, and the text must read back with a full stop.
    char buffer[400];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 1);
    juce::String text(buffer, static_cast<size_t>(r.ptr - buffer));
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
