#include "module_location.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "driver_error.h"

// VELMORA_MODULE_DIR_FROM_COMMAND: where the installed layout keeps the
// module, relative to the command's folder (the driver's build list sets it
// from the install layout).

namespace velmora_driver {

namespace {

// `build_name` beside the command (the build tree), else `installed_name` in
// the installed module folder; a missing file is reported with both places.
std::string FindBesideCommand(const std::string& build_name, const std::string& installed_name,
                              const std::string& what, const std::string& hint) {
    const std::filesystem::path command_dir = ExecutableDirectory();
    const std::filesystem::path module_dir =
        (command_dir / VELMORA_MODULE_DIR_FROM_COMMAND).lexically_normal();
    const std::vector<std::filesystem::path> candidates{command_dir / build_name,
                                                        module_dir / installed_name};
    std::error_code ec;
    for (const std::filesystem::path& candidate : candidates)
        if (std::filesystem::exists(candidate, ec)) return candidate.string();
    throw DriverError(what, "neither " + candidates[0].string() + " nor " + candidates[1].string() +
                                " exists (" + hint + ")");
}

}  // namespace

std::string ExecutableDirectory() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return exe.parent_path().string();
}

std::string PluginPath(const std::string& option) {
    if (!option.empty()) return option;
#if defined(_WIN32)
    const std::string name = "Velmora.aex";
#else
    const std::string name = "Velmora.so";
#endif
    return FindBesideCommand(name, name, "plug-in module", "give its path with --plugin");
}

std::string PiplPath() {
    return FindBesideCommand("resources/Velmora.pipl", "Velmora.pipl", "resource description",
                             "give its path");
}

}  // namespace velmora_driver
