/*
 * Checks korvaneLNF by drawing into images with TestImages and then counting or comparing pixels.
 * Toggle buttons must draw as a white outline around their text with no tick box, and rotary
 * sliders as a plain ring. Other components must match juce::LookAndFeel_V4 pixel for pixel, as
 * must the colours korvaneLNF reports. The expected font family is read straight from the embedded
 * font data with a small TrueType name-table reader. Font data that cannot be loaded must leave
 * the typeface null while drawing still works.
 */
#include <gtest/gtest.h>

#include "lookandfeel/EmbeddedTypeface.h"
#include "lookandfeel/korvaneLNF.h"
#include "TestImages.h"

#include <BinaryData.h>

namespace
{
    // The family name (name ID 1) from a TrueType font's name table.
    juce::String familyNameOf (const void* fontData, size_t size)
    {
        // TrueType fields are big-endian, so each read puts the high byte first.
        auto* bytes = static_cast<const juce::uint8*> (fontData);
        auto u16 = [&] (size_t at) { return (unsigned) (bytes[at] << 8 | bytes[at + 1]); };
        auto u32 = [&] (size_t at) { return (size_t) u16 (at) << 16 | u16 (at + 2); };

        // u16 (4) is the table count in the font header; table records start at byte 12 and are 16
        // bytes each, with the tag first and the table's offset at +8.
        for (size_t table = 0; table < u16 (4); ++table)
        {
            auto record = 12 + table * 16;

            if (juce::String (reinterpret_cast<const char*> (bytes + record), 4) != "name")
                continue;

            auto name = u32 (record + 8);
            // The string storage starts at the offset stored at +4, counted from the name table's
            // start.
            auto strings = name + u16 (name + 4);

            // The record count sits at +2, and 12-byte records follow from +6, each with platform
            // at +0, name ID at +6, length at +8 and offset at +10.
            for (size_t i = 0; i < u16 (name + 2); ++i)
            {
                auto entry = name + 6 + i * 12;

                // The first record with platform 3 and name ID 1 wins. Its string is UTF-16
                // big-endian, read two bytes per character, and the loop stops before reading past
                // size.
                if (u16 (entry) == 3 && u16 (entry + 6) == 1)
                {
                    juce::String result;
                    auto offset = strings + u16 (entry + 10);

                    for (size_t c = 0; c < u16 (entry + 8) && offset + c + 1 < size; c += 2)
                        result += (juce::juce_wchar) u16 (offset + c);

                    return result;
                }
            }
        }

        // No name table, or no matching record, gives an empty name, which the typeface test's
        // ASSERT rejects.
        return {};
    }

    // Draws the button into an image of its own size; highlighted and down are passed straight to
    // drawToggleButton.
    juce::Image drawToggle (korvaneLNF& lnf, juce::ToggleButton& button, bool highlighted = false, bool down = false)
    {
        return TestImages::draw (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g)
        {
            lnf.drawToggleButton (g, button, highlighted, down);
        });
    }

    // Any nonzero alpha counts, so antialiased edges are included.
    bool isVisible (juce::Colour c) { return c.getAlpha() > 0; }

    juce::Rectangle<int> textBounds (const juce::Image& image)
    {
        // The outline keeps within 4 px of the edges; everything further in is text.
        auto inner = TestImages::draw (image.getWidth(), image.getHeight(), [&] (juce::Graphics& g)
        {
            // Clipping to the area inset by 4 px drops the outline, so only the text's pixels
            // remain; for a 100 by 33 image that keeps x 4 to 96 and y 4 to 29.
            g.reduceClipRegion (image.getBounds().reduced (4));
            g.drawImageAt (image, 0, 0);
        });
        return TestImages::boundsOf (inner, isVisible);
    }
}

