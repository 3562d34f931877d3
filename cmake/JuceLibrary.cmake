# Debian's JUCE ships its modules as sources; building them into one static
# library keeps the framework to a single compile shared by the program and
# every test binary.
find_package (JUCE 7.0.5 CONFIG REQUIRED)

add_library (korvane_juce STATIC)

target_link_libraries (korvane_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
    PUBLIC
        juce::juce_recommended_config_flags)

target_compile_definitions (korvane_juce
    PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_MP3AUDIOFORMAT=1
        # Debian strips the bundled FLAC and Ogg Vorbis sources.
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        # MP3 is decoded by JUCE itself on every platform, so the Windows
        # program does not depend on the Windows Media runtime.
        JUCE_USE_WINDOWS_MEDIA_FORMAT=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        # Allowed because this project is GPL-3.0 licensed, like Debian's JUCE.
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        # Tests pump the message loop with runDispatchLoopUntil.
        JUCE_MODAL_LOOPS_PERMITTED=1
    INTERFACE
        $<TARGET_PROPERTY:korvane_juce,COMPILE_DEFINITIONS>)

# Framework headers are included as system headers so that their warnings do
# not fail our own code, which is built with warnings as errors.
target_include_directories (korvane_juce SYSTEM
    INTERFACE
        $<TARGET_PROPERTY:korvane_juce,INCLUDE_DIRECTORIES>)

if (CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports false dangling pointers inside juce_ListenerList.h.
    target_compile_options (korvane_juce PRIVATE -Wno-dangling-pointer -w)
endif()

include (PlatformLibraries)
