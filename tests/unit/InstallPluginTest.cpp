/*
 * Exercises the installer's whole Install flow against a throwaway folder. Each test builds a
 * MainComponent aimed at a scratch VST3 folder and clicks Agree, then Install, through
 * MainComponentTestAccess. It pumps the message loop after each click, then checks the status
 * text, the files written and the user.DOSATTRIB extended attribute. Failure cases lay obstacles
 * on disk before the screen is made. Failures that need another user or a file size limit rerun
 * this same binary as a filtered child, pass the folder through an environment variable and read
 * the status back from the child's output.
 */
#include <gtest/gtest.h>

#include "MainComponentTestAccess.h"
#include "UniqueFolder.h"

#include <BinaryData.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace
{
    // The exact desktop.ini the installer must write, with CRLF line ends; both the text
    // comparison and the byte count rest on it.
    const char* const desktopIniBytes = "[.ShellClassInfo]\r\nIconResource=korvane_icon.ico,0\r\n"
                                        "IconFile=korvane_icon.ico\r\nIconIndex=0\r\n[ViewState]\r\n"
                                        "Mode=\r\nVid=\r\nFolderType=Generic\r\n";

    // Wraps embedded data in a MemoryBlock so it can be compared with file contents using ==; the
    // int size from BinaryData is cast to size_t.
    juce::MemoryBlock resource (const char* data, int size) { return { data, (size_t) size }; }
    // The installed module must equal these bytes exactly.
    juce::MemoryBlock module()     { return resource (BinaryData::Orbanel_vst3, BinaryData::Orbanel_vst3Size); }
    juce::MemoryBlock folderIcon() { return resource (BinaryData::korvanefavi__48x48_ico, BinaryData::korvanefavi__48x48_icoSize); }

    // Reads a whole file; a missing or unreadable file leaves the fresh block empty, so comparing
    // it with non-empty expected data fails instead of throwing.
    juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Reads the user.DOSATTRIB extended attribute using the length getxattr returns rather than a
    // terminator. One byte of the buffer is held back so it stays zero. Gives nullopt whenever
    // getxattr fails, which covers both an absent attribute and a filesystem that stores no user
    // attributes.
    std::optional<std::string> dosAttributesOf (const juce::File& file)
    {
        char value[64] = {};
        auto size = ::getxattr (file.getFullPathName().toRawUTF8(), "user.DOSATTRIB", value, sizeof (value) - 1);
        return size < 0 ? std::nullopt : std::optional<std::string> (std::string (value, (size_t) size));
    }

    bool setDosAttributes (const juce::File& file, const char* value)
    {
        // Writes the value without its terminating NUL, the same form dosAttributesOf reads back;
        // flags 0 lets setxattr create or replace.
        return ::setxattr (file.getFullPathName().toRawUTF8(), "user.DOSATTRIB", value, strlen (value), 0) == 0;
    }

    // Every entry, hidden ones included, sorted and joined for readable failures.
    juce::String namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        // Only the folder's direct children are listed, files and folders alike.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        // Case-sensitive sort, so names starting with an uppercase letter come before lowercase
        // ones; the expected listings are written in that order.
        names.sort (false);
        return names.joinIntoString (" ");
    }

    /** A fresh folder standing in for the machine's VST3 folder's parent,
        reachable by the other user that some of the tests run as. */
    struct ScratchFolder
    {
        // These paths are only computed, never created, so a test can check that the installer
        // makes them itself.
        juce::File vst3() const    { return root.getChildFile ("VST3"); }
        juce::File install() const { return vst3().getChildFile ("Korvane"); }

        // Mode 0755 lets a child process running as another user reach and read the folder.
        const UniqueFolder folder { "install-test", 0755 };
        // Refers into folder, so it must stay declared after folder to be initialised once the
        // folder exists.
        const juce::File& root { folder.getFile() };
    };

    // juce::Button::triggerClick posts its click to the message queue, so the loop has to run
    // before the click's effects can be checked.
    void pumpMessages (int milliseconds = 60)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Clicks Agree and then Install, as a user would. */
    void agreeAndInstall (MainComponentTestAccess& access)
    {
        // Agree must come first because Install is only shown once the terms are agreed; each
        // click is pumped before the next.
        access.agreeButton().triggerClick();
        pumpMessages();
        access.installButton().triggerClick();
        pumpMessages();
    }

    // Set only by installInChild; while it is present, the child test installs into that folder
    // instead of skipping.
    constexpr auto childFolderVariable = "KORVANE_INSTALL_CHILD_FOLDER";
}

