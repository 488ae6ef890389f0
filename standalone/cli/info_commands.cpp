/*
 * Runs the commands that tell about the plug-in without rendering a frame: listing or saving its
 * settings, clicking a control, and showing its about text, version or PiPL. Those that need the
 * effect fill a DriverSettings, build an EffectDriver from it and let its messages collect in
 * Messages until Ready is called. Results go to stdout, messages and warnings to Err(). Failures
 * leave as exceptions, so a return means success.
 */
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "driver/console.h"
#include "command_line/cli_error.h"
#include "commands.h"
#include "control_explanations.h"
#include "driver/effect_driver.h"
#include "effect_messages.h"
#include "ineffective_options.h"
#include "driver/effect_preferences.h"
#include "driver/effect_vocabulary.h"
#include "standin/control_panel.h"
#include "standin/host.h"
#include "standin/pipl_reader.h"
#include "standin/version_word.h"

namespace velmora_cli {

using namespace velmora_driver;
using namespace velmora_command_line;

namespace {

// Host text uses carriage returns as line breaks too (the about box).
void PrintLines(std::string text) {
    // Each pass removes one '\r', so the search can resume at the same position and still ends:
    // "a\r\nb\rc" becomes "a\nb\nc".
    for (size_t p = 0; (p = text.find('\r', p)) != std::string::npos;) {
        if (p + 1 < text.size() && text[p + 1] == '\n')
            text.erase(p, 1);
        else
            text[p] = '\n';
    }
    // Printing line by line ends the last line with a newline whether or not the text had one;
    // empty text prints nothing.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) std::printf("%s\n", line.c_str());
}

// What the host shows while the effect is set up goes to stderr, once the
// request has proved valid.
struct Messages {
    std::vector<std::string> pending;
    bool ready = false;
    bool quiet = false;
    void Show(const std::string& text) {
        if (quiet) return;
        // A command that throws before Ready never prints what is held here, so its error stands
        // alone.
        if (!ready) {
            pending.push_back(text);
            return;
        }
        std::fprintf(Err(), "velmora: %s\n", text.c_str());
        const std::string advice = AdviceAfter(text);
        if (!advice.empty()) std::fprintf(Err(), "velmora: %s\n", advice.c_str());
    }
    void Ready() {
        // Must be set before the loop: otherwise Show would append to `pending` while it is being
        // iterated, and print nothing.
        ready = true;
        for (const std::string& text : pending) Show(text);
        pending.clear();
    }
    // The command's own warnings, after what the effect showed.
    void Warn(const std::vector<std::string>& warnings) const {
        if (quiet) return;
        for (const std::string& w : warnings)
            std::fprintf(Err(), "velmora: warning: %s\n", w.c_str());
    }
};

// The callback keeps the bare `messages` pointer, so the Messages must outlive the driver built
// from these settings. Callers declare it first, which destroys it last.
DriverSettings QuietSettings(const std::string& plugin, Messages* messages) {
    DriverSettings s;
    s.plugin_path = PluginPath(plugin);
    s.threads = 1;
    s.on_show_user = [messages](const std::string& text) { messages->Show(text); };
    return s;
}

}  // namespace

int RunParams(const ParamsOptions& o) {
    Messages messages;
    messages.quiet = o.quiet;
    DriverSettings settings = QuietSettings(o.plugin, &messages);
    settings.foreground_collapse = o.foreground_collapse;
    // No plate is read here, so the background layer is there exactly when its collapse option is
    // given.
    settings.background = settings.background_collapse = o.background_collapse;
    EffectDriver driver(settings);
    std::vector<std::string> warnings = ApplyControlChanges(driver, o.changes);
    const std::vector<std::string> options_warnings = IneffectiveParamsOptions(o);
    warnings.insert(warnings.end(), options_warnings.begin(), options_warnings.end());
    // Needs the changes applied above, since it looks at which controls ended greyed out.
    const std::vector<std::string> settings_warnings = IneffectiveSettings(driver, o.changes, false);
    warnings.insert(warnings.end(), settings_warnings.begin(), settings_warnings.end());
    // Returns before any listing, so neither --explain nor --json plays a part. The preset is
    // saved before Ready: if saving throws, no message or success line comes out.
    if (!o.save_preset.empty()) {
        const Preset preset = PresetOf(driver);
        SavePreset(preset, o.save_preset);
        messages.Ready();
        messages.Warn(warnings);
        if (!o.quiet)
            std::printf("preset written to %s: %zu settings\n", o.save_preset.c_str(),
                        preset.controls.size());
        return kExitOk;
    }
    messages.Ready();
    messages.Warn(warnings);
    // --explain wins when --json is given too.
    if (o.explain)
        std::fputs(ExplainControls(driver.Controls()).c_str(), stdout);
    else
        std::fputs((o.json ? driver.ControlsJson() : driver.ControlsTable()).c_str(), stdout);
    return kExitOk;
}

// What a click did, for the user: the state a checkbox is left in, where a
// button took them.
std::string ClickOutcome(EffectDriver& driver, PF_ParamIndex index) {
    // The rows are fetched again after the click, so the value shown is the one it left.
    for (const standin::ControlRow& row : driver.Controls()) {
        if (row.index != index) continue;
        // Tested before the checkbox case, so the note about the lasting preference replaces the
        // plain "now" line; when warnings are not silenced, the later tests decide.
        if (index == kSilenceWarningsControl && WarningsSilenced(driver.MainHost()))
            return SilencedNote(driver.MainHost());
        if (index == kWebsiteControl)
            return row.label + ": the effect opened its home page (" + row.text + ") in the browser";
        if (row.type == standin::ControlType::kCheckbox)
            return row.label + ": now " + standin::ValueText(row);
        return "";
    }
    return "";
}

int RunClick(const ClickOptions& o) {
    Messages messages;
    messages.quiet = o.quiet;
    DriverSettings settings = QuietSettings(o.plugin, &messages);
    // Without --scene-gamma the setting keeps its default; the option's presence is passed on
    // separately for the warning below.
    if (o.scene_gamma) settings.scene_gamma = *o.scene_gamma;
    settings.foreground_collapse = o.foreground_collapse;
    settings.background = settings.background_collapse = o.background_collapse;
    EffectDriver driver(settings);
    std::vector<std::string> warnings = ApplyControlChanges(driver, o.changes);
    // Looked up before Ready, so a label that makes Find throw ends the command with no message
    // shown.
    const PF_ParamIndex index = driver.Find(o.label, "click");
    messages.Ready();
    const std::vector<std::string> settings_warnings = IneffectiveSettings(driver, o.changes, false);
    warnings.insert(warnings.end(), settings_warnings.begin(), settings_warnings.end());
    // Worked out before the click, so the warnings describe the state the --set changes left, not
    // what the click makes of it.
    const std::vector<std::string> gamma =
        IneffectiveSceneGamma(driver, o.scene_gamma.has_value(), index);
    warnings.insert(warnings.end(), gamma.begin(), gamma.end());
    messages.Warn(warnings);
    // An alert's text, as the host shows it; then what the click changed.
    for (const std::string& text : driver.Click(o.label)) PrintLines(text);
    const std::string outcome = ClickOutcome(driver, index);
    if (!outcome.empty()) std::printf("%s\n", outcome.c_str());
    return kExitOk;
}

int RunAbout(const AboutOptions& o) {
    Messages messages;
    DriverSettings settings = QuietSettings(o.plugin, &messages);
    settings.apply = false;
    EffectDriver driver(settings);
    // The text comes first; messages raised during set-up or by this call follow it at Ready.
    PrintLines(driver.About());
    messages.Ready();
    return kExitOk;
}

int RunVersion() {
    std::printf("velmora %s\n", VELMORA_VERSION);
    // Flushed before the driver is built, so the command's own version is out even if loading the
    // plug-in fails.
    std::fflush(stdout);
    Messages messages;
    DriverSettings settings = QuietSettings("", &messages);
    settings.apply = false;
    EffectDriver driver(settings);
    std::printf("plug-in Velmora %s (%s)\n", standin::VersionText(driver.PluginVersion()).c_str(),
                settings.plugin_path.c_str());
    messages.Ready();
    return kExitOk;
}

int RunPipl(const PiplOptions& o) {
    const std::string path = o.file.empty() ? PiplPath() : o.file;
    std::error_code ec;
    // With the error_code overload a failed file query returns false instead of throwing, so it
    // ends in the same CliError as a missing file or a directory.
    if (!std::filesystem::is_regular_file(path, ec)) throw CliError(path, "no such file");
    standin::Pipl pipl;
    std::string why;
    if (!standin::ReadPiplFile(path, &pipl, &why)) {
        // CliError is given the path separately, so a leading "path: " would name it twice. For
        // "a.r: bad" the erased part is 3 + 2 = 5 characters, leaving "bad".
        if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
        throw CliError(path, why);
    }
    std::fputs(standin::DescribePipl(pipl).c_str(), stdout);
    return kExitOk;
}

}  // namespace velmora_cli
