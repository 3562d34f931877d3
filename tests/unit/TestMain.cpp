#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // Unless a test asks for music, the player finds no writable temporary
    // folder and stays silent, which keeps component tests quick and quiet.
    ::setenv ("XDG_RUNTIME_DIR", "/proc/korvane-tests-have-no-temporary-folder", 1);

    // The audio device the player opens must not reach the machine's sound
    // server either. Named outright, the server is all the sound client tries:
    // it neither starts one nor makes its folder in the runtime folder above.
    ::setenv ("PULSE_SERVER", "unix:/proc/korvane-tests-have-no-sound-server", 1);

    // Unit tests are headless. JUCE falls back to display :0 when DISPLAY is
    // unset, which may be someone's (or an end-to-end test's) virtual display
    // that can vanish mid-test; a display that cannot exist keeps X out of it.
    ::setenv ("DISPLAY", "unix:65000", 1);

    testing::InitGoogleTest (&argc, argv);

    juce::ScopedJuceInitialiser_GUI juce;

    // Made now, before any test points the runtime folder at a folder of its
    // own: the desktop asks gsettings for the theme from a child process that
    // it stops waiting for after 200 ms. A slow child would otherwise make its
    // dconf folder in a test's folder after the test has removed it.
    juce::Desktop::getInstance();
    return RUN_ALL_TESTS();
}
