#include "music/audiocomp.h"

#include "files/WholeFileWrite.h"
#include "platform/Platform.h"

#include <BinaryData.h>

//==============================================================================
audiocomp::audiocomp()
    : buttonImage (juce::ImageCache::getFromMemory (BinaryData::soundbuttonpng_png,
                                                    BinaryData::soundbuttonpng_pngSize))
{
    muteButton.setImages (false, true, true,
                          buttonImage, 1.0f, juce::Colour (0xffffffff),
                          buttonImage, 1.0f, juce::Colour (0xfff5f5f5),
                          buttonImage, 1.0f, juce::Colour (0xff555555),
                          0.0f);

    // The toggle state keeps the pressed look on screen while the music is muted.
    muteButton.setClickingTogglesState (true);

    muteButton.onClick = [this]
    {
        transportSource.setGain (soundOn ? 0.0f : 1.0f);
        soundOn = ! soundOn;
    };

    addAndMakeVisible (muteButton);

    formatManager.registerBasicFormats();
    loadAudioFile();

    audioSourcePlayer.setSource (&transportSource);

    // Without a device the program simply runs silent, so the error is not needed.
    deviceManager.initialise (0, 2, nullptr, true, {}, nullptr);
    deviceManager.addAudioCallback (&audioSourcePlayer);

    transportSource.addChangeListener (this);
    transportSource.start();

    setSize (30, 30);
}

audiocomp::~audiocomp()
{
    transportSource.stop();
    transportSource.releaseResources();
    deviceManager.removeAudioCallback (&audioSourcePlayer);

    // The reader still holds the file open; it goes when the reader closes it.
    tempAudioFile.deleteFile();
}

//==============================================================================
void audiocomp::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x00000000));
}

void audiocomp::resized()
{
    muteButton.setBounds (getLocalBounds());
}

//==============================================================================
void audiocomp::loadAudioFile()
{
    tempAudioFile = platform::getUserTemporaryFolder().getChildFile ("tempAudioFile.mp3");

    if (! WholeFileWrite::replaceWithData (tempAudioFile, BinaryData::Trelmont_mp3_mp3,
                                           (size_t) BinaryData::Trelmont_mp3_mp3Size))
        return;

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (tempAudioFile));

    if (reader == nullptr)
        return;

    auto sampleRate = reader->sampleRate;
    auto newSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);

    transportSource.setSource (newSource.get(), 0, nullptr, sampleRate, 2);
    readerSource = std::move (newSource);

    transportSource.start();
}

void audiocomp::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &transportSource || transportSource.isPlaying())
        return;

    // The music has played to its end: start it again from the top.
    transportSource.setPosition (0.0);
    transportSource.start();
}
