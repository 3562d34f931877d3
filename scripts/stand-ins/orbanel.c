/* Stand-in for the Orbanel VST3 bundle binary that the installer deploys.
   It only has to look like the real plug-in from the outside: a GUI-subsystem
   x86-64 DLL with the three VST3 entry points and roughly the real size. */

#include <windows.h>

#ifndef ORBANEL_PAYLOAD_BYTES
 #error "ORBANEL_PAYLOAD_BYTES must be given: it sets the size of the file"
#endif

/* Read-only bulk that brings the file up to the size of the real plug-in. */
__attribute__ ((used)) const unsigned char orbanelPayload[ORBANEL_PAYLOAD_BYTES] =
    "Orbanel stand-in plug-in payload. Replace with the real build.";

BOOL WINAPI DllMain (HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void) instance;
    (void) reason;
    (void) reserved;
    return TRUE;
}

_Bool InitDll (void)
{
    return 1;
}

_Bool ExitDll (void)
{
    return 1;
}

/* No factory: a host that loads the stand-in sees an empty plug-in. */
void* GetPluginFactory (void)
{
    return (void*) 0;
}
