# Debian's JUCE uses the system's zlib, libpng and libjpeg instead of the copies
# that upstream JUCE carries inside its modules.
if (CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package (PkgConfig REQUIRED)
    pkg_check_modules (KORVANE_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
    target_link_libraries (korvane_juce PUBLIC PkgConfig::KORVANE_IMAGE_LIBS)
elseif (MINGW)
    # libpng and libjpeg are cross-built by scripts/build-windows-deps; zlib is
    # Debian's libz-mingw-w64-dev. All static, so the program needs no DLL.
    set (KORVANE_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/build/windows-deps/prefix"
         CACHE PATH "Static libpng and libjpeg built for Windows")

    foreach (file IN ITEMS include/png.h include/jpeglib.h include/jpegint.h lib/libpng16.a lib/libjpeg.a)
        if (NOT EXISTS "${KORVANE_WINDOWS_DEPS}/${file}")
            message (FATAL_ERROR "${KORVANE_WINDOWS_DEPS}/${file} is missing: run scripts/build-windows-deps")
        endif()
    endforeach()

    find_library (KORVANE_MINGW_ZLIB NAMES libz.a REQUIRED)

    # platform/mingw wraps jpeglib.h, so it must come first.
    target_include_directories (korvane_juce SYSTEM BEFORE PRIVATE
        "${PROJECT_SOURCE_DIR}/platform/mingw"
        "${KORVANE_WINDOWS_DEPS}/include")

    target_link_libraries (korvane_juce PUBLIC
        "${KORVANE_WINDOWS_DEPS}/lib/libpng16.a"
        "${KORVANE_WINDOWS_DEPS}/lib/libjpeg.a"
        "${KORVANE_MINGW_ZLIB}")
endif()
