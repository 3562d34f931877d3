#pragma once

#include <juce_events/juce_events.h>

//==============================================================================
/** Keeps JUCE 7's windows repainting under Wine.

    JUCE 7 collects a window's repaint requests and hands them to Windows only
    on the display's vertical blank, which it waits for through DXGI. Wine 8
    does not implement that wait, so a window paints once and then never again.
    Under Wine this timer hands the collected requests over instead, at about
    the display's rate. On Windows itself it is never created.
*/
class WineRepaintPump final : private juce::Timer,
                              private juce::DeletedAtShutdown
{
public:
    /** Starts the pump when the process runs under Wine; does nothing otherwise. */
    static void startIfRunningUnderWine();

    ~WineRepaintPump() override;

private:
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (WineRepaintPump)

    WineRepaintPump();

    static bool isRunningUnderWine();

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WineRepaintPump)
};
