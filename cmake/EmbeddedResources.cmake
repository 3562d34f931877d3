# Everything the program installs, shows or plays is compiled in. The order of
# this list is the order of BinaryData's identifier and file-name lists.
set (KORVANE_RESOURCE_FILES
    "resources/settings cog.png"
    "resources/installskinner.png"
    "resources/korvanefavi - 48x48.ico"
    "resources/favicon-16x16.png"
    "resources/Orbanel.vst3"
    "resources/android-chrome-512x512.png"
    "resources/sound-button-png.png"
    "resources/Trelmont mp3.mp3"
    "resources/BAHNSCHRIFT.TTF"
    "resources/KORVANE LOGOS 2022 - ARIAL CIRCLE White R.png")

list (TRANSFORM KORVANE_RESOURCE_FILES PREPEND "${PROJECT_SOURCE_DIR}/")

juce_add_binary_data (korvane_resources SOURCES ${KORVANE_RESOURCE_FILES})

# juceaide's rule only watches its list of inputs; make a changed resource file
# regenerate the table as well.
add_custom_command (
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_korvane_resources/JuceLibraryCode/BinaryData1.cpp"
    APPEND
    DEPENDS ${KORVANE_RESOURCE_FILES})

set_target_properties (korvane_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)
