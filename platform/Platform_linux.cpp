#include "platform/Platform.h"

#include <sys/xattr.h>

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
    // The framework's X11 windows repaint without help.
}

} // namespace platform
