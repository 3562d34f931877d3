#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The few operating-system calls that the framework does not make for us.

    The Windows build makes the real calls; the Linux build has small stand-ins
    with the same meaning (see Platform_linux.cpp).
*/
namespace platform
{
    /** DOS/Windows file attribute bits, as the shell reads them. */
    enum FileAttributes : juce::uint32
    {
        attributeHidden    = 0x2,
        attributeSystem    = 0x4,
        attributeDirectory = 0x10
    };

    /** The machine's shared VST3 folder: a fixed path, never looked up. */
    juce::File getSharedVst3Folder();

    /** The current user's own folder for temporary files. */
    juce::File getUserTemporaryFolder();

    /** Sets the file's attribute bits; the outcome is deliberately not reported,
        as the shell treats them as hints. */
    void setFileAttributes (const juce::File& file, juce::uint32 attributes);

    /** Tells the shell that a folder's attributes changed, so it redraws its icon. */
    void notifyShellOfAttributeChange (const juce::File& folder);

    /** Does whatever the host needs beyond the framework for the program's
        window to repaint and close properly; called once at start-up, on the
        message thread, before the window is made. */
    void startHostWorkarounds();
}