//==============================================================================
TEST (LookAndFeel, AnswersTheDarkSchemeColours)
{
    korvaneLNF lnf;
    juce::LookAndFeel_V4 reference;

    // Opaque white for the tick colour and half-alpha white for its disabled form; the toggle
    // drawing uses these for the off and on states.
    EXPECT_EQ (lnf.findColour (juce::ToggleButton::tickColourId).getARGB(), 0xffffffffu);
    EXPECT_EQ (lnf.findColour (juce::ToggleButton::tickDisabledColourId).getARGB(), 0x80ffffffu);

    // Every other colour asked for must match the framework default.
    for (auto id : { (int) juce::TextButton::buttonColourId, (int) juce::ResizableWindow::backgroundColourId,
                     (int) juce::ScrollBar::thumbColourId, (int) juce::Label::textColourId })
        EXPECT_EQ (lnf.findColour (id), reference.findColour (id)) << "colour id " << id;
}

TEST (LookAndFeel, TypefaceComesFromTheEmbeddedFontAndEachObjectHasItsOwn)
{
    // The expected name comes from the same bytes the look-and-feel embeds, so the check follows
    // any change of font file.
    auto expected = familyNameOf (BinaryData::BAHNSCHRIFT_TTF, (size_t) BinaryData::BAHNSCHRIFT_TTFSize);
    ASSERT_TRUE (expected.isNotEmpty());

    auto first = std::make_unique<korvaneLNF>();
    korvaneLNF second;

    ASSERT_NE (first->typeface, nullptr);
    ASSERT_NE (second.typeface, nullptr);
    EXPECT_EQ (first->typeface->getName(), expected);
    // Distinct pointers show that each object creates its own typeface rather than sharing one.
    EXPECT_NE (first->typeface.get(), second.typeface.get());

    // Destroying the first object before drawing with the second shows that the second's typeface
    // does not depend on the first's lifetime.
    first.reset();

    auto text = TestImages::draw (200, 60, [&] (juce::Graphics& g)
    {
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (second.typeface).withHeight (40.0f));
        g.drawText ("Agree", 0, 0, 200, 60, juce::Justification::centred);
    });
    EXPECT_GT (TestImages::countPixels (text, text.getBounds(), isVisible), 100);
}

TEST (LookAndFeel, FontDataThatCannotBeLoadedGivesNoTypefaceAndStillDraws)
{
    const char garbage[] = "this is not a font file at all";
    // Unloadable data gives nullptr rather than a typeface that cannot draw.
    EXPECT_EQ (EmbeddedTypeface::createFrom (garbage, sizeof (garbage)), nullptr);

    korvaneLNF lnf (EmbeddedTypeface::createFrom (garbage, sizeof (garbage)));
    EXPECT_EQ (lnf.typeface, nullptr);

    juce::ToggleButton button ("Agree");
    button.setSize (100, 33);
    auto image = drawToggle (lnf, button);
    // Without a typeface, the word is still drawn in the default font inside the outline.
    EXPECT_GT (TestImages::countPixels (image, { 20, 8, 60, 18 }, isVisible), 20) << "text in the default font";
}

