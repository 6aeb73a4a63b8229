#pragma once

#include <juce_core/juce_core.h>

// Text crossing the command line: the arguments coming in, the messages going out.

// The arguments after the program name, decoded as UTF-8, as the system's file names and a UTF-8
// locale's terminal spell them. Throws UsageError for an argument that is not UTF-8.
juce::StringArray argumentsAsText(int argc, const char* const* argv);

// `text` safe to print on a terminal: control characters (escape sequences begin with one) and the
// marks that reorder text shown as \xNN or \uNNNN, so a name can neither break a line, nor colour or
// move anything, nor pass for another.
juce::String printable(const juce::String& text);
