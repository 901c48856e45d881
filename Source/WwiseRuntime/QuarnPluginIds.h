#ifndef KORVA_QUARN_PLUGIN_IDS_H
#define KORVA_QUARN_PLUGIN_IDS_H

// The effect's company and plug-in identifiers. The sound engine finds the
// effect by this pair, and the authoring container declares the same pair:
// never change them, SoundBanks refer to the effect by them.
static const unsigned int kQuarnCompanyID = 1207;
static const unsigned int kQuarnPluginID = 213;

#endif
