/*
 * Drives the installer screen, MainComponent, through MainComponentTestAccess, which exposes its
 * children and animation state. It checks what the screen builds, how it lays out, the terms text
 * and what it paints. Animation is advanced with tick() instead of real time, and painting is
 * judged on images from TestImages::snapshot. The screen moves from the terms view, where Agree
 * fades in, to a ready state showing the ring picture turned by its rotation, then to a failed or
 * a succeeded state. Tests set those states' fields directly and then take a snapshot.
 */
#include <gtest/gtest.h>

#include "MainComponentTestAccess.h"
#include "TestImages.h"

#include <cmath>

namespace
{
    // Pixels that should show nothing must equal this background exactly.
    const juce::Colour background (0xff1f1f1f);

    // Pixels of the ring picture lie between these radii around the centre.
    bool inRingBand (int x, int y)
    {
        auto r = std::hypot (x - 250.0, y - 175.0);
        return r > 112.0 && r < 136.0;
    }

    // Scans the whole image and counts the pixels in the band that satisfy the predicate.
    int countInRingBand (const juce::Image& image, const std::function<bool (juce::Colour)>& predicate)
    {
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (inRingBand (x, y) && predicate (image.getPixelAt (x, y)))
                    ++count;

        return count;
    }

    // Brightness above 0.6 takes in white ring pixels and text along with their antialiased edges.
    bool isLight (juce::Colour c)  { return c.getBrightness() > 0.6f; }
    // Green must exceed both red and blue by more than 20; (40, 200, 60) counts, white does not.
    bool isGreenish (juce::Colour c) { return c.getGreen() > c.getRed() + 20 && c.getGreen() > c.getBlue() + 20; }

    // The bottom strip where status text appears, x 40 to 460 and y 305 to 350; it also holds the
    // Agree button.
    juce::Rectangle<int> statusBand() { return { 40, 305, 420, 45 }; }
}

//==============================================================================
TEST (InstallerScreen, IsBuiltWithItsChildrenInPlace)
{
    MainComponent screen;
    MainComponentTestAccess access (screen);

    EXPECT_EQ (screen.getBounds(), juce::Rectangle<int> (0, 0, 500, 350));
    EXPECT_TRUE (screen.isTimerRunning());
    // 33 ms between ticks; every animation is counted in these ticks.
    EXPECT_EQ (screen.getTimerInterval(), 33);
    EXPECT_EQ (access.backgroundColour().getARGB(), 0xff1f1f1fu);

    // Back to front: terms view, Install, Agree, music player.
    ASSERT_EQ (screen.getNumChildComponents(), 4);
    EXPECT_EQ (screen.getChildComponent (0), &access.termsViewport());
    EXPECT_EQ (screen.getChildComponent (1), &access.installButton());
    EXPECT_EQ (screen.getChildComponent (2), &access.agreeButton());
    EXPECT_EQ (screen.getChildComponent (3), &access.musicPlayer());

    EXPECT_TRUE (access.termsViewport().isVisible());
    EXPECT_FALSE (access.installButton().isVisible());
    EXPECT_TRUE (access.agreeButton().isVisible());
    EXPECT_TRUE (access.musicPlayer().isVisible());

    EXPECT_EQ (access.agreeButton().getButtonText(), "Agree");
    EXPECT_EQ (access.installButton().getButtonText(), "Install");
    // Both buttons share one korvaneLNF, while the terms label keeps the default look.
    EXPECT_EQ (&access.installButton().getLookAndFeel(), &access.agreeButton().getLookAndFeel());
    EXPECT_NE (dynamic_cast<korvaneLNF*> (&access.agreeButton().getLookAndFeel()), nullptr);
    EXPECT_EQ (dynamic_cast<korvaneLNF*> (&access.termsLabel().getLookAndFeel()), nullptr);

    EXPECT_EQ (access.termsLabel().getText(), access.termsText());
    EXPECT_EQ (access.termsLabel().getFont().getHeight(), 20.0f);
    EXPECT_EQ (access.termsLabel().getJustificationType(), juce::Justification::centredTop);
    EXPECT_EQ (access.termsViewport().getVerticalScrollBar().findColour (juce::ScrollBar::thumbColourId),
               juce::Colours::white);
}

