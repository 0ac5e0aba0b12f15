/*
 * Returns the version as a string literal, valid for the whole run.
 */
#include "app/appversion.h"

const char* MorvaneVersion()
{
    return "0.1";
}