//==============================================================================
TEST (InstallPlugin, WritesTheThreeFilesAndMarksThemForTheShell)
{
    ScratchFolder scratch;
    // The VST3 folder must not exist yet, so a success proves the installer creates every level of
    // the path.
    ASSERT_FALSE (scratch.vst3().exists()) << "a missing VST3 folder is created too";

    MainComponent screen (scratch.vst3());
    MainComponentTestAccess access (screen);
    agreeAndInstall (access);

    auto install = scratch.install();
    EXPECT_EQ (access.statusText(), "Install Succesful!");
    EXPECT_TRUE (access.installSucceeded());
    EXPECT_FALSE (access.installButton().isEnabled());
    EXPECT_TRUE (screen.isTimerRunning()) << "the timer fades the success in";

    // Checking the exact listing rather than presence shows nothing else remains beside the three
    // installed files.
    EXPECT_EQ (namesIn (install), "Orbanel.vst3 desktop.ini korvane_icon.ico")
        << "no temporary file is left behind";
    EXPECT_TRUE (contentOf (install.getChildFile ("Orbanel.vst3")) == module());
    EXPECT_TRUE (contentOf (install.getChildFile ("korvane_icon.ico")) == folderIcon());

    auto ini = contentOf (install.getChildFile ("desktop.ini"));
    // Checked apart from the text so a difference in length is reported on its own.
    EXPECT_EQ (ini.getSize(), 138u);
    EXPECT_EQ (ini.toString(), desktopIniBytes);

    // The attribute checks run only where the scratch filesystem keeps user extended attributes;
    // elsewhere a note is printed and the file checks alone decide the test.
    if (auto folderAttributes = dosAttributesOf (install))
    {
        EXPECT_EQ (*folderAttributes, "0x14");
        EXPECT_EQ (dosAttributesOf (install.getChildFile ("desktop.ini")).value_or ("none"), "0x6");
    }
    else
    {
        std::cout << "note: " << scratch.root.getFullPathName() << " keeps no user extended attributes\n";
    }
}

TEST (InstallPlugin, RunsOncePerRun)
{
    ScratchFolder scratch;
    MainComponent screen (scratch.vst3());
    MainComponentTestAccess access (screen);
    agreeAndInstall (access);
    ASSERT_TRUE (access.installSucceeded());

    // With the installed folder removed, any second installation would show up as a recreated
    // folder.
    scratch.install().deleteRecursively();
    // The successful run disabled the button, so this click must not start another installation.
    access.installButton().triggerClick();
    pumpMessages();

    EXPECT_FALSE (scratch.install().exists()) << "a click on the disabled button runs nothing";
}

TEST (InstallPlugin, AgreeWorksAtAnyOpacity)
{
    ScratchFolder scratch;
    MainComponent screen (scratch.vst3());
    MainComponentTestAccess access (screen);

    // No timer tick has run yet, so Agree is still fully transparent, and its click must still be
    // accepted.
    ASSERT_EQ (access.agreeAlpha(), 0.0f);
    access.agreeButton().triggerClick();
    pumpMessages();

    EXPECT_TRUE (access.agreed());
    EXPECT_FALSE (access.agreeButton().isVisible());
    EXPECT_TRUE (access.installButton().isVisible());
    EXPECT_TRUE (access.installButton().isEnabled());
}

