/*
 * Leaves a text field untouched, its selection included, when its input filter would let none of a
 * typed or pasted string through. It does this by testing the filter before the base insertion
 * runs.
 */
#include "FilteredTextEditor.h"

bool filterRefusesAll(juce::TextEditor& field, const juce::String& text)
{
    juce::TextEditor::InputFilter* filter = field.getInputFilter();
    return filter != nullptr && text.isNotEmpty() && filter->filterNewText(field, text).isEmpty();
}

void FilteredTextEditor::insertTextAtCaret(const juce::String& text)
{
    if (!filterRefusesAll(*this, text))
        juce::TextEditor::insertTextAtCaret(text);
}