TEST (InstallerScreen, LaysOutItsChildrenForEachSize)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> install, agree, view;
        int labelWidth, labelHeight;
    };

    // Install is a 250 px square centred with rounding down: (500 - 250) / 2 = 125, and (351 -
    // 250) / 2 = 50.5 becomes 50. Agree is 100 by 33, centred across and 40 px above the bottom.
    // The view fills the width above the bottom 50 px. The label is 20 px narrower than the window
    // and 850 px taller, so 350 + 850 = 1200.
    const Case cases[] = {
        { 500, 350, { 125, 50, 250, 250 }, { 200, 310, 100, 33 }, { 0, 0, 500, 300 }, 480, 1200 },
        { 501, 351, { 125, 50, 250, 250 }, { 200, 311, 100, 33 }, { 0, 0, 501, 301 }, 481, 1201 },
        { 640, 480, { 195, 115, 250, 250 }, { 270, 440, 100, 33 }, { 0, 0, 640, 430 }, 620, 1330 },
    };

    MainComponent screen;
    MainComponentTestAccess access (screen);

    for (const auto& c : cases)
    {
        screen.setSize (c.width, c.height);
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));

        EXPECT_EQ (access.installButton().getBounds(), c.install);
        EXPECT_EQ (access.agreeButton().getBounds(), c.agree);
        EXPECT_EQ (access.termsViewport().getBounds(), c.view);
        EXPECT_EQ (access.termsLabel().getBounds(), juce::Rectangle<int> (0, 0, c.labelWidth, c.labelHeight));
        // The music player keeps the same bounds whatever the window size.
        EXPECT_EQ (access.musicPlayer().getBounds(), juce::Rectangle<int> (5, 315, 30, 30));
        // The label fits the view's width but not its height, so only the vertical bar shows.
        EXPECT_FALSE (access.termsViewport().getHorizontalScrollBar().isVisible());
        EXPECT_TRUE (access.termsViewport().getVerticalScrollBar().isVisible());
    }
}

TEST (InstallerScreen, KeepsTheTermsScrolledAcrossALayout)
{
    MainComponent screen;
    MainComponentTestAccess access (screen);

    access.termsViewport().setViewPosition (0, 300);
    // A layout pass must keep the scroll position, leaving the label 300 px above the view's top.
    screen.resized();

    EXPECT_EQ (access.termsViewport().getViewPositionY(), 300);
    EXPECT_EQ (access.termsLabel().getY(), -300);
}

