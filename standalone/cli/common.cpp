/*
 * Checks the render depth and finds the plug-in module, by default a fixed file name beside the
 * running executable.
 */
#include <filesystem>
#include <system_error>

#include "cli_error.h"
#include "commands.h"

namespace velmora_cli {

void CheckDepth(int depth) {
    if (depth == 8 || depth == 32) return;
    if (depth == 16)
        throw UsageError("--depth",
                         "16 is not supported: the effect renders 8-bit and float (use 8 or 32)");
    throw UsageError("--depth", "expected 8 or 32, got " + std::to_string(depth));
}

std::string ExecutableDirectory() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The error_code overload reports failure without throwing; where the link can't be read, the
    // module is looked for in the current directory.
    if (ec) return ".";
    return exe.parent_path().string();
}

std::string PluginPath(const std::string& option) {
    if (!option.empty()) return option;
#if defined(_WIN32)
    const char* name = "Velmora.aex";
#else
    const char* name = "Velmora.so";
#endif
    return (std::filesystem::path(ExecutableDirectory()) / name).string();
}

}  // namespace velmora_cli
