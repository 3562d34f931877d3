# Warning flags for the program's own targets: JUCE's recommended set, as errors.
add_library (korvane_warnings INTERFACE)

target_link_libraries (korvane_warnings INTERFACE juce::juce_recommended_warning_flags)

if (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options (korvane_warnings INTERFACE -Werror)
elseif (MSVC)
    target_compile_options (korvane_warnings INTERFACE /WX)
endif()
