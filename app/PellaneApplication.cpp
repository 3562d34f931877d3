#include "app/PellaneApplication.h"

#include "installer/MainComponent.h"
#include "platform/Platform.h"

//==============================================================================
const juce::String PellaneApplication::getApplicationName()
{
    // Also the key that keeps a second copy of the installer from starting.
    return "Korvane Installer (Orbanel)";
}

const juce::String PellaneApplication::getApplicationVersion()
{
    return "1.0.0";
}

bool PellaneApplication::moreThanOneInstanceAllowed()
{
    return false;
}

void PellaneApplication::initialise (const juce::String&)
{
    platform::startHostWorkarounds();
    mainWindow = std::make_unique<MainWindow>();
}

void PellaneApplication::shutdown()
{
    // Also runs after a refused second start, when no window was ever made.
    mainWindow = nullptr;
}

void PellaneApplication::anotherInstanceStarted (const juce::String&)
{
    // The running installer stays exactly as it is.
}

void PellaneApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
PellaneApplication::MainWindow::MainWindow()
    : DocumentWindow ("Korvane Installer",
                      juce::Colours::darkgrey,
                      DocumentWindow::closeButton,
                      false)
{
    // The native window is made only once the title bar is chosen: switching
    // it on an existing window recreates it, and JUCE's Linux peer shows the
    // new one at once, empty and in the corner, until the screen is built.
    setUsingNativeTitleBar (true);
    addToDesktop();

    setContentOwned (std::make_unique<MainComponent>().release(), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    setResizable (false, false);
}

void PellaneApplication::MainWindow::closeButtonPressed()
{
    // The window stays up until shutdown deletes it after the message loop ends.
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
