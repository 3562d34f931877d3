#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
namespace TermsOfUse
{
    /** The end user licence agreement shown before installing. */
    juce::String getText();
}
