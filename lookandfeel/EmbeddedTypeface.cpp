#include "lookandfeel/EmbeddedTypeface.h"

#include <BinaryData.h>

namespace EmbeddedTypeface
{

juce::Typeface::Ptr create()
{
    return createFrom (BinaryData::BAHNSCHRIFT_TTF, (size_t) BinaryData::BAHNSCHRIFT_TTFSize);
}

// JUCE 7's FreeType loader crashes on bytes that are not a font at all, so
// look for a font file's signature before handing them over.
static bool looksLikeFontFile (const void* fontData, size_t numBytes)
{
    if (fontData == nullptr || numBytes < 12)
        return false;

    auto tag = juce::ByteOrder::bigEndianInt (fontData);

    return tag == 0x00010000 || tag == juce::ByteOrder::bigEndianInt ("true")
        || tag == juce::ByteOrder::bigEndianInt ("OTTO") || tag == juce::ByteOrder::bigEndianInt ("ttcf");
}

juce::Typeface::Ptr createFrom (const void* fontData, size_t numBytes)
{
    if (! looksLikeFontFile (fontData, numBytes))
        return nullptr;

    auto typeface = juce::Typeface::createSystemTypefaceFor (fontData, numBytes);

    // JUCE 7 hands back an empty typeface rather than null when the bytes are
    // not a font; treat that as no typeface so callers fall back cleanly.
    if (typeface == nullptr || typeface->getName().isEmpty())
        return nullptr;

    return typeface;
}

juce::Font fontFor (const juce::Typeface::Ptr& typeface)
{
    return typeface != nullptr ? juce::Font (typeface) : juce::Font();
}

} // namespace EmbeddedTypeface
