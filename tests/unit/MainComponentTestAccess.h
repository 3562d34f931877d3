/*
 * Gives unit tests direct access to the installer screen's private state: each accessor returns a
 * reference, so a test can both read and set the field, except backgroundColour (returned by
 * value) and termsText (returned const). tick advances the screen's animation by calling its timer
 * callback directly, one step per call.
 */
#pragma once

#include "installer/MainComponent.h"

//==============================================================================
/** Reaches the installer screen's private state for tests. */
struct MainComponentTestAccess
{
    explicit MainComponentTestAccess (MainComponent& c) : screen (c) {}

    float& ringRotation()           { return screen.ringRotation; }
    float& successFade()            { return screen.successFade; }
    float& agreeAlpha()             { return screen.agreeAlpha; }
    bool& agreed()                  { return screen.agreed; }
    bool& installSucceeded()        { return screen.installSucceeded; }
    juce::String& statusText()      { return screen.statusText; }
    // Returned by value, so a test can read the colour but not change it.
    juce::Colour backgroundColour() { return screen.backgroundColour; }
    juce::Image& ringImage()        { return screen.ringImage; }
    juce::Label& termsLabel()       { return screen.termsLabel; }
    juce::Viewport& termsViewport() { return screen.termsViewport; }
    juce::ImageButton& installButton() { return screen.installButton; }
    juce::ToggleButton& agreeButton()  { return screen.agreeButton; }
    juce::Component& musicPlayer()  { return screen.musicPlayer; }
    const juce::String& termsText() { return screen.termsText; }

    // Runs the timer callback exactly `times` times with no real timer, so animation state moves
    // by a known number of steps; zero or a negative count runs none.
    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            screen.timerCallback();
    }

    // Held by reference, so this object must not outlive the screen it wraps.
    MainComponent& screen;
};
