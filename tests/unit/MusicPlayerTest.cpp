// The background music player without an audio device: the test pulls audio
// from the transport itself, so the loop, the mute state and the extracted
// file can be checked block by block.

#include "music/audiocomp.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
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
// (or at a given one) and puts the previous setting back afterwards.
class ScopedTemporaryFolder
{
public:
    explicit ScopedTemporaryFolder (const juce::String& otherFolder = {})
        : previous (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}))
    {
        folder.createDirectory();
        auto path = otherFolder.isNotEmpty() ? otherFolder : folder.getFullPathName();
        ::setenv ("XDG_RUNTIME_DIR", path.toRawUTF8(), 1);
    }

    ~ScopedTemporaryFolder()
    {
        ::setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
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

    const juce::File folder { juce::File::createTempFile ("korvane-music") };

private:
    juce::String previous;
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
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& folder)> arrange;
        juce::String otherFolder;
        bool plays;
    };

    const Case cases[] = {
        { "a fresh folder", [] (const juce::File&) {}, {}, true },
        { "a stale copy from an earlier run",
          [] (const juce::File& folder) { folder.getChildFile (fileName).replaceWithText ("stale"); }, {}, true },
        { "a folder that refuses new files", [] (const juce::File&) {}, "/proc", false },
        { "a folder in the file's place",
          [] (const juce::File& folder)
          {
              folder.getChildFile (fileName).createDirectory();
              folder.getChildFile (fileName).getChildFile ("kept").replaceWithText ("x");
          },
          {}, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedTemporaryFolder temporary (c.otherFolder);
        c.arrange (temporary.folder);
        auto before = temporary.contents();

        auto player = makeDeviceLessPlayer();
        auto& transport = Access::transport (*player);

        EXPECT_EQ (Access::hasMusic (*player), c.plays);
        EXPECT_EQ (transport.isPlaying(), c.plays);

        if (c.plays)
        {
            juce::MemoryBlock written;
            EXPECT_TRUE (Access::file (*player).loadFileAsData (written));
            EXPECT_TRUE (written == resourceBytes()) << "the extracted file differs from the music";
            EXPECT_EQ (temporary.contents(), std::vector<std::string> { fileName.toStdString() });
        }
        else
        {
            EXPECT_EQ (temporary.contents(), before);
        }

        clickAndExpect (*player, true);
        clickAndExpect (*player, false);

        destroyQuickly (player);

        if (c.plays)
            EXPECT_TRUE (temporary.contents().empty()) << "the extracted file outlived the player";
        else
            EXPECT_EQ (temporary.contents(), before);
    }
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
