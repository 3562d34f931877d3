// The background music player without an audio device: the test pulls audio
// from the transport itself, so the loop, the mute state and the extracted
// file can be checked block by block.

#include "music/audiocomp.h"

#include "UniqueFolder.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AudiocompTestAccess
{
    static juce::AudioTransportSource& transport (audiocomp& p) { return p.transportSource; }
    static juce::ImageButton& button (audiocomp& p)             { return p.muteButton; }
    static bool soundOn (const audiocomp& p)                    { return p.soundOn; }
    static juce::File file (const audiocomp& p)                 { return p.tempAudioFile; }
    static juce::AudioDeviceManager& devices (audiocomp& p)     { return p.deviceManager; }

    static bool hasMusic (const audiocomp& p)                   { return p.readerSource != nullptr; }
    static juce::AudioFormatReaderSource& readerSource (audiocomp& p) { return *p.readerSource; }

    // Plays another file in place of the embedded music, the way loading does.
    static void playInstead (audiocomp& p, const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (p.formatManager.createReaderFor (file));
        ASSERT_NE (reader, nullptr) << file.getFullPathName();

        auto sampleRate = reader->sampleRate;
        auto source = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        p.transportSource.setSource (source.get(), 0, nullptr, sampleRate, 2);
        p.readerSource = std::move (source);
        p.transportSource.start();
    }
};

namespace
{
using Access = AudiocompTestAccess;

const juce::String fileName ("tempAudioFile.mp3");

// Points the player's temporary folder at a fresh folder of this test's own
// (or at a given one) and puts the previous settings back afterwards. Without
// a runtime folder, the fresh folder stands in for the home folder instead.
class ScopedTemporaryFolder
{
public:
    enum class Kind { runtimeFolder, homeWithoutRuntimeFolder };

    explicit ScopedTemporaryFolder (const juce::String& otherFolder = {}, Kind kind = Kind::runtimeFolder)
    {
        auto path = otherFolder.isNotEmpty() ? otherFolder : folder.getFullPathName();

        if (kind == Kind::runtimeFolder)
        {
            ::setenv ("XDG_RUNTIME_DIR", path.toRawUTF8(), 1);
        }
        else
        {
            ::unsetenv ("XDG_RUNTIME_DIR");
            ::setenv ("HOME", path.toRawUTF8(), 1);
        }
    }

    ~ScopedTemporaryFolder()
    {
        restore ("XDG_RUNTIME_DIR", previousRuntime);
        restore ("HOME", previousHome);
    }

    // The player's own files in the folder, hidden ones included, as sorted
    // relative paths. (The sound system's client keeps folders of its own there.)
    std::vector<std::string> contents() const
    {
        std::vector<std::string> names;

        for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                              juce::File::FollowSymlinks::no))
            if (auto name = f.getRelativePathFrom (folder); name.contains ("tempAudioFile"))
                names.push_back (name.toStdString());

        std::sort (names.begin(), names.end());
        return names;
    }

    const UniqueFolder unique { "music-test" };
    const juce::File& folder { unique.getFile() };

private:
    static std::optional<std::string> read (const char* name)
    {
        if (auto* value = std::getenv (name))
            return std::string (value);

        return std::nullopt;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    const std::optional<std::string> previousRuntime { read ("XDG_RUNTIME_DIR") };
    const std::optional<std::string> previousHome { read ("HOME") };
};

bool runMessageLoopUntil (std::function<bool()> done, int timeoutMs = 2000)
{
    auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

// Builds the player with no audio device, whatever the machine has, so that
// nothing but the test pulls audio from it.
std::unique_ptr<audiocomp> makeDeviceLessPlayer()
{
    auto player = std::make_unique<audiocomp>();
    Access::devices (*player).closeAudioDevice();
    return player;
}

// With no device to acknowledge it, the destructor's stop would wait out its
// whole second; detaching the music stops the transport at once.
void destroyQuickly (std::unique_ptr<audiocomp>& player)
{
    Access::transport (*player).setSource (nullptr);
    player.reset();
}

// Clicks the loudspeaker as the framework delivers a click, then checks that
// the three places holding the mute state agree.
void clickAndExpect (audiocomp& player, bool muted)
{
    auto& button = Access::button (player);
    auto before = button.getToggleState();
    button.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return button.getToggleState() != before; }));

    EXPECT_EQ (Access::soundOn (player), ! muted);
    EXPECT_EQ (Access::transport (player).getGain(), muted ? 0.0f : 1.0f);
    EXPECT_EQ (button.getToggleState(), muted);
}

