#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // Unless a test asks for music, the player finds no writable temporary
    // folder and stays silent, which keeps component tests quick and quiet.
    ::setenv ("XDG_RUNTIME_DIR", "/proc/korvane-tests-have-no-temporary-folder", 1);

    // Unit tests are headless. JUCE falls back to display :0 when DISPLAY is
    // unset, which may be someone's (or an end-to-end test's) virtual display
    // that can vanish mid-test; a display that cannot exist keeps X out of it.
    ::setenv ("DISPLAY", "unix:65000", 1);

    testing::InitGoogleTest (&argc, argv);

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
