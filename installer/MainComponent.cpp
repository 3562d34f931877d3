/*
 * Builds the installer screen and performs its single installation. The constructor loads the
 * typeface, images and terms text, wires Agree to reveal the Install button and Install to
 * installPlugin, and starts a 33 ms timer. timerCallback advances the ring rotation, the success
 * fade and the Agree fade-in, then repaints. paint reads those values and the agreed and
 * installSucceeded flags to choose what to show: the terms, the turning ring, or the green ring
 * with the install path. installPlugin writes the plug-in, the icon and desktop.ini in that order
 * and stops at the first failure through failInstallation.
 */
#include "installer/MainComponent.h"

#include "installer/TermsOfUse.h"
#include "files/WholeFileWrite.h"
#include "lookandfeel/EmbeddedTypeface.h"
#include "platform/Platform.h"

#include <BinaryData.h>

namespace
{
    // Written with LF; the whole-file write turns each into CR LF, as the shell expects.
    const char* const desktopIniText = "[.ShellClassInfo]\n"
                                       "IconResource=korvane_icon.ico,0\n"
                                       "IconFile=korvane_icon.ico\n"
                                       "IconIndex=0\n"
                                       "[ViewState]\n"
                                       "Mode=\n"
                                       "Vid=\n"
                                       "FolderType=Generic\n";

    // getInstallFolder joins this name to the VST3 folder; installPlugin writes only inside that
    // child folder.
    const char* const installFolderName = "Korvane";
    // Prefix of the path line that paint shows once installation has succeeded.
    const char* const installPathPrefix = "FILE PATH - ";

    // 2π. The ring's rotation is stored in turns and converted to radians only when drawn.
    constexpr float fullTurn = 6.2831855f;

    // Adds in double precision and rounds back to float once.
    float step (float value, double increment)
    {
        return (float) ((double) value + increment);
    }

    // Clamps at 1.0 for alpha values. For example, 0.995 plus 0.01 gives 1.005, which is returned
    // as 1.0.
    float stepCapped (float value, double increment)
    {
        auto next = step (value, increment);
        return next >= 1.0f ? 1.0f : next;
    }
}

//==============================================================================
MainComponent::MainComponent (const juce::File& vst3FolderToUse)
    : typeface (EmbeddedTypeface::create()),
      backgroundColour (juce::Colours::black.brighter (0.14f)),
      logoImage (juce::ImageCache::getFromMemory (BinaryData::KORVANE_LOGOS_2022__ARIAL_CIRCLE_White_R_png,
                                                  BinaryData::KORVANE_LOGOS_2022__ARIAL_CIRCLE_White_R_pngSize)),
      ringImage (juce::ImageCache::getFromMemory (BinaryData::installskinner_png,
                                                  BinaryData::installskinner_pngSize)),
      termsText (TermsOfUse::getText()),
      vst3Folder (vst3FolderToUse)
{
    termsLabel.setText (termsText, juce::dontSendNotification);
    termsLabel.setFont (juce::Font (20.0f, juce::Font::plain));
    termsLabel.setJustificationType (juce::Justification::centredTop);

    // false means the viewport does not take ownership; the label is a member and is destroyed
    // with this component.
    termsViewport.setViewedComponent (&termsLabel, false);
    termsViewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colours::white);
    addAndMakeVisible (termsViewport);

    installButton.setLookAndFeel (&lnf);
    installButton.setButtonText ("Install");
    // The logo serves as the normal, hover and pressed image. Its overlay is white, except grey on
    // hover. With an alpha threshold of 0, every point of the button counts as a hit.
    installButton.setImages (true, true, true,
                             logoImage, 1.0f, juce::Colours::white,
                             logoImage, 1.0f, juce::Colours::grey,
                             logoImage, 1.0f, juce::Colours::white,
                             0.0f);
    addAndMakeVisible (installButton);
    // It starts hidden and only Agree's click shows it, so Install cannot be clicked before the
    // terms are agreed.
    installButton.setVisible (false);

    agreeButton.setButtonText ("Agree");
    agreeButton.setLookAndFeel (&lnf);
    // Agreeing is one-way: nothing sets agreed back to false. Once agreed is true, paint hides the
    // terms view.
    agreeButton.onClick = [this]
    {
        agreed = true;
        agreeButton.setVisible (false);
        installButton.setVisible (true);
        repaint();
    };
    addAndMakeVisible (agreeButton);

    // The repaint after installPlugin shows the new status text and, on success, the switch to the
    // green ring.
    installButton.onClick = [this]
    {
        installPlugin();
        repaint();
    };

    // One timer drives every animation at about 30 frames a second. failInstallation stops it,
    // freezing the animation in place.
    startTimer (33);
    setSize (500, 350);
    // Added last, so the music player sits above the other children.
    addAndMakeVisible (musicPlayer);
}

juce::File MainComponent::getDefaultVst3Folder()
{
    return platform::getSharedVst3Folder();
}

//==============================================================================
void MainComponent::resized()
{
    auto w = getWidth();
    auto h = getHeight();

    // Centres the 250 x 250 button: on a 500 x 350 screen it spans (125, 50) to (375, 300).
    installButton.setBounds (w / 2 - 125, h / 2 - 125, 250, 250);
    // Bottom centre: on a 500 x 350 screen this is (200, 310).
    agreeButton.setBounds (w / 2 - 50, h - 40, 100, 33);
    // Leaves the bottom 50 pixels for the Agree button and the status line.
    termsViewport.setBounds (0, 0, w, h - 50);

    // The view's whole size, not the part beside its scroll bar.
    termsLabel.setSize (termsViewport.getWidth() - 20, termsViewport.getHeight() + 900);

    // A fixed position near the bottom left of the 350-high screen, whatever the component's size.
    musicPlayer.setTopLeftPosition (5, 315);
}