constexpr int blockSize = 512;

// Pulls blocks as a device would; gives the loudest sample seen.
float pullBlocks (juce::AudioTransportSource& transport, int count)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    float loudest = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        buffer.clear();
        transport.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
        loudest = std::max (loudest, buffer.getMagnitude (0, blockSize));
    }

    return loudest;
}

juce::MemoryBlock resourceBytes()
{
    return { BinaryData::Trelmont_mp3_mp3, (size_t) BinaryData::Trelmont_mp3_mp3Size };
}
} // namespace

//==============================================================================
TEST (MusicPlayer, ButtonCoversTheComponentAndPaintingChangesNoPixel)
{
    audiocomp player; // the test run's temporary folder cannot be written: no music
    player.setVisible (true);

    for (auto size : { juce::Point<int> (30, 30), juce::Point<int> (50, 40) })
    {
        player.setSize (size.x, size.y);
        auto& button = Access::button (player);
        EXPECT_EQ (button.getBounds(), player.getLocalBounds());

        // Transparent parts of the picture respond as well.
        for (auto corner : { juce::Point<int> (0, 0), juce::Point<int> (size.x - 1, size.y - 1) })
            EXPECT_EQ (player.getComponentAt (corner), &button) << corner.toString();
    }

    for (auto colour : { juce::Colour (0xff336699), juce::Colour (0x40ffffff) })
    {
        juce::Image image (juce::Image::ARGB, 30, 30, true);
        image.clear (image.getBounds(), colour);
        auto before = image.createCopy();
        {
            juce::Graphics g (image);
            player.paint (g);
        }

        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                ASSERT_EQ (image.getPixelAt (x, y), before.getPixelAt (x, y)) << x << ", " << y;
    }
}

