# End-to-end tests drive the real program in a virtual display. They use
# Debian's python3, which has PIL for reading screenshots.
set (KORVANE_PYTHON /usr/bin/python3)

function (korvane_add_e2e_test name script)
    add_test (NAME "e2e.${name}"
              COMMAND ${KORVANE_PYTHON} "${PROJECT_SOURCE_DIR}/tests/e2e/${script}" ${ARGN})
    set_tests_properties ("e2e.${name}" PROPERTIES
        LABELS e2e
        TIMEOUT 300
        ENVIRONMENT "KORVANE_TEST_ARTIFACTS=${PROJECT_BINARY_DIR}/test-artifacts")
endfunction()

korvane_add_e2e_test (window test_window.py $<TARGET_FILE:KorvaneInstaller>)
