# The program's own code, built once and linked by the program and the tests.
add_library (korvane_core STATIC
    app/PellaneApplication.cpp
    installer/MainComponent.cpp
    installer/TermsOfUse.cpp
    files/WholeFileWrite.cpp
    lookandfeel/EmbeddedTypeface.cpp
    lookandfeel/korvaneLNF.cpp
    music/audiocomp.cpp)

if (WIN32)
    target_sources (korvane_core PRIVATE platform/Platform_windows.cpp platform/WineRepaintPump.cpp)
else()
    target_sources (korvane_core PRIVATE platform/Platform_linux.cpp)
    find_package (X11 REQUIRED)
    target_link_libraries (korvane_core PRIVATE X11::X11)
endif()

target_include_directories (korvane_core PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")

target_link_libraries (korvane_core
    PUBLIC
        korvane_juce
        korvane_resources
    PRIVATE
        korvane_warnings)