//==============================================================================
// Where the music goes, and what the player does when it cannot go there.
TEST (MusicPlayer, ExtractsTheMusicOrStaysSilentAndTheButtonAlwaysMutes)
{
    using Kind = ScopedTemporaryFolder::Kind;

    struct Case
    {
        const char* name;
        std::function<void (const juce::File& folder)> arrange;
        juce::String otherFolder;
        Kind kind;
        juce::String extractedAs; // relative to the folder; empty when nothing plays
    };

    const auto none = [] (const juce::File&) {};

    const Case cases[] = {
        { "a fresh folder", none, {}, Kind::runtimeFolder, fileName },
        { "a stale copy from an earlier run",
          [] (const juce::File& folder) { folder.getChildFile (fileName).replaceWithText ("stale"); },
          {}, Kind::runtimeFolder, fileName },
        // Never the shared /tmp, where another user could have put a file or link of that name.
        { "no runtime folder: the home folder's cache", none, {}, Kind::homeWithoutRuntimeFolder,
          ".cache/" + fileName },
        { "a folder that refuses new files", none, "/proc", Kind::runtimeFolder, {} },
        { "a folder in the file's place",
          [] (const juce::File& folder)
          {
              folder.getChildFile (fileName).createDirectory();
              folder.getChildFile (fileName).getChildFile ("kept").replaceWithText ("x");
          },
          {}, Kind::runtimeFolder, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedTemporaryFolder temporary (c.otherFolder, c.kind);
        c.arrange (temporary.folder);
        auto before = temporary.contents();
        const bool plays = c.extractedAs.isNotEmpty();

        auto player = makeDeviceLessPlayer();
        auto& transport = Access::transport (*player);

        EXPECT_EQ (Access::hasMusic (*player), plays);
        EXPECT_EQ (transport.isPlaying(), plays);

        if (plays)
        {
            EXPECT_EQ (temporary.contents(), std::vector<std::string> { c.extractedAs.toStdString() });
            EXPECT_EQ (Access::file (*player), temporary.folder.getChildFile (c.extractedAs));
            juce::MemoryBlock written;
            EXPECT_TRUE (Access::file (*player).loadFileAsData (written));
            EXPECT_TRUE (written == resourceBytes()) << "the extracted file differs from the music";
        }
        else
        {
            EXPECT_EQ (temporary.contents(), before);
        }

        clickAndExpect (*player, true);
        clickAndExpect (*player, false);

        destroyQuickly (player);

        if (plays)
            EXPECT_TRUE (temporary.contents().empty()) << "the extracted file outlived the player";
        else
            EXPECT_EQ (temporary.contents(), before);
    }
}

//==============================================================================
// The music is 48 kHz and many devices run at 44.1 kHz: the transport has to
// convert, or the music plays slow and low. Goes through the player's own
// loading, not a copy of it.
TEST (MusicPlayer, PlaysAtTheMusicsOwnSpeedOnADeviceAtAnotherRate)
{
    ScopedTemporaryFolder temporary;
    auto player = makeDeviceLessPlayer();
    ASSERT_TRUE (Access::hasMusic (*player));

    auto& reader = Access::readerSource (*player);
    const auto musicRate = reader.getAudioFormatReader()->sampleRate;
    ASSERT_EQ (musicRate, 48000.0);

    constexpr double deviceRate = 44100.0;
    auto& transport = Access::transport (*player);
    transport.prepareToPlay (blockSize, deviceRate);

    // A machine's own device may have pulled a little before it was closed.
    const auto start = reader.getNextReadPosition();
    constexpr int blocks = 200;
    EXPECT_GT (pullBlocks (transport, blocks), 0.05f);

    const auto heardSeconds = blocks * blockSize / deviceRate;
    const auto musicSeconds = (double) (reader.getNextReadPosition() - start) / musicRate;
    EXPECT_NEAR (musicSeconds, heardSeconds, 0.02)
        << "after " << heardSeconds << " s of output the music is at " << musicSeconds << " s";

    destroyQuickly (player);
}

//==============================================================================
// The loop runs on the transport's own end-of-music notification, delivered by
// the message loop; a short fixture stands in for the long embedded music.
TEST (MusicPlayer, RestartsFromTheTopWhenTheMusicEndsAndMutedStaysMuted)
{
    const auto fixture = juce::File (KORVANE_TEST_FIXTURES).getChildFile ("short-loop.mp3");
    ASSERT_TRUE (fixture.existsAsFile());

    for (bool muted : { false, true })
    {
        SCOPED_TRACE (muted ? "muted" : "audible");
        ScopedTemporaryFolder temporary;
        auto player = makeDeviceLessPlayer();
        auto& transport = Access::transport (*player);

        Access::playInstead (*player, fixture);
        transport.prepareToPlay (blockSize, 44100.0);

        if (muted)
            clickAndExpect (*player, true);

        // The notification of the start finds the transport playing and must
        // leave it where it is.
        pullBlocks (transport, 10);
        auto position = transport.getNextReadPosition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (transport.getNextReadPosition(), position);

        float loudest = 0.0f;
        int blocks = 0;

        while (transport.isPlaying() && blocks < 1000)
        {
            loudest = std::max (loudest, pullBlocks (transport, 1));
            ++blocks;
        }

        ASSERT_FALSE (transport.isPlaying()) << "the music never ended";
        EXPECT_GE (transport.getNextReadPosition(), transport.getTotalLength());

        ASSERT_TRUE (runMessageLoopUntil ([&] { return transport.isPlaying(); })) << "the music did not restart";
        EXPECT_EQ (transport.getNextReadPosition(), 0);

        auto afterRestart = pullBlocks (transport, 20);

        if (muted)
            EXPECT_EQ (std::max (loudest, afterRestart), 0.0f);
        else
            EXPECT_GT (afterRestart, 0.05f);

        EXPECT_EQ (Access::soundOn (*player), ! muted);
        EXPECT_EQ (transport.getGain(), muted ? 0.0f : 1.0f);
        EXPECT_EQ (Access::button (*player).getToggleState(), muted);

        destroyQuickly (player);
    }
}

//==============================================================================
// No device pulls audio, so the transport stays "playing" at its start for
// good and the destructor's stop waits out the framework's bounded wait.
TEST (MusicPlayer, WithoutAnAudioDeviceRunsSilentAndStillShutsDown)
{
    ScopedTemporaryFolder temporary;
    auto player = makeDeviceLessPlayer();
    auto& transport = Access::transport (*player);

    EXPECT_EQ (Access::devices (*player).getCurrentAudioDevice(), nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_TRUE (transport.isPlaying());
    EXPECT_EQ (transport.getNextReadPosition(), 0);

    clickAndExpect (*player, true);

    auto started = juce::Time::getMillisecondCounterHiRes();
    player.reset();
    std::cout << "destroyed without a device in "
              << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started) << " ms\n";

    EXPECT_TRUE (temporary.contents().empty());
}