//==============================================================================
TEST (ToggleButtonDrawing, AgreeButtonIsAnOutlineWithItsTextAndNoTickBox)
{
    korvaneLNF lnf;
    juce::ToggleButton button ("Agree");
    button.setSize (100, 33);

    // Off draws at full alpha and on at 0x80, following the tick colour and the disabled tick
    // colour.
    struct Case { bool on; juce::uint8 alpha; };

    for (auto c : { Case { false, 0xff }, Case { true, 0x80 } })
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        auto image = drawToggle (lnf, button);
        SCOPED_TRACE (c.on ? "on" : "off");

        // One point on each side of the outline, 2 px in from the edge and midway along it.
        for (auto point : { juce::Point<int> (50, 2), juce::Point<int> (2, 16), juce::Point<int> (97, 16), juce::Point<int> (50, 30) })
        {
            auto pixel = image.getPixelAt (point.x, point.y);
            EXPECT_NEAR (pixel.getAlpha(), c.alpha, 1) << "outline at " << point.toString();
            // Premultiplied storage can round white's channels slightly below 255 at partial
            // alpha.
            EXPECT_GE (pixel.getRed(), 0xfc) << "white, within premultiplied rounding";
            EXPECT_GE (pixel.getBlue(), 0xfc);
        }

        EXPECT_GT (TestImages::countPixels (image, { 20, 6, 60, 21 }, isVisible), 50) << "text inside";
        EXPECT_EQ (TestImages::countPixels (image, { 5, 9, 11, 15 }, isVisible), 0) << "no tick box";
        // Nothing inside the outline may be more opaque than the outline itself, so the text
        // shares its alpha.
        EXPECT_EQ (TestImages::countPixels (image, { 4, 4, 92, 25 }, [c] (juce::Colour p) { return p.getAlpha() > c.alpha + 1; }), 0)
            << "text no more opaque than the outline";

        // The mouse-over and pressed states must give the very same image.
        for (auto [highlighted, down] : { std::pair { true, false }, std::pair { false, true }, std::pair { true, true } })
            EXPECT_EQ (TestImages::countDifferentPixels (image, drawToggle (lnf, button, highlighted, down)), 0)
                << "mouse-over " << highlighted << " pressed " << down;

        // Being disabled changes nothing either; only the toggle state picks the colour.
        button.setEnabled (false);
        EXPECT_EQ (TestImages::countDifferentPixels (image, drawToggle (lnf, button)), 0) << "disabled";
        button.setEnabled (true);
    }
}

TEST (ToggleButtonDrawing, TheWordIsInTheEmbeddedTypeface)
{
    korvaneLNF lnf;
    juce::ToggleButton button ("Agree");
    button.setSize (100, 33);

    auto word = [] (const juce::Font& font)
    {
        return TestImages::draw (100, 33, [&] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::white);
            // Height 25 is a quarter of the 100 px width, the size the toggle drawing is expected
            // to use.
            g.setFont (font.withHeight (25.0f));
            g.drawText ("Agree", juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 33.0f), juce::Justification::centred, true);
        });
    };

    // Compared inside the outline, where only the word is drawn.
    auto differences = [] (const juce::Image& a, const juce::Image& b)
    {
        auto inner = juce::Rectangle<int> (4, 4, 92, 25);
        return TestImages::countDifferentPixels (a.getClippedImage (inner), b.getClippedImage (inner));
    };

    auto inEmbedded = word (juce::Font (lnf.typeface));
    auto inDefault = word (juce::Font());
    // If both fonts rendered alike, the final comparison would prove nothing.
    ASSERT_GT (differences (inEmbedded, inDefault), 50) << "the two typefaces should be told apart";

    EXPECT_EQ (differences (drawToggle (lnf, button), inEmbedded), 0);
}

TEST (ToggleButtonDrawing, ColoursSetOnTheButtonWin)
{
    korvaneLNF lnf;
    juce::ToggleButton button ("Agree");
    button.setSize (100, 33);
    button.setColour (juce::ToggleButton::tickColourId, juce::Colours::red);
    button.setColour (juce::ToggleButton::tickDisabledColourId, juce::Colours::blue);

    // The off state takes tickColourId from the button and the on state takes
    // tickDisabledColourId; colours set on the button override the look-and-feel's.
    EXPECT_EQ (drawToggle (lnf, button).getPixelAt (50, 2), juce::Colours::red);

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (drawToggle (lnf, button).getPixelAt (50, 2), juce::Colours::blue);
}

TEST (ToggleButtonDrawing, FontHeightIsAQuarterOfTheWidthRoundedDown)
{
    korvaneLNF lnf;
    juce::ToggleButton button ("Agree");

    auto textHeightAt = [&] (int width)
    {
        // A fixed height of 80 leaves only the width changing.
        button.setSize (width, 80);
        return textBounds (drawToggle (lnf, button)).getHeight();
    };

    auto at100 = textHeightAt (100);
    EXPECT_GT (at100, 10);
    // 103 / 4 = 25.75 rounds down to 25, the same as at 100, while 120 / 4 = 30 is larger.
    EXPECT_EQ (textHeightAt (103), at100);
    EXPECT_GT (textHeightAt (120), at100);

    // Below 4 px there is no room for an outline and the font height is 0.
    for (auto width : { 0, 1, 3 })
    {
        button.setSize (width, 33);
        // The image is 10 px wide, so anything spilling past the narrow button would land in the
        // checked columns 4 to 9.
        auto image = TestImages::draw (10, 33, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, button, false, false); });
        EXPECT_EQ (TestImages::countPixels (image, { 4, 0, 6, 33 }, isVisible), 0) << "width " << width;
    }
}

