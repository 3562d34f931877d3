/*
 * Draws the program's toggle buttons and rotary sliders on top of the framework's LookAndFeel_V4,
 * using a typeface fixed at construction. The default constructor gets that typeface from
 * EmbeddedTypeface::create and passes it to the explicit constructor, which only stores it.
 * drawToggleButton turns the stored typeface into a font on every paint through
 * EmbeddedTypeface::fontFor.
 */
#include "lookandfeel/korvaneLNF.h"

#include "lookandfeel/EmbeddedTypeface.h"

//==============================================================================
korvaneLNF::korvaneLNF()
    : korvaneLNF (EmbeddedTypeface::create())
{
}

korvaneLNF::korvaneLNF (juce::Typeface::Ptr typefaceToUse)
    : typeface (std::move (typefaceToUse))
{
}

korvaneLNF::~korvaneLNF() = default;

//==============================================================================
void korvaneLNF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    auto width  = (float) button.getWidth();
    auto height = (float) button.getHeight();

    g.setFont (EmbeddedTypeface::fontFor (typeface));

    // Only the toggle state picks the colour: hover, press and disabled look alike.
    g.setColour (button.findColour (button.getToggleState() ? juce::ToggleButton::tickDisabledColourId
                                                            : juce::ToggleButton::tickColourId,
                                    false));

    // The outline is inset 2 pixels on each side so that the 2-pixel stroke, centred on the path,
    // stays inside the button's bounds.
    g.drawRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, width, height).reduced (2.0f), 4.0f, 2.0f);

    // Integer division sets the text height from the width, so a 90-pixel button gives 22 rather
    // than 22.5; only the height changes, and the face set above is kept.
    g.setFont ((float) (button.getWidth() / 4));
    g.drawText (button.getButtonText(), juce::Rectangle<float> (0.0f, 0.0f, width, height),
                juce::Justification::centred, true);
}

void korvaneLNF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                   float, float, float, juce::Slider&)
{
    // A plain ring: the value is deliberately not shown.
    g.setColour (juce::Colours::white);
    // The ring is inset 5 pixels on each side so that the 5-pixel stroke stays inside the given
    // box; a 60-pixel box gives a 50-pixel circle.
    g.drawEllipse ((float) (x + 5), (float) (y + 5), (float) (width - 10), (float) (height - 10), 5.0f);
}
