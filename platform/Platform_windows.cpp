/*
 * Provides the Windows side of the platform calls. Each function passes its path or request
 * straight to the matching Win32 or shell call, and start-up only asks the Wine repaint pump to
 * start, which it does only under Wine.
 */
#include "platform/Platform.h"
#include "platform/WineRepaintPump.h"

#include <windows.h>
#include <shlobj.h>

namespace platform
{

juce::File getSharedVst3Folder()
{
    // The machine-wide VST3 folder, where every host looks for plug-ins.
    return juce::File ("C:\\Program Files\\Common Files\\VST3");
}

juce::File getUserTemporaryFolder()
{
    wchar_t buffer[2048];
    // Zeroing the first element leaves a terminated empty string if GetTempPathW writes nothing.
    buffer[0] = 0;
    GetTempPathW (2048, buffer);
    return juce::File (juce::String (buffer));
}

void setFileAttributes (const juce::File& file, juce::uint32 attributes)
{
    SetFileAttributesW (file.getFullPathName().toWideCharPointer(), attributes);
}

void notifyShellOfAttributeChange (const juce::File& folder)
{
    SHChangeNotify (SHCNE_ATTRIBUTES, SHCNF_PATHW, folder.getFullPathName().toWideCharPointer(), nullptr);
}

void startHostWorkarounds()
{
    WineRepaintPump::startIfRunningUnderWine();
}

} // namespace platform
