// Library entry: the plug-in list the sound engine reads after loading us.
// The registration record links itself in front during static initialisation.

#include "KorvantheQuarnFactory.h"
#include "QuarnRuntime.h"

AK_DLLEXPORT AK::PluginRegistration* g_pAKPluginList = nullptr;