TEST (InstallerScreen, InstallButtonTakesClicksOnItsWholeSquare)
{
    MainComponent screen;
    MainComponentTestAccess access (screen);
    // getComponentAt only looks through shown components, so the screen must be made visible.
    screen.setVisible (true); // only shown components are looked through
    access.agreeButton().triggerClick();
    // Agree's click is posted as a message, so the loop must run before Install appears.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    ASSERT_TRUE (access.installButton().isVisible());

    // The square spans (125, 50) to (374, 299); its corners lie outside the
    // round logo, where a click must still count.
    struct Case
    {
        int x, y;
        bool hits;
    };

    // Each corner, each corner 3 px in, and the pixel just outside each corner along each axis.
    const Case cases[] = {
        { 125,  50, true  }, { 374,  50, true  }, { 125, 299, true  }, { 374, 299, true  },
        { 128,  53, true  }, { 371,  53, true  }, { 128, 296, true  }, { 371, 296, true  },
        { 124,  50, false }, { 125,  49, false }, { 375,  50, false }, { 374,  49, false },
        { 124, 299, false }, { 125, 300, false }, { 375, 299, false }, { 374, 300, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        // Only a hit on the install button itself counts.
        EXPECT_EQ (screen.getComponentAt (c.x, c.y) == &access.installButton(), c.hits);
    }
}

TEST (InstallerScreen, TermsTextHasTheAgreementsLayout)
{
    MainComponent screen;
    auto text = MainComponentTestAccess (screen).termsText();

    EXPECT_FALSE (text.containsChar ('\r'));
    ASSERT_TRUE (text.endsWithChar ('\n'));

    // The final newline is dropped first, so the split yields no trailing empty line.
    auto lines = juce::StringArray::fromTokens (text.dropLastCharacters (1), "\n", {});
    ASSERT_EQ (lines.size(), 40);

    EXPECT_EQ (lines[0], "");
    EXPECT_EQ (lines[1], "Terms Of Use");
    EXPECT_EQ (lines[2], "END USER LICENSE AGREEMENT (EULA) - KORVANE SOFTWARE");
    EXPECT_EQ (lines[3], "");

    struct Section { int headingLine; const char* heading; int bodyLines; };
    // headingLine counts from 1. Each heading has a blank line before it and bodyLines indented
    // lines after it; section 2's heading sits at index 12, with its body at 13, 14 and 15.
    const Section sections[] = {
        { 9,  "1. LICENSE GRANT:",           2 },
        { 13, "2. RESTRICTIONS:",            3 },
        { 18, "3. OWNERSHIP:",               2 },
        { 22, "4. DISCLAIMER:",              2 },
        { 26, "5. LIMITATION OF LIABILITY:", 2 },
        { 30, "6. TERMINATION:",             3 },
        { 35, "7. GOVERNING LAW:",           2 },
    };

    for (const auto& s : sections)
    {
        auto index = s.headingLine - 1;
        EXPECT_EQ (lines[index - 1], "") << s.heading;
        EXPECT_EQ (lines[index], s.heading);

        for (int body = 1; body <= s.bodyLines; ++body)
        {
            // Item b of the restrictions continues on a line of its own, further in.
            auto continuation = s.headingLine == 13 && body == 3;
            auto& line = lines[index + body];
            // Body lines start with exactly 3 spaces and the continuation line with exactly 6; the
            // character after the indent must not be another space.
            EXPECT_TRUE (continuation ? line.startsWith ("      ") && line[6] != ' '
                                      : line.startsWith ("   ") && line[3] != ' ') << line;
        }
    }

    EXPECT_TRUE (lines[13].startsWith ("   a."));
    EXPECT_TRUE (lines[14].startsWith ("   b."));
    // Index 18 is the body line under section 3, whose heading sits at index 17.
    EXPECT_TRUE (lines[18].contains ("Korvane")) << "ownership names the maker";
    EXPECT_EQ (lines[37], "");
    // The closing sentence spans the last two lines, so they are joined with a space before the
    // search.
    EXPECT_TRUE ((lines[38] + " " + lines[39]).contains ("agree to be bound by its terms and conditions"));

    // The widest line and the total length are pinned, so edits to the text show up here.
    int longest = 0;
    for (auto& line : lines)
        longest = juce::jmax (longest, line.length());

    EXPECT_EQ (longest, 113);
    EXPECT_NEAR (text.length(), 2000, 150);
    // Only newlines, spaces, digits, letters and the listed punctuation may appear.
    EXPECT_TRUE (text.toStdString().find_first_not_of ("\n !\"'(),-.0123456789:;ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
                 == std::string::npos) << "plain ASCII";
}

//==============================================================================
TEST (InstallerScreenAnimation, AgreeButtonFadesInOverExactly125Ticks)
{
    MainComponent screen;
    MainComponentTestAccess access (screen);

    // 124 ticks leave Agree short of full opacity; the 125th brings it exactly to 1.
    access.tick (124);
    EXPECT_LT (access.agreeAlpha(), 1.0f);

    access.tick();
    EXPECT_EQ (access.agreeAlpha(), 1.0f);

    // Further ticks keep the alpha clamped at 1.
    access.tick (500);
    EXPECT_EQ (access.agreeAlpha(), 1.0f);
    // Rotation stays 0 while Install is hidden, and the success fade stays 0 with no successful
    // install.
    EXPECT_EQ (access.ringRotation(), 0.0f) << "nothing hovers a hidden Install button";
    EXPECT_EQ (access.successFade(), 0.0f);

    // The fade reaches the button through paint.
    TestImages::snapshot (screen);
    EXPECT_EQ (access.agreeButton().getAlpha(), 1.0f);
}

TEST (InstallerScreenAnimation, SuccessDisplayIsOpaqueFromTheHundredthTick)
{
    MainComponent screen;
    MainComponentTestAccess access (screen);
    // The success flag is set directly so the fade runs without a real installation.
    access.installSucceeded() = true;

    // After 99 ticks the fade, turned into 8-bit alpha, is still below 255. At 100 it rounds to
    // 255, though the float reaches exactly 1 only one tick later.
    access.tick (99);
    EXPECT_LT (juce::Colours::white.withAlpha (access.successFade()).getAlpha(), 255);

    access.tick();
    EXPECT_EQ (juce::Colours::white.withAlpha (access.successFade()).getAlpha(), 255);

    access.tick();
    EXPECT_EQ (access.successFade(), 1.0f);

    access.tick (1000);
    EXPECT_EQ (access.successFade(), 1.0f);
}

//==============================================================================
TEST (InstallerScreenPainting, TermsStateShowsTheViewAndTheFadingAgreeButton)
{
    MainComponent screen;
    MainComponentTestAccess access (screen);

    auto start = TestImages::snapshot (screen);
    EXPECT_EQ (start.getPixelAt (450, 330), background);
    // (250, 311) lies inside Agree's bounds, still fully transparent before any tick.
    EXPECT_EQ (start.getPixelAt (250, 311), background) << "Agree is invisible at start";
    EXPECT_TRUE (access.termsViewport().isVisible());
    // The terms area left of the scroll bar.
    EXPECT_GT (TestImages::countPixels (start, { 0, 0, 480, 300 }, isLight), 500) << "terms text";

    access.tick (125);
    auto faded = TestImages::snapshot (screen);
    EXPECT_EQ (faded.getPixelAt (250, 311), juce::Colours::white) << "Agree fully visible";
    // Agree's rectangle lies wholly inside the status band, so equal white counts mean every white
    // pixel in the band belongs to Agree.
    EXPECT_EQ (TestImages::countPixels (faded, statusBand(), [] (juce::Colour c) { return c == juce::Colours::white; }),
               TestImages::countPixels (faded, { 200, 310, 100, 33 }, [] (juce::Colour c) { return c == juce::Colours::white; }))
        << "no status text yet: the only white in the band is the Agree button";
}

TEST (InstallerScreenPainting, ReadyStateShowsTheRingTurnedByItsRotation)
{
    MainComponent screen;
    MainComponentTestAccess access (screen);

    // Calling onClick directly bypasses the message loop; the screen's change shows at the next
    // paint, which the snapshot triggers.
    access.agreeButton().onClick();
    auto upright = TestImages::snapshot (screen);

    EXPECT_FALSE (access.termsViewport().isVisible()) << "the first paint after Agree hides the terms";
    EXPECT_FALSE (access.agreeButton().isVisible());
    EXPECT_TRUE (access.installButton().isVisible());

    auto ringPixels = countInRingBand (upright, isLight);
    EXPECT_GT (ringPixels, 1500);

    // 0.25 is a quarter turn.
    access.ringRotation() = 0.25f;
    auto quarter = TestImages::snapshot (screen);

    // A quarter turn clockwise takes (x, y) to (250 - (y - 175), 175 + (x - 250)).
    int matched = 0, moved = 0;

    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 500; ++x)
            if (inRingBand (x, y) && isLight (upright.getPixelAt (x, y)))
            {
                // For example, the ring's top at (250, 50) maps to (375, 175), its right side.
                auto rx = 250 - (y - 175), ry = 175 + (x - 250);

                if (isLight (quarter.getPixelAt (rx, ry)))
                    ++matched;

                if (! isLight (quarter.getPixelAt (x, y)))
                    ++moved;
            }

    // At least 80% of the light ring pixels must reappear where a quarter turn puts them, which
    // leaves room for antialiasing.
    EXPECT_GT (matched, ringPixels * 8 / 10) << "edges differ by antialiasing";
    // At least a quarter must have left their old place, which an unturned picture would fail.
    EXPECT_GT (moved, ringPixels / 4) << "the picture really turned";
}

TEST (InstallerScreenPainting, FailedStateShowsItsMessageInOpaqueWhite)
{
    MainComponent screen;
    MainComponentTestAccess access (screen);

    access.agreeButton().onClick();
    access.ringRotation() = 0.1f;
    access.statusText() = "Failed to copy the VST file.";
    // Leaves the screen as a failed install does, with the message set and the timer stopped.
    screen.stopTimer();

    auto image = TestImages::snapshot (screen);
    EXPECT_GT (TestImages::countPixels (image, statusBand(), [] (juce::Colour c) { return c == juce::Colours::white; }), 100);
    // The ring is still drawn at its last angle, and none of it is green.
    EXPECT_GT (countInRingBand (image, isLight), 1500) << "the ring stays at its angle";
    EXPECT_EQ (countInRingBand (image, isGreenish), 0);
}

TEST (InstallerScreenPainting, SucceededStateFadesInTheGreenRingAndThePath)
{
    MainComponent screen;
    MainComponentTestAccess access (screen);

    access.agreeButton().onClick();
    access.statusText() = "Install Succesful!";
    access.installSucceeded() = true;
    access.installButton().setEnabled (false);

    // The strip near the top where the installation path is drawn after success.
    auto pathArea = juce::Rectangle<int> (15, 15, 470, 24);

    // At fade 0 none of the success display shows: no green ring, no status and no path.
    access.successFade() = 0.0f;
    auto invisible = TestImages::snapshot (screen);
    EXPECT_EQ (countInRingBand (invisible, isGreenish), 0);
    EXPECT_EQ (TestImages::countPixels (invisible, statusBand(), isLight), 0);
    EXPECT_EQ (TestImages::countPixels (invisible, { 15, 15, 100, 24 }, isLight), 0);

    access.successFade() = 1.0f;
    auto shown = TestImages::snapshot (screen);
    EXPECT_GT (countInRingBand (shown, isGreenish), 1500);
    // Only the green ring is drawn, not the white one in its place.
    EXPECT_EQ (countInRingBand (shown, [] (juce::Colour c) { return c.getRed() > 200 && c.getBlue() > 200; }), 0)
        << "the ring's own white is not drawn";
    EXPECT_GT (TestImages::countPixels (shown, statusBand(), isLight), 100);
    EXPECT_GT (TestImages::countPixels (shown, pathArea, isLight), 100);

    // Upright whatever the rotation was.
    access.ringRotation() = 0.3f;
    EXPECT_EQ (TestImages::countDifferentPixels (shown, TestImages::snapshot (screen)), 0);
}

TEST (InstallerScreenPainting, WithoutARingPictureTheTextsAreStillDrawn)
{
    MainComponent screen;
    MainComponentTestAccess access (screen);

    // An empty image stands for a ring picture that could not be loaded.
    access.ringImage() = juce::Image();
    access.agreeButton().onClick();
    EXPECT_EQ (countInRingBand (TestImages::snapshot (screen), isLight), 0);

    access.installSucceeded() = true;
    access.successFade() = 1.0f;
    auto image = TestImages::snapshot (screen);
    EXPECT_EQ (countInRingBand (image, isGreenish), 0);
    // The path is still drawn without the ring.
    EXPECT_GT (TestImages::countPixels (image, { 15, 15, 470, 24 }, isLight), 100);
}

TEST (InstallerScreenPainting, InstallButtonNeverDrawsItsText)
{
    MainComponent screen;
    MainComponentTestAccess access (screen);
    auto& button = access.installButton();
    // Made visible so it paints in the snapshot, as it would after Agree.
    button.setVisible (true);

    auto withText = TestImages::snapshot (button);
    // Clearing the text must leave the picture unchanged, since the text is never drawn.
    button.setButtonText ({});
    EXPECT_EQ (TestImages::countDifferentPixels (withText, TestImages::snapshot (button)), 0);
}

TEST (InstallerScreenPainting, TooLongAStatusEndsInAnEllipsisInsideTheWindow)
{
    MainComponent screen;
    MainComponentTestAccess access (screen);

    access.statusText() = "Failed to copy the VST file because the disk that holds the shared folder is full";
    auto image = TestImages::snapshot (screen);

    // Unlike statusBand, this band runs to the window's right edge at 500.
    auto band = juce::Rectangle<int> (40, 305, 460, 45);
    auto text = TestImages::boundsOf (image.getClippedImage (band), isLight);
    EXPECT_FALSE (text.isEmpty());
    // The text ends at least 3 px inside the window, so it was shortened to fit rather than
    // clipped at the edge.
    EXPECT_LT (text.getRight() + band.getX(), 497) << "cut short, not clipped at the edge";
}
