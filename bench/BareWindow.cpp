// Yardsticks for the installer: bare JUCE programs with the installer's build
// settings and a 500 x 350 window with the native title bar, built twice:
// - plain (KORVANE_BENCH_PICTURES=0): the background colour and nothing else,
//   for start-up, memory and closing;
// - with pictures (KORVANE_BENCH_PICTURES=1): also the ring turning through a
//   rotation transform and the 3000 x 3000 logo scaled into 250 x 250, at the
//   installer's 33 ms, for the screen's drawing cost.

#include <juce_gui_basics/juce_gui_basics.h>

#if KORVANE_BENCH_PICTURES
 #include <BinaryData.h>
#endif

namespace
{
   #if KORVANE_BENCH_PICTURES
    // getApplicationName returns this title too, so the two builds differ in both their window
    // title and their application name.
    const char* const windowTitle = "Bare Window";
   #else
    const char* const windowTitle = "Plain Window";
   #endif

    class BareScreen final : public juce::Component,
                             private juce::Timer
    {
    public:
        BareScreen()
        {
            setSize (500, 350);

           #if KORVANE_BENCH_PICTURES
            // Only the build with pictures animates: every 33 ms the timer advances the rotation
            // and repaints. The plain build never starts the timer, so it never repaints itself.
            startTimer (33);
           #endif
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff1f1f1f));

           #if KORVANE_BENCH_PICTURES
            {
                // The saved state undoes the rotation when this block ends, so the logo below is
                // drawn upright.
                juce::Graphics::ScopedSaveState state (g);
                // rotation counts turns, and multiplying by 2π turns it into radians. The pivot
                // (250, 175) is the centre of the 500 x 350 screen. At 0.01 per 33 ms tick, one
                // full turn takes 100 ticks, about 3.3 s.
                g.addTransform (juce::AffineTransform::rotation (rotation * 6.2831855f, 250.0f, 175.0f));
                // The last argument, false, draws the image in its own colours rather than filling
                // its alpha with the current colour.
                g.drawImage (ring, getLocalBounds().toFloat(), juce::RectanglePlacement (0), false);
            }

            // The logo keeps its proportions inside a 250 x 250 square at (125, 50). That square
            // is centred horizontally on the 500-wide screen, since 125 + 250 / 2 = 250.
            g.drawImage (logo, juce::Rectangle<float> (125.0f, 50.0f, 250.0f, 250.0f),
                         juce::RectanglePlacement::centred, false);
           #endif
        }

    private:
        void timerCallback() override
        {
            // Grows by 0.01 each tick and is never wrapped back, so only its fractional part
            // decides the angle.
            rotation += 0.01f;
            repaint();
        }

       #if KORVANE_BENCH_PICTURES
        // Both images are decoded from bytes compiled into the program, through JUCE's image
        // cache, when the screen is built.
        juce::Image ring { juce::ImageCache::getFromMemory (BinaryData::installskinner_png,
                                                            BinaryData::installskinner_pngSize) };
        juce::Image logo { juce::ImageCache::getFromMemory (BinaryData::KORVANE_LOGOS_2022__ARIAL_CIRCLE_White_R_png,
                                                            BinaryData::KORVANE_LOGOS_2022__ARIAL_CIRCLE_White_R_pngSize) };
       #endif
        float rotation = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BareScreen)
    };

    class BareWindowApplication final : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override    { return windowTitle; }
        const juce::String getApplicationVersion() override { return "1.0.0"; }
        // Unlike the installer, this does not refuse a second start.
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
            Window() : DocumentWindow (windowTitle, juce::Colours::darkgrey, closeButton, false)
            {
                // As in the installer's window, the title bar is chosen before addToDesktop, so
                // the native window is created only once.
                setUsingNativeTitleBar (true);
                addToDesktop();
                setContentOwned (std::make_unique<BareScreen>().release(), true);
                centreWithSize (getWidth(), getHeight());
                setVisible (true);
                setResizable (false, false);
            }

            void closeButtonPressed() override
            {
                // The window is not deleted here; shutdown deletes it once the message loop has
                // ended.
                juce::JUCEApplication::getInstance()->systemRequestedQuit();
            }

        private:
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
        };

        // Owns the window; shutdown resets it to null.
        std::unique_ptr<Window> window;
    };
}

START_JUCE_APPLICATION (BareWindowApplication)
