#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "lookandfeel/korvaneLNF.h"
#include "music/audiocomp.h"

//==============================================================================
/** The installer screen: terms of use, the Agree and Install buttons, the
    status line and the turning ring, over the background music.
*/
class MainComponent final : public juce::Component,
                            public juce::Timer
{
public:
    /** The folder defaults to the machine's shared VST3 folder; tests pass their own. */
    explicit MainComponent (const juce::File& vst3FolderToUse = getDefaultVst3Folder());
    ~MainComponent() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void timerCallback() override;

    static juce::File getDefaultVst3Folder();

private:
    void installPlugin();
    void failInstallation (const juce::String& message);
    juce::File getInstallFolder() const;

    // Built in this order: the look and feel outlives the buttons that use it,
    // and the music starts before the rest of the screen exists.
    juce::Typeface::Ptr typeface;
    korvaneLNF lnf;
    audiocomp musicPlayer;

    float ringRotation = 0.0f;
    float successFade = 0.0f;
    float agreeAlpha = 0.0f;
    bool agreed = false;
    bool installSucceeded = false;

    juce::Colour backgroundColour;
    juce::Image logoImage;
    juce::Image ringImage;

    juce::Label termsLabel;
    juce::Viewport termsViewport;
    juce::String statusText;

    juce::ImageButton installButton;
    juce::ToggleButton agreeButton;

    juce::String termsText;

    const juce::File vst3Folder;

    friend struct MainComponentTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
