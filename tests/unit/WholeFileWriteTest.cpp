// The whole-file write under real failures: a size limit that cuts the write
// short, a folder the writer may not change, a folder where the file should
// be. Each failing write runs in a child process, so the limit or the dropped
// privilege stays there.

#include "files/WholeFileWrite.h"

#include "UniqueFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <string>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string bytesOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

std::string bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return bytesOf (block);
}

// Short content as it is, longer content by size and hash, so that a failure
// message stays readable.
std::string describe (const std::string& bytes)
{
    if (bytes.size() <= 64)
        return "\"" + bytes + "\"";

    return std::to_string (bytes.size()) + " bytes, hash " + std::to_string (std::hash<std::string>() (bytes));
}

// A fresh folder that the test removes again, reachable by any user.
struct ScratchFolder
{
    // Every entry below the folder, hidden ones included, with its content;
    // links are described, not followed.
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> entries;

        for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                              juce::File::FollowSymlinks::no))
        {
            auto& entry = entries[f.getRelativePathFrom (folder).toStdString()];

            if (f.isSymbolicLink())
                entry = "link to " + f.getLinkedTarget().getFullPathName().toStdString();
            else if (f.isDirectory())
                entry = "folder";
            else
                entry = describe (bytesOf (f));
        }

        return entries;
    }

    const UniqueFolder unique { "write-test", 0755 };
    const juce::File& folder { unique.getFile() };
};

juce::MemoryBlock pattern (size_t size)
{
    juce::MemoryBlock block (size);

    for (size_t i = 0; i < size; ++i)
        block[i] = (char) (i * 7 + i / 251);

    return block;
}

// Exit codes of the child.
enum ChildResult { reportedFailure = 0, reportedSuccess = 1, couldNotRestrict = 2 };

int writeInChild (const juce::File& target, const juce::MemoryBlock& data, const std::function<bool()>& restriction)
{
    auto pid = ::fork();

    if (pid < 0)
        return -1;

    if (pid == 0)
    {
        if (! restriction())
            ::_exit (couldNotRestrict);

        ::_exit (WholeFileWrite::replaceWithData (target, data.getData(), data.getSize()) ? reportedSuccess
                                                                                          : reportedFailure);
    }

    int status = 0;
    ::waitpid (pid, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

std::function<bool()> sizeLimit (rlim_t bytes)
{
    return [bytes]
    {
        // Without SIGXFSZ ignored the child would die instead of seeing the
        // short write that a full disk gives.
        ::signal (SIGXFSZ, SIG_IGN);
        rlimit limit { bytes, bytes };
        return ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
    };
}

bool asUserWithoutRightsToTheFolder()
{
    // Root ignores permissions, so the child becomes nobody; anyone else is
    // already refused by the folder's mode.
    if (::geteuid() != 0)
        return true;

    auto* nobody = ::getpwnam ("nobody");
    return nobody != nullptr && ::setgid (nobody->pw_gid) == 0 && ::setuid (nobody->pw_uid) == 0;
}
} // namespace

//==============================================================================
TEST (WholeFileWrite, AFailedWriteReportsFalseAndLeavesEverythingAsItWas)
{
    struct Case
    {
        const char* name;
        size_t bytes;
        std::function<void (const juce::File& target)> arrange;
        std::function<bool()> restrictChild;
    };

    auto oldFile = [] (const juce::File& target) { target.replaceWithText ("the previous content\n"); };

    const Case cases[] = {
        { "a large write cut short by the size limit", 1 << 20, oldFile, sizeLimit (64 * 1024) },
        // Small enough to sit in the stream's buffer until the final flush,
        // where the stream itself reports nothing.
        { "a small write cut short at the final flush", 8 * 1024, oldFile, sizeLimit (1024) },
        { "a folder the writer may not change", 1024,
          [&] (const juce::File& target)
          {
              oldFile (target);
              ::chmod (target.getParentDirectory().getFullPathName().toRawUTF8(), 0555);
          },
          asUserWithoutRightsToTheFolder },
        // An empty one: JUCE's replace would quietly remove it.
        { "a folder in the target's place", 1024,
          [] (const juce::File& target) { target.createDirectory(); },
          [] { return true; } },
    };

    juce::StringArray skipped;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        auto target = scratch.folder.getChildFile ("target.bin");
        c.arrange (target);
        auto before = scratch.snapshot();

        auto result = writeInChild (target, pattern (c.bytes), c.restrictChild);

        if (result == couldNotRestrict)
        {
            skipped.add (c.name);
            continue;
        }

        EXPECT_EQ (result, reportedFailure);
        EXPECT_EQ (scratch.snapshot(), before);
    }

    if (! skipped.isEmpty())
        GTEST_SKIP() << "the child could not take on the restriction for: " << skipped.joinIntoString ("; ");
}

//==============================================================================
TEST (WholeFileWrite, ReplacesTheTargetWithExactlyTheBytes)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& target, const juce::File& elsewhere)> arrange;
    };

    const Case cases[] = {
        { "no file before", [] (const juce::File&, const juce::File&) {} },
        { "a longer old file",
          [] (const juce::File& target, const juce::File&) { target.replaceWithData (pattern (300000).getData(), 300000); } },
        { "a symbolic link at the target",
          [] (const juce::File& target, const juce::File& elsewhere)
          {
              elsewhere.replaceWithText ("the link's destination");
              elsewhere.createSymbolicLink (target, true);
          } },
    };

    const auto data = pattern (200000);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch, other;
        auto target = scratch.folder.getChildFile ("target.bin");
        auto elsewhere = other.folder.getChildFile ("destination.txt");
        c.arrange (target, elsewhere);
        auto outside = other.snapshot();

        EXPECT_TRUE (WholeFileWrite::replaceWithData (target, data.getData(), data.getSize()));

        EXPECT_FALSE (target.isSymbolicLink());
        EXPECT_TRUE (bytesOf (target) == bytesOf (data)) << "the bytes differ";
        EXPECT_EQ (scratch.snapshot().size(), 1u) << "something beside the target was left behind";
        EXPECT_EQ (other.snapshot(), outside);
    }
}

TEST (WholeFileWrite, TextGoesOutAsUtf8WithCrLfAndNoByteOrderMark)
{
    const std::pair<juce::String, std::string> cases[] = {
        { "two lines\nend\n", "two lines\r\nend\r\n" },
        { "already\r\nWindows", "already\r\nWindows" },
        { juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x86\x92"), "caf\xc3\xa9 \xe2\x86\x92" },
        { {}, "" },
    };

    ScratchFolder scratch;
    auto target = scratch.folder.getChildFile ("desktop.ini");

    for (auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        target.replaceWithText ("an older and longer content than any case\n");

        EXPECT_TRUE (WholeFileWrite::replaceWithText (target, text));
        EXPECT_EQ (bytesOf (target), expected);
    }
}
