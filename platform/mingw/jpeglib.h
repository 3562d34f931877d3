// JUCE includes <jpeglib.h> inside its own namespace, after <windows.h>.
// MinGW's <windows.h> already declares a global `boolean`, so libjpeg's
// Windows configuration skips its own, and JUCE's `using ...::boolean` then
// finds nothing. Declaring the same type here, in the namespace JUCE includes
// us from, gives it the name libjpeg was built with.
typedef unsigned char boolean;

#include_next <jpeglib.h>
