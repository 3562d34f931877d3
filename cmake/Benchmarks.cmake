# Benchmarks: built only on request (bench/run turns them on in a Release build).
option (KORVANE_BUILD_BENCH "Build the benchmarks" OFF)

if (NOT KORVANE_BUILD_BENCH)
    return()
endif()

# A bare JUCE window with nothing in it: the yardstick for start-up, memory and
# closing, on Linux and, cross-built, under Wine.
add_executable (korvane_bench_plain_window WIN32 bench/BareWindow.cpp)
target_compile_definitions (korvane_bench_plain_window PRIVATE KORVANE_BENCH_PICTURES=0)
target_link_libraries (korvane_bench_plain_window PRIVATE korvane_juce korvane_warnings)

if (WIN32)
    # Stripped like the installer (cmake/WindowsProgram.cmake).
    target_link_options (korvane_bench_plain_window PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
endif()

if (NOT CMAKE_CROSSCOMPILING)
    # A bare JUCE window that draws the same two pictures at the same rate as the
    # installer screen: the yardstick for the screen's drawing cost.
    add_executable (korvane_bench_bare_window bench/BareWindow.cpp)
    target_compile_definitions (korvane_bench_bare_window PRIVATE KORVANE_BENCH_PICTURES=1)
    target_link_libraries (korvane_bench_bare_window PRIVATE korvane_juce korvane_resources korvane_warnings)

    # Times the installation routine against cp and mv of the same bytes.
    add_executable (korvane_bench_install bench/InstallBench.cpp tests/unit/UniqueFolder.cpp)
    target_include_directories (korvane_bench_install PRIVATE "${PROJECT_SOURCE_DIR}/tests/unit")
    target_link_libraries (korvane_bench_install PRIVATE korvane_core korvane_warnings)
endif()