TEST (ToggleButtonDrawing, EmptyTextDrawsTheOutlineOnlyAndLongTextIsCutShort)
{
    korvaneLNF lnf;
    juce::ToggleButton button;
    button.setSize (100, 33);

    auto empty = drawToggle (lnf, button);
    // With no text, the inner area stays empty while the outline is still drawn at full alpha.
    EXPECT_EQ (TestImages::countPixels (empty, { 4, 4, 92, 25 }, isVisible), 0);
    EXPECT_EQ (empty.getPixelAt (50, 2).getAlpha(), 0xff);

    button.setButtonText ("Agree to every single one of these terms");
    // Long text must end within the outline's inner edges at x 4 and 96 rather than overrun them.
    auto text = textBounds (drawToggle (lnf, button));
    EXPECT_GE (text.getX(), 4);
    EXPECT_LE (text.getRight(), 96);
}

//==============================================================================
TEST (RotarySliderDrawing, APlainWhiteRingWhateverTheValue)
{
    korvaneLNF lnf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);

    auto ringAt = [&] (float proportion)
    {
        return TestImages::draw (100, 100, [&] (juce::Graphics& g)
        {
            // The start and end angles 0 and 5 would matter to a value arc; the ring must ignore
            // them and the proportion alike.
            lnf.drawRotarySlider (g, 0, 0, 100, 100, proportion, 0.0f, 5.0f, slider);
        });
    };

    auto low = ringAt (0.1f);
    EXPECT_EQ (TestImages::countDifferentPixels (low, ringAt (0.9f)), 0);

    // Points 5 px in from each side lie on the ring, which follows the area inset by 5.
    for (auto point : { juce::Point<int> (50, 5), juce::Point<int> (5, 50), juce::Point<int> (95, 50), juce::Point<int> (50, 95) })
        EXPECT_EQ (low.getPixelAt (point.x, point.y), juce::Colours::white) << point.toString();

    EXPECT_EQ (low.getPixelAt (50, 50).getAlpha(), 0) << "nothing inside the ring";
    EXPECT_EQ (low.getPixelAt (50, 0).getAlpha(), 0) << "the ring sits on the area inset by 5";
}

//==============================================================================
TEST (LookAndFeel, OtherComponentsDrawExactlyAsTheFrameworkDefault)
{
    korvaneLNF lnf;
    juce::LookAndFeel_V4 reference;

    juce::TextButton textButton ("Install");
    textButton.setSize (120, 30);

    juce::ScrollBar scrollBar (true);
    scrollBar.setRangeLimits (0.0, 1000.0);
    scrollBar.setCurrentRange (200.0, 300.0);
    scrollBar.setSize (12, 200);

    juce::Label label ({}, "Terms Of Use");
    label.setSize (200, 30);

    for (auto* component : std::initializer_list<juce::Component*> { &textButton, &scrollBar, &label })
    {
        // Draws the same component with each look-and-feel in turn, then clears it so the next
        // iteration starts from the default.
        component->setLookAndFeel (&lnf);
        auto ours = TestImages::snapshot (*component);
        component->setLookAndFeel (&reference);
        auto theirs = TestImages::snapshot (*component);
        component->setLookAndFeel (nullptr);

        // Guards against both images being blank, which would also compare equal.
        EXPECT_GT (TestImages::countPixels (theirs, theirs.getBounds(), isVisible), 0);
        EXPECT_EQ (TestImages::countDifferentPixels (ours, theirs), 0) << component->getName();
    }
}
