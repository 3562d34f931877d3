# Tests of the cross-built Windows program: the .exe file itself, and the
# program running under Wine in a virtual display. `ctest -L wine` runs them.
enable_testing()

# Debian's own Python, which has python3-pefile and python3-pil.
find_program (KORVANE_TEST_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

add_test (NAME wine.program-file
          COMMAND "${KORVANE_TEST_PYTHON}" "${PROJECT_SOURCE_DIR}/tests/wine/test_pe.py"
                  $<TARGET_FILE:KorvaneInstaller>)

add_test (NAME wine.under-wine
          COMMAND "${KORVANE_TEST_PYTHON}" "${PROJECT_SOURCE_DIR}/tests/wine/test_program.py"
                  $<TARGET_FILE:KorvaneInstaller>)

# The screen from the terms to the turning ring, then the installation: the
# files below the prefix's drive C:, their DOS attributes, the success display.
add_test (NAME wine.screen-install
          COMMAND "${KORVANE_TEST_PYTHON}" "${PROJECT_SOURCE_DIR}/tests/wine/test_screen_install.py"
                  $<TARGET_FILE:KorvaneInstaller>)

set_tests_properties (wine.program-file wine.under-wine wine.screen-install PROPERTIES
    LABELS wine
    TIMEOUT 300
    ENVIRONMENT "KORVANE_TEST_ARTIFACTS=${PROJECT_BINARY_DIR}/test-artifacts")

# The program under fault: a file in the install folder's place, a hidden and
# system desktop.ini, no writable temporary folder, closing while music plays.
add_test (NAME wine.faults
          COMMAND "${KORVANE_TEST_PYTHON}" "${PROJECT_SOURCE_DIR}/tests/wine/test_faults.py"
                  $<TARGET_FILE:KorvaneInstaller>)
set_tests_properties (wine.faults PROPERTIES
    LABELS wine
    TIMEOUT 300
    ENVIRONMENT "KORVANE_TEST_ARTIFACTS=${PROJECT_BINARY_DIR}/test-artifacts")
