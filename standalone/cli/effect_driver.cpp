#include "effect_driver.h"

#include "cli_error.h"
#include "host.h"
#include "plugin_loader.h"

namespace velmora_cli {

struct EffectDriver::State {
    DriverSettings settings;
    standin::PluginModule module;
    standin::Host host;
};

namespace {

CliError NotYet(const char* what) {
    return CliError(what, "the stand-in host of this build cannot do this yet");
}

}  // namespace

EffectDriver::EffectDriver(const DriverSettings& settings) : state_(std::make_unique<State>()) {
    state_->settings = settings;
    std::string why;
    if (!state_->module.Open(settings.plugin_path, &why)) throw CliError(settings.plugin_path, why);
    state_->host.SetEntryPoint(state_->module.Entry());
}

EffectDriver::~EffectDriver() = default;

void EffectDriver::Set(const std::string&) { throw NotYet("--set"); }
std::vector<std::string> EffectDriver::Click(const std::string&) { throw NotYet("click"); }
std::string EffectDriver::ControlsTable() const { throw NotYet("params"); }
std::string EffectDriver::ControlsJson() const { throw NotYet("params"); }
std::string EffectDriver::About() { throw NotYet("about"); }
Image EffectDriver::Render(const Image&, const Image*, long) { throw NotYet("render"); }
long EffectDriver::LastFramePasses() const { return 0; }

}  // namespace velmora_cli
