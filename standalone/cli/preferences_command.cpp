// velmora preferences: where the host keeps the application preferences and
// what they hold; --reset removes the effect's own section and nothing else.
#include <cstdio>

#include "command_line/cli_error.h"
#include "commands.h"
#include "driver/effect_preferences.h"
#include "driver/effect_vocabulary.h"
#include "standin/host.h"
#include "standin/preferences.h"

namespace velmora_cli {

using namespace velmora_driver;
using namespace velmora_command_line;

namespace {

// What a key of the effect's section does, as a comment line above it (the
// listing reads back as a preferences file).
std::string Meaning(const std::string& section, const std::string& key, A_long value) {
    if (section != kPreferenceSection || key != kSilenceWarningsKey) return "";
    return value ? "# the rasterization warning and its checkbox stay hidden; " +
                       std::string(kResetHint) + "\n"
                 : "# the rasterization warning is shown\n";
}

}  // namespace

int RunPreferences(const PreferencesOptions& o) {
    standin::Host host;
    standin::Preferences& prefs = host.Prefs();
    const std::string path = prefs.FilePath();
    if (path.empty())
        throw CliError("preferences",
                       "no configuration folder: neither XDG_CONFIG_HOME nor HOME "
                       "is set, so preferences last only for one run");
    if (o.reset) {
        const bool had = prefs.All().count(kPreferenceSection) != 0;
        std::string why;
        if (!prefs.RemoveSection(kPreferenceSection, &why)) throw CliError(path, why);
        if (had)
            std::printf("removed [%s] from %s: the rasterization warning is shown again\n",
                        kPreferenceSection, path.c_str());
        else
            std::printf("nothing to reset: %s holds no [%s] entries\n", path.c_str(),
                        kPreferenceSection);
        return kExitOk;
    }
    std::printf("# %s\n", path.c_str());
    const std::string problem = prefs.Problem();
    if (!problem.empty()) {
        std::fflush(stdout);
        throw CliError(path, problem);
    }
    const standin::Preferences::Values values = prefs.All();
    if (values.empty()) std::printf("# nothing is set\n");
    for (const auto& section : values) {
        std::printf("[%s]\n", section.first.c_str());
        for (const auto& key : section.second)
            std::printf("%s%s=%ld\n", Meaning(section.first, key.first, key.second).c_str(),
                        key.first.c_str(), long(key.second));
    }
    return kExitOk;
}

}  // namespace velmora_cli
