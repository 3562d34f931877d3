# End-to-end tests drive the real program in a virtual display. They use
# Debian's python3, which has PIL for reading screenshots.
set (KORVANE_PYTHON /usr/bin/python3)

function (korvane_add_e2e_test name script)
    add_test (NAME "e2e.${name}"
              COMMAND ${KORVANE_PYTHON} "${PROJECT_SOURCE_DIR}/tests/e2e/${script}" ${ARGN})
    set_tests_properties ("e2e.${name}" PROPERTIES
        LABELS e2e
        TIMEOUT 300
        # The installer is a single-instance program: one test at a time.
        RESOURCE_LOCK korvane_installer
        ENVIRONMENT "KORVANE_TEST_ARTIFACTS=${PROJECT_BINARY_DIR}/test-artifacts")
endfunction()

korvane_add_e2e_test (window test_window.py $<TARGET_FILE:KorvaneInstaller>)
korvane_add_e2e_test (screen test_screen.py $<TARGET_FILE:KorvaneInstaller>)
korvane_add_e2e_test (install test_install.py $<TARGET_FILE:KorvaneInstaller>)
# Without root there are no private mounts: reported as skipped, never as passed.
set_tests_properties (e2e.install PROPERTIES SKIP_RETURN_CODE 77)
korvane_add_e2e_test (music test_music.py $<TARGET_FILE:KorvaneInstaller>)
# The start and close under valgrind's memcheck: slow, so it gets more time.
korvane_add_e2e_test (valgrind test_valgrind.py $<TARGET_FILE:KorvaneInstaller>)
set_tests_properties (e2e.valgrind PROPERTIES TIMEOUT 600)
# A fault per row; private mounts again, so root or skipped.
korvane_add_e2e_test (faults test_faults.py $<TARGET_FILE:KorvaneInstaller>)
set_tests_properties (e2e.faults PROPERTIES SKIP_RETURN_CODE 77)
