#ifndef KORVA_QUARN_FACTORY_H
#define KORVA_QUARN_FACTORY_H

// Include once in a program that links the effect statically: the link marker
// keeps the registration, and with it the effect, in the program.

#include "AK/SoundEngine/Common/IAkPlugin.h"

AK_STATIC_LINK_PLUGIN(KorvantheQuarn)

#endif
