#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text editor's input filter may turn a key or a paste away entirely; the
// framework then still deletes the selection it was to replace, so a refused
// letter would wipe the number opened for typing. A field that asks first
// changes nothing instead, its selection included.

// True when `text` is not empty and the field's input filter lets none of it in.
bool filterRefusesAll(juce::TextEditor& field, const juce::String& text);

// A text editor in which a key or a paste that its input filter refuses
// entirely changes nothing.
class FilteredTextEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    void insertTextAtCaret(const juce::String& text) override;
};
