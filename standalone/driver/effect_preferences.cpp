/*
 * Reads the host's stored preferences to say where they are kept and whether the rasterization
 * warning is silenced, and words the note about it; nothing here writes a preference.
 */
#include "effect_preferences.h"

#include "effect_vocabulary.h"
#include "standin/host.h"
#include "standin/preferences.h"

namespace velmora_driver {

std::string PreferencesFileOf(standin::Host& host) {
    const std::string path = host.Prefs().FilePath();
    return path.empty() ? "preferences file" : path;
}

bool WarningsSilenced(standin::Host& host) {
    // Every nonzero value counts as silenced, not just 1.
    return host.Prefs().GetLong(kPreferenceSection, kSilenceWarningsKey, 0) != 0;
}

std::string SilencedNote(standin::Host& host) {
    return "Silence Warnings: the warning will not be shown again (saved in " +
           PreferencesFileOf(host) + "); " + kResetHint;
}

}  // namespace velmora_driver
