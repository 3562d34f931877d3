#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/** Makes the program's typeface from the font compiled into it.

    Every holder makes its own, once, when it is built; nothing is cached or
    shared between holders.
*/
namespace EmbeddedTypeface
{
    /** A new typeface from the embedded font, or null if it cannot be loaded. */
    juce::Typeface::Ptr create();

    /** A new typeface from font file bytes, or null if they hold no usable font. */
    juce::Typeface::Ptr createFrom (const void* fontData, size_t numBytes);

    /** A font of the typeface, or of the framework's default one when there is none. */
    juce::Font fontFor (const juce::Typeface::Ptr& typeface);
}
