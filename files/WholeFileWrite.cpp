#include "files/WholeFileWrite.h"

namespace WholeFileWrite
{

// JUCE's File::replaceWithData ignores whether the bytes reached the temporary
// file, so a disk that fills up part-way would still replace the target with a
// short file and report success. Every write, the final flush and the size on
// disk are checked here before the replace.
static bool writeWholeFile (const juce::File& temporary, const void* data, size_t numBytes)
{
    {
        juce::FileOutputStream out (temporary);

        if (! out.openedOk())
            return false;

        if (numBytes > 0 && ! out.write (data, numBytes))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // A short write during the final flush is not reported by the stream.
    return temporary.getSize() == (juce::int64) numBytes;
}

bool replaceWithData (const juce::File& target, const void* data, size_t numBytes)
{
    // JUCE would quietly remove an empty folder standing in the target's place.
    if (target.isDirectory())
        return false;

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    return writeWholeFile (temporary.getFile(), data, numBytes)
        && temporary.overwriteTargetFileWithTemporary();
}

bool replaceWithText (const juce::File& target, const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    bytes.writeText (text, false, false, "\r\n");

    return replaceWithData (target, bytes.getData(), bytes.getDataSize());
}

} // namespace WholeFileWrite
