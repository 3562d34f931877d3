#include "platform/WineRepaintPump.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <windows.h>

JUCE_IMPLEMENT_SINGLETON (WineRepaintPump)

void WineRepaintPump::startIfRunningUnderWine()
{
    if (isRunningUnderWine())
        getInstance();
}

bool WineRepaintPump::isRunningUnderWine()
{
    // Wine's own ntdll exports its version; Windows' never does.
    auto* ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}

WineRepaintPump::WineRepaintPump()
{
    startTimerHz (60);
}

WineRepaintPump::~WineRepaintPump()
{
    stopTimer();
    clearSingletonInstance();
}

void WineRepaintPump::timerCallback()
{
    // Hands each window's collected repaint areas to Windows and paints them,
    // which is what JUCE would do on the vertical blank.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}
