#pragma once

#include <juce_core/juce_core.h>

// Number display and typed-number reading shared by the editor's numeric
// fields (spinners and gain fields).

// Exactly one digit after the decimal point, a full stop whatever the
// locale; "-0.0" becomes "0.0". No unit.
juce::String formatValueText(double value);

// Leading blanks and plus signs (with the blanks behind each) are dropped,
// every character outside "0123456789.,-" is removed, and the rest is read as
// a decimal number with a full stop as decimal point (reading stops at the
// first character that cannot continue the number); 0 when there is none.
double parseTypedNumber(const juce::String& text);
