/*
 * Hands callers a pointer to constant version text that they must not free.
 */
#include "app/services/appversion.h"

const char* MorvaneVersion()
{
    return "0.1";
}
