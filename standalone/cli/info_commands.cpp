#include <cstdio>
#include <filesystem>
#include <sstream>

#include "console.h"
#include "cli_error.h"
#include "commands.h"
#include "effect_driver.h"
#include "pipl_reader.h"

namespace velmora_cli {

namespace {

void PrintLines(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) std::printf("%s\n", line.c_str());
}

DriverSettings QuietSettings(const std::string& plugin) {
    DriverSettings s;
    s.plugin_path = PluginPath(plugin);
    s.threads = 1;
    s.on_show_user = [](const std::string& text) {
        std::fprintf(Err(), "velmora: %s\n", text.c_str());
    };
    return s;
}

}  // namespace

int RunParams(const ParamsOptions& o) {
    EffectDriver driver(QuietSettings(o.plugin));
    for (const std::string& s : o.sets) driver.Set(s);
    std::fputs((o.json ? driver.ControlsJson() : driver.ControlsTable()).c_str(), stdout);
    return kExitOk;
}

int RunClick(const ClickOptions& o) {
    DriverSettings settings = QuietSettings(o.plugin);
    if (o.scene_gamma) settings.scene_gamma = *o.scene_gamma;
    settings.foreground_collapse = o.foreground_collapse;
    EffectDriver driver(settings);
    for (const std::string& s : o.sets) driver.Set(s);
    for (const std::string& text : driver.Click(o.label)) PrintLines(text);
    return kExitOk;
}

int RunAbout(const AboutOptions& o) {
    DriverSettings settings = QuietSettings(o.plugin);
    settings.apply = false;
    EffectDriver driver(settings);
    PrintLines(driver.About());
    return kExitOk;
}

int RunPipl(const PiplOptions& o) {
    const std::string path =
        o.file.empty()
            ? (std::filesystem::path(ExecutableDirectory()) / "resources" / "Velmora.pipl").string()
            : o.file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw CliError(path, "no such file");
    standin::Pipl pipl;
    std::string why;
    if (!standin::ReadPiplFile(path, &pipl, &why)) {
        if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
        throw CliError(path, why);
    }
    std::fputs(standin::DescribePipl(pipl).c_str(), stdout);
    return kExitOk;
}

}  // namespace velmora_cli
