#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The background music: plays the embedded piece in an endless loop through
    the default audio output, with a loudspeaker button that mutes it.

    If the music cannot be written out, opened or played, the component simply
    stays silent; it never shows or reports anything.
*/
class audiocomp final : public juce::Component,
                        public juce::ChangeListener
{
public:
    audiocomp();
    ~audiocomp() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    void loadAudioFile();

    // The order below carries the shutdown safety: the device closes before the
    // player and the transport go, and the transport lets go of the reader
    // source before the reader source (declared first) is destroyed.
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    juce::File tempAudioFile;
    juce::ImageButton muteButton;
    juce::AudioFormatManager formatManager;
    juce::AudioTransportSource transportSource;
    juce::AudioSourcePlayer audioSourcePlayer;
    juce::AudioDeviceManager deviceManager;
    bool soundOn = true;
    juce::Image buttonImage;

    friend struct AudiocompTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (audiocomp)
};
