#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

//==============================================================================
/** A folder of its owner's own, for a test or a benchmark.

    It is made in one step under a name no other process can get (mkdtemp), so
    runs side by side never meet, and only its owner removes it.
*/
class UniqueFolder final
{
public:
    /** Makes the folder, named after what it is for, with the given mode, in
        the given parent (the temporary folder unless told); a failure ends the
        program, as nothing could be trusted after it. */
    explicit UniqueFolder (const char* purpose, mode_t mode = 0700,
                           const juce::File& parent = juce::File::getSpecialLocation (juce::File::tempDirectory));

    /** Removes the folder and everything below it, after making it writable again. */
    ~UniqueFolder();

    const juce::File& getFile() const noexcept { return folder; }

private:
    static juce::File make (const char* purpose, mode_t mode, const juce::File& parent);

    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (UniqueFolder)
};
