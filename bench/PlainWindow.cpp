// The yardstick for start-up, memory and closing: a bare JUCE program with the
// installer's build settings that opens a 500 x 350 window with the native
// title bar, filled with the installer's background colour, and does nothing
// else: no pictures, no text, no music.

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    class PlainScreen final : public juce::Component
    {
    public:
        PlainScreen()
        {
            setSize (500, 350);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff1f1f1f));
        }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlainScreen)
    };

    class PlainWindowApplication final : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override    { return "Plain Window"; }
        const juce::String getApplicationVersion() override { return "1.0.0"; }
        bool moreThanOneInstanceAllowed() override          { return true; }

        void initialise (const juce::String&) override
        {
            window = std::make_unique<Window>();
        }

        void shutdown() override
        {
            window = nullptr;
        }

    private:
        class Window final : public juce::DocumentWindow
        {
        public:
            Window() : DocumentWindow ("Plain Window", juce::Colours::darkgrey, closeButton, false)
            {
                setUsingNativeTitleBar (true);
                addToDesktop();
                setContentOwned (std::make_unique<PlainScreen>().release(), true);
                centreWithSize (getWidth(), getHeight());
                setVisible (true);
                setResizable (false, false);
            }

            void closeButtonPressed() override
            {
                juce::JUCEApplication::getInstance()->systemRequestedQuit();
            }

        private:
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
        };

        std::unique_ptr<Window> window;
    };
}

START_JUCE_APPLICATION (PlainWindowApplication)
