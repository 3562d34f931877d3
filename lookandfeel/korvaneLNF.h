#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The framework's dark look and feel, with the embedded typeface and the
    program's own toggle-button and rotary-slider drawing.
*/
class korvaneLNF final : public juce::LookAndFeel_V4
{
public:
    korvaneLNF();
    explicit korvaneLNF (juce::Typeface::Ptr typefaceToUse);
    ~korvaneLNF() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

    /** Made once, when the object is built; null if the font could not be loaded. */
    const juce::Typeface::Ptr typeface;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (korvaneLNF)
};
