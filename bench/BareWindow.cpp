// A bare JUCE program with the installer's window size and build settings that
// draws the same two pictures at the same rate: the ring turning through a
// rotation transform and the 3000 x 3000 logo scaled into 250 x 250.

#include <juce_gui_basics/juce_gui_basics.h>

#include <BinaryData.h>

namespace
{
    class BareScreen final : public juce::Component,
                             private juce::Timer
    {
    public:
        BareScreen()
        {
            setSize (500, 350);
            startTimer (33);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff1f1f1f));

            {
                juce::Graphics::ScopedSaveState state (g);
                g.addTransform (juce::AffineTransform::rotation (rotation * 6.2831855f, 250.0f, 175.0f));
                g.drawImage (ring, getLocalBounds().toFloat(), juce::RectanglePlacement (0), false);
            }

            g.drawImage (logo, juce::Rectangle<float> (125.0f, 50.0f, 250.0f, 250.0f),
                         juce::RectanglePlacement::centred, false);
        }

    private:
        void timerCallback() override
        {
            rotation += 0.01f;
            repaint();
        }

        juce::Image ring { juce::ImageCache::getFromMemory (BinaryData::installskinner_png,
                                                            BinaryData::installskinner_pngSize) };
        juce::Image logo { juce::ImageCache::getFromMemory (BinaryData::KORVANE_LOGOS_2022__ARIAL_CIRCLE_White_R_png,
                                                            BinaryData::KORVANE_LOGOS_2022__ARIAL_CIRCLE_White_R_pngSize) };
        float rotation = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BareScreen)
    };

    class BareWindowApplication final : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override    { return "Bare Window"; }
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
            Window() : DocumentWindow ("Bare Window", juce::Colours::darkgrey, closeButton, false)
            {
                setUsingNativeTitleBar (true);
                addToDesktop();
                setContentOwned (std::make_unique<BareScreen>().release(), true);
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

START_JUCE_APPLICATION (BareWindowApplication)
