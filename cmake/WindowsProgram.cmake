# The Windows program file: its own resources (version block, icons,
# manifest), the Windows GUI subsystem for Windows Vista and later, stripped.
if (NOT WIN32)
    return()
endif()

enable_language (RC)

set (KORVANE_RESOURCE_SCRIPT "${PROJECT_SOURCE_DIR}/app/KorvaneInstaller.rc")

target_sources (KorvaneInstaller PRIVATE "${KORVANE_RESOURCE_SCRIPT}")

# windres does not report the files the script pulls in.
set_source_files_properties ("${KORVANE_RESOURCE_SCRIPT}" PROPERTIES
    OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/app/icons/korvane.ico;${PROJECT_SOURCE_DIR}/app/KorvaneInstaller.manifest")

target_link_options (KorvaneInstaller PRIVATE
    -Wl,--major-os-version,6
    -Wl,--minor-os-version,0
    -Wl,--major-subsystem-version,6
    -Wl,--minor-subsystem-version,0
    $<$<CONFIG:Release,MinSizeRel>:-s>)

# Some MinGW-w64 distributions link a default manifest into every program;
# ours must be the only one.
if (MINGW)
    execute_process (
        COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=default-manifest.o
        OUTPUT_VARIABLE KORVANE_DEFAULT_MANIFEST
        OUTPUT_STRIP_TRAILING_WHITESPACE)

    if (IS_ABSOLUTE "${KORVANE_DEFAULT_MANIFEST}" AND EXISTS "${KORVANE_DEFAULT_MANIFEST}")
        message (FATAL_ERROR "${KORVANE_DEFAULT_MANIFEST} would add a second manifest to the program")
    endif()
endif()
