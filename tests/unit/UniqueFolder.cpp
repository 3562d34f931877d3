/*
 * Creates and removes the per-test folder. make builds a mkdtemp pattern in the parent folder,
 * creates the folder, then sets its mode; a failure at either step prints the reason and aborts.
 * The destructor restores owner rights before deleting recursively, so a folder given a
 * restrictive mode can still be removed.
 */
#include "UniqueFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

//==============================================================================
UniqueFolder::UniqueFolder (const char* purpose, mode_t mode, const juce::File& parent)
    : folder (make (purpose, mode, parent))
{
}

UniqueFolder::~UniqueFolder()
{
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    folder.deleteRecursively();
}

juce::File UniqueFolder::make (const char* purpose, mode_t mode, const juce::File& parent)
{
    auto pattern = parent.getChildFile (juce::String ("korvane-") + purpose + "-XXXXXX")
                       .getFullPathName();

    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable
    // buffer that includes its terminating null.
    std::vector<char> path (pattern.toRawUTF8(), pattern.toRawUTF8() + pattern.getNumBytesAsUTF8() + 1);

    if (::mkdtemp (path.data()) == nullptr)
    {
        std::fprintf (stderr, "cannot make a folder like %s: %s\n", path.data(), std::strerror (errno));
        std::abort();
    }

    // The mode is applied afterwards, because mkdtemp always creates the folder as 0700.
    if (::chmod (path.data(), mode) != 0)
    {
        // The folder already exists at this point, so it is removed before aborting.
        std::fprintf (stderr, "cannot set the mode of %s: %s\n", path.data(), std::strerror (errno));
        ::rmdir (path.data());
        std::abort();
    }

    return juce::File (path.data());
}
