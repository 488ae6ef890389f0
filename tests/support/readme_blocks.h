// The README's shell blocks, run as written from the top of a clone after
// the two commands: read from the README itself, and a folder laid out as a
// clone is (build/ and examples/) to run them in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace velmora_test {

// The body of the README's shell block whose first line starts with
// `opening`; empty when there is none.
inline std::string ReadmeShellBlock(const std::string& opening) {
    const std::string readme = ReadText(std::string(VELMORA_SOURCE_DIR) + "/README.md");
    const std::string fence = "```sh\n";
    const size_t start = readme.find(fence + opening);
    if (start == std::string::npos) return "";
    const size_t body = start + fence.size();
    const size_t end = readme.find("```\n", body);
    return end == std::string::npos ? "" : readme.substr(body, end - body);
}

// `dir`/clone with this build as its build/ and the sources' examples/;
// returns its path.
inline std::string MakeClone(const std::string& dir) {
    namespace fs = std::filesystem;
    const std::string clone = dir + "/clone";
    fs::create_directory(clone);
    fs::create_directory_symlink(VELMORA_BINARY_DIR, clone + "/build");
    fs::create_directory_symlink(std::string(VELMORA_SOURCE_DIR) + "/examples", clone + "/examples");
    return clone;
}

// The bash arguments that run `block` in `clone`, stopping at the first
// failing command.
inline std::vector<std::string> BlockInClone(const std::string& clone, const std::string& block) {
    return {"-c", "set -e\ncd '" + clone + "'\n" + block};
}

}  // namespace velmora_test