//==============================================================================
void MainComponent::timerCallback()
{
    // The ring turns only while the pointer is over the Install button itself; false leaves out
    // its children.
    if (installButton.isMouseOverOrDragging (false))
        ringRotation = step (ringRotation, 0.01);

    // After success, the status text and green ring fade in at 0.01 per tick, which takes 100
    // ticks, about 3.3 s. The Agree button below fades in at 0.008 per tick, which takes 125
    // ticks, about 4.1 s.
    if (installSucceeded)
        successFade = stepCapped (successFade, 0.01);

    // The label is always taller than the view, so the Agree button fades in
    // from start-up rather than waiting for the terms to be scrolled through.
    if (auto* terms = termsViewport.getViewedComponent())
        if (termsViewport.getViewPositionY() + terms->getHeight() >= termsViewport.getHeight())
            agreeAlpha = stepCapped (agreeAlpha, 0.008);

    // Repaints on every tick, whether or not any value changed.
    repaint();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    // Uses the embedded typeface, or the default font if it failed to load; the next line changes
    // only the height.
    g.setFont (EmbeddedTypeface::fontFor (typeface));
    g.setFont (30.0f);
    // Before success the status line, such as a failure message, is fully opaque. After success it
    // fades in with successFade.
    g.setColour (installSucceeded ? juce::Colours::white.withAlpha (successFade)
                                  : juce::Colours::white);
    g.drawText (statusText, getLocalBounds().removeFromBottom (45).toFloat(),
                juce::Justification::centred, true);

    // The terms view is hidden here rather than in Agree's handler; that handler's repaint makes
    // this run at once.
    if (agreed)
        termsViewport.setVisible (false);

    // This is how the timer's fade reaches the button.
    agreeButton.setAlpha (agreeAlpha);

    if (! agreed)
        return;

    if (! installSucceeded)
    {
        // The rotation is about the screen centre. The transform stays on the context, which is
        // why nothing is drawn after the ring.
        g.addTransform (juce::AffineTransform::rotation (ringRotation * fullTurn,
                                                         (float) (getWidth() / 2),
                                                         (float) (getHeight() / 2)));

        // A ring image that is missing or failed to decode is skipped rather than drawn.
        if (ringImage.isValid())
            g.drawImage (ringImage, getLocalBounds().toFloat(), juce::RectanglePlacement (0), false);

        return;
    }

    // Follows successFade, so the silhouette fades in from invisible.
    g.setColour (juce::Colours::green.withAlpha (successFade));

    // The ring stands upright once installed, drawn as a green silhouette.
    if (ringImage.isValid())
        g.drawImage (ringImage, getLocalBounds().toFloat(), juce::RectanglePlacement (0), true);

    g.setColour (juce::Colours::white.withAlpha (successFade));
    g.setFont (18.0f);
    // The full path of the install folder, wrapped within bounds 15 pixels in from each edge.
    g.drawText (installPathPrefix + getInstallFolder().getFullPathName(),
                getLocalBounds().reduced (15).toFloat(), juce::Justification::centredTop, true);
}

//==============================================================================
juce::File MainComponent::getInstallFolder() const
{
    // vst3Folder is fixed at construction, so every call returns the same folder.
    return vst3Folder.getChildFile (installFolderName);
}

void MainComponent::installPlugin()
{
    auto installFolder = getInstallFolder();

    // createDirectory also succeeds when the folder already exists, so installing over an earlier
    // copy goes ahead.
    if (installFolder.createDirectory().failed())
        return failInstallation ("Failed to create installation directory.");

    // Each file is written whole, so a failed write leaves any earlier copy of that file
    // untouched. No later step runs after a failure.
    if (! WholeFileWrite::replaceWithData (installFolder.getChildFile ("Orbanel.vst3"),
                                           BinaryData::Orbanel_vst3, (size_t) BinaryData::Orbanel_vst3Size))
        return failInstallation ("Failed to copy the VST file.");

    if (! WholeFileWrite::replaceWithData (installFolder.getChildFile ("korvane_icon.ico"),
                                           BinaryData::korvanefavi__48x48_ico,
                                           (size_t) BinaryData::korvanefavi__48x48_icoSize))
        return failInstallation ("Failed to copy the folder icon.");

    auto desktopIni = installFolder.getChildFile ("desktop.ini");

    if (! WholeFileWrite::replaceWithText (desktopIni, desktopIniText))
        return failInstallation ("Failed to create desktop.ini.");

    // The shell only reads desktop.ini for a system folder; these are hints,
    // so their results do not decide the outcome.
    platform::setFileAttributes (installFolder, platform::attributeDirectory | platform::attributeSystem);
    platform::setFileAttributes (desktopIni, platform::attributeHidden | platform::attributeSystem);
    // The shell is notified only after both attributes have been set.
    platform::notifyShellOfAttributeChange (installFolder);

    // The status and the flag are set only once every file has been written. The flag starts the
    // fade and the green silhouette.
    statusText = "Install Succesful!";
    installSucceeded = true;
    // Disabled after success, so the installation runs at most once per screen.
    installButton.setEnabled (false);
}

void MainComponent::failInstallation (const juce::String& message)
{
    statusText = message;
    installButton.setEnabled (false);
    // installSucceeded stays false and Install stays disabled. Stopping the timer freezes the ring
    // and the Agree fade where they are, and the screen repaints only when something else asks it
    // to.
    stopTimer();
}
