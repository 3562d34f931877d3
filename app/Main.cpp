/*
 * Entry point: the JUCE macro below creates and runs PellaneApplication.
 */
#include "app/PellaneApplication.h"

START_JUCE_APPLICATION (PellaneApplication)
