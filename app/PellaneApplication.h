/*
 * Declares the application object and its fixed-size window: initialise creates the window,
 * shutdown deletes it, and a click on the close button asks the application to quit.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The installer's application object: one instance per machine, one window. */
class PellaneApplication final : public juce::JUCEApplication
{
public:
    PellaneApplication() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    // False, so a second start is refused and the running copy receives anotherInstanceStarted
    // instead.
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    //==============================================================================
    /** The fixed-size window that owns the installer screen. */
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        MainWindow();

        // Asks the application to quit rather than deleting the window itself.
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    // Null before initialise and again after shutdown.
    std::unique_ptr<MainWindow> mainWindow;
};