TEST (InstallPlugin, HandlesWhatAnEarlierRunOrAnotherProgramLeft)
{
    // One scenario: prepare lays obstacles or earlier files into the fresh scratch folder before
    // the screen exists, status is the exact message expected, and verify checks the disk
    // afterwards.
    struct Case
    {
        const char* name;
        std::function<void (const ScratchFolder&)> prepare;
        const char* status;
        std::function<void (const ScratchFolder&)> verify;
    };

    const Case cases[] = {
        { "an earlier installation is written over",
          [] (const ScratchFolder& s)
          {
              s.install().createDirectory();
              s.install().getChildFile ("Orbanel.vst3").replaceWithText ("old module");
              s.install().getChildFile ("korvane_icon.ico").replaceWithText ("old icon");
              auto ini = s.install().getChildFile ("desktop.ini");
              ini.replaceWithText ("[.ShellClassInfo]\r\n");
              // Gives the old desktop.ini an attribute too, so overwriting an already marked file
              // is covered.
              setDosAttributes (ini, "0x6");
          },
          "Install Succesful!",
          [] (const ScratchFolder& s)
          {
              EXPECT_TRUE (contentOf (s.install().getChildFile ("Orbanel.vst3")) == module());
              EXPECT_EQ (contentOf (s.install().getChildFile ("desktop.ini")).toString(), desktopIniBytes);
          } },

        { "a file where the install folder belongs",
          [] (const ScratchFolder& s)
          {
              s.vst3().createDirectory();
              // A plain file occupies the install folder's path, so creating that directory fails.
              s.install().replaceWithText ("in the way");
          },
          "Failed to create installation directory.",
          [] (const ScratchFolder& s)
          {
              // Nothing besides the blocking file appears in the VST3 folder.
              EXPECT_EQ (namesIn (s.vst3()), "Korvane");
              EXPECT_EQ (s.install().loadFileAsString(), "in the way");
          } },

        { "a folder where the icon belongs",
          [] (const ScratchFolder& s) { s.install().getChildFile ("korvane_icon.ico").createDirectory(); },
          "Failed to copy the folder icon.",
          [] (const ScratchFolder& s)
          {
              // Nothing is rolled back: the module written before stays.
              EXPECT_TRUE (contentOf (s.install().getChildFile ("Orbanel.vst3")) == module());
              // The steps stop at the failed icon copy, so the later steps, desktop.ini and the
              // folder attribute, never happen.
              EXPECT_FALSE (s.install().getChildFile ("desktop.ini").exists());
              // Where the filesystem keeps no user attributes this holds trivially, since
              // dosAttributesOf then always returns nullopt.
              EXPECT_FALSE (dosAttributesOf (s.install()).has_value());
          } },

        { "a folder where desktop.ini belongs",
          [] (const ScratchFolder& s) { s.install().getChildFile ("desktop.ini").createDirectory(); },
          "Failed to create desktop.ini.",
          [] (const ScratchFolder& s)
          {
              EXPECT_TRUE (contentOf (s.install().getChildFile ("korvane_icon.ico")) == folderIcon());
              EXPECT_FALSE (dosAttributesOf (s.install()).has_value()) << "no attribute is changed";
              // The listing shows that the blocking desktop.ini folder was left in place, not
              // replaced.
              EXPECT_EQ (namesIn (s.install()), "Orbanel.vst3 desktop.ini korvane_icon.ico");
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own fresh folder, so no case sees another's leftovers.
        ScratchFolder scratch;
        c.prepare (scratch);

        MainComponent screen (scratch.vst3());
        MainComponentTestAccess access (screen);
        agreeAndInstall (access);

        // Success is derived from the expected status, so the table needs no separate flag.
        auto succeeded = juce::String (c.status) == "Install Succesful!";
        EXPECT_EQ (access.statusText(), c.status);
        EXPECT_EQ (access.installSucceeded(), succeeded);
        EXPECT_EQ (screen.isTimerRunning(), succeeded) << "a failure stops the animation";
        // The button ends disabled after a failure as well as after a success, so one run installs
        // at most once.
        EXPECT_FALSE (access.installButton().isEnabled());
        c.verify (scratch);
    }
}

//==============================================================================
// Failures that need another user or a resource limit run the installation
// in a child copy of this test program.
TEST (InstallInChildProcess, Install)
{
    auto folder = juce::SystemStats::getEnvironmentVariable (childFolderVariable, {});

    // Ordinary runs skip here, so this test installs only when a parent test started it.
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child of the installation failure tests";

    MainComponent screen { juce::File (folder) };
    MainComponentTestAccess access (screen);
    agreeAndInstall (access);

    // The prefix and flush let the parent find this line among gtest's own output from the child.
    std::cout << "STATUS:" << access.statusText() << "\n" << std::flush;
}

namespace
{
    // Runs this executable, behind the wrapper arguments, with only InstallInChildProcess.Install
    // selected. The variable is set before start so the child inherits it, and it is cleared
    // afterwards. Returns the text after the first STATUS: up to the newline, or an empty string
    // when the child did not start or printed no status.
    juce::String installInChild (const juce::File& vst3, const juce::StringArray& wrapper)
    {
        ::setenv (childFolderVariable, vst3.getFullPathName().toRawUTF8(), 1);

        auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        auto command = wrapper;
        command.addArray ({ self.getFullPathName(), "--gtest_filter=InstallInChildProcess.Install" });

        juce::ChildProcess child;
        juce::String output;

        // readAllProcessOutput blocks until the child's output ends.
        if (child.start (command))
            output = child.readAllProcessOutput();

        ::unsetenv (childFolderVariable);
        return output.fromFirstOccurrenceOf ("STATUS:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    }
}

TEST (InstallPlugin, ReportsFailuresOfRightsAndSpace)
{
    // setpriv can only change the user and group ids when run as root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the child as another user";

    // Runs the child as uid and gid 65534 with no supplementary groups, so its writes into folders
    // this process made are expected to fail.
    const juce::StringArray asNobody { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--" };

    // SIGXFSZ stays ignored across exec, so the write fails instead of killing the child.
    const juce::StringArray withSizeLimit { "sh", "-c", "trap '' XFSZ; exec prlimit --fsize=1048576 -- \"$@\"", "sh" };

    struct Case
    {
        const char* name;
        bool installFolderExists;
        juce::StringArray wrapper;
        const char* status;
    };

    // Each case pairs a wrapper with where the installation should stop: creating the folder, or
    // copying the module into an existing one.
    const Case cases[] = {
        { "a read-only VST3 folder",          false, asNobody,      "Failed to create installation directory." },
        { "a read-only install folder",       true,  asNobody,      "Failed to copy the VST file." },
        { "a size limit hit inside the module", true, withSizeLimit, "Failed to copy the VST file." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        scratch.vst3().createDirectory();

        // The module only exists here in cases that prepare an earlier installation.
        auto earlierModule = scratch.install().getChildFile ("Orbanel.vst3");

        if (c.installFolderExists)
        {
            scratch.install().createDirectory();
            // Earlier content that must survive the failed copy.
            earlierModule.replaceWithText ("the earlier module");
        }

        // An empty result, from a child that did not start or print its status, fails this
        // comparison.
        EXPECT_EQ (installInChild (scratch.vst3(), c.wrapper), c.status);

        if (c.installFolderExists)
        {
            EXPECT_EQ (earlierModule.loadFileAsString(), "the earlier module") << "the target is left as it was";
            EXPECT_EQ (namesIn (scratch.install()), "Orbanel.vst3") << "no temporary file is left";
        }
        else
        {
            // With the VST3 folder unwritable, the install folder must not appear at all.
            EXPECT_FALSE (scratch.install().exists());
        }
    }
}
