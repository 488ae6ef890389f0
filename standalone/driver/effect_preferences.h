// The application preference the effect keeps in the host: clicking "Silence
// Warnings" stores it, and from then on every instance skips its
// rasterization warning and keeps the checkbox hidden. The command's
// messages about it share these words.
#pragma once

#include <string>

namespace standin {
class Host;
}

namespace velmora_driver {

// Where the host keeps its preferences ("preferences file" when none can be
// found).
std::string PreferencesFileOf(standin::Host& host);
// Whether the rasterization warning is silenced in the host's preferences.
bool WarningsSilenced(standin::Host& host);

// How to undo the silence.
constexpr const char kResetHint[] = "`velmora preferences --reset` brings it back";

// What the user is told once the warning is silenced: it lasts, where it is
// kept and how to undo it.
std::string SilencedNote(standin::Host& host);

}  // namespace velmora_driver
