#include "platform/Platform.h"

#include <sys/xattr.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <iterator>

namespace platform
{

juce::File getSharedVst3Folder()
{
    // Linux's shared folder for locally installed VST3 plug-ins; like
    // Program Files on Windows it needs administrator rights to write.
    return juce::File ("/usr/local/lib/vst3");
}

juce::File getUserTemporaryFolder()
{
    // Never the shared /tmp: a fixed file name there invites another user's
    // file or link. The session's runtime folder is private to the user.
    auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (juce::File::isAbsolutePath (runtime))
        return juce::File (runtime);

    auto cache = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    cache.createDirectory();
    return cache;
}

void setFileAttributes (const juce::File& file, juce::uint32 attributes)
{
    // Stored the way Wine and Samba keep DOS attributes on Linux files. File
    // systems without user extended attributes simply don't keep them.
    auto value = "0x" + juce::String::toHexString ((int) attributes);
    ::setxattr (file.getFullPathName().toRawUTF8(), "user.DOSATTRIB",
                value.toRawUTF8(), (size_t) value.getNumBytesAsUTF8(), 0);
}

void notifyShellOfAttributeChange (const juce::File&)
{
    // Linux file managers watch the folder themselves.
}

void startHostWorkarounds()
{
    // JUCE only looks these up and never creates them. A window made while
    // they don't exist yet (a window manager still starting, as under a
    // session's autostart) would go without its close protocol, and the
    // window manager would then kill the program on close instead of asking
    // it, leaving the extracted music behind. Creating an atom that already
    // exists changes nothing.
    static const char* const windowManagerAtoms[] = {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
        "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS"
    };

    // An X server resets, forgetting every atom, when its last client leaves.
    // When the program is the display's only client, closing this connection
    // before JUCE has opened its own would undo the work, so it is never
    // closed: it ends with the program. (Closing it at exit could find the
    // server already gone, and Xlib would then exit from inside exit.)
    static Display* atomKeeper = nullptr;

    if (atomKeeper != nullptr)
        return;

    // Xlib wants this before any other call; JUCE makes it again later.
    XInitThreads();

    // The atoms must exist on the display the window will be made on.
    const char* name = std::getenv ("DISPLAY");
    atomKeeper = XOpenDisplay (name != nullptr && *name != 0 ? name : ":0.0");

    if (atomKeeper == nullptr)
        return;

    constexpr auto count = (int) std::size (windowManagerAtoms);
    Atom atoms[count];
    XInternAtoms (atomKeeper, const_cast<char**> (windowManagerAtoms), count, False, atoms);
}

} // namespace platform
