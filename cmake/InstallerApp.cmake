# The installer program: the entry point on top of the core library.
add_executable (KorvaneInstaller WIN32 app/Main.cpp)

target_link_libraries (KorvaneInstaller PRIVATE korvane_core korvane_warnings)

include (WindowsProgram OPTIONAL)
