#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The program's one way of writing a complete file.

    The content goes into a hidden temporary file beside the target; only when
    every byte has reached it does it replace the target. On any failure the
    target is left exactly as it was, no temporary file stays behind and the
    caller gets false.
*/
namespace WholeFileWrite
{
    /** Writes the bytes straight from the caller's memory, without a copy. */
    bool replaceWithData (const juce::File& target, const void* data, size_t numBytes);

    /** Writes the text as UTF-8 without a byte-order mark, each LF as CR LF. */
    bool replaceWithText (const juce::File& target, const juce::String& text);
}
