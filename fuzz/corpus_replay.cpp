// Replays a fuzz target's corpus folder through its LLVMFuzzerTestOneInput,
// built with the normal compiler and without libFuzzer, so that every input
// a fuzzer kept (crashes it found included) runs again in every build. A
// defect shows as the target's own abort, a crash, or a sanitizer report;
// each input's name is printed before it runs, so the last name printed is
// the input that failed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Targets that need a set-up before their first input define it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    std::vector<fs::path> inputs;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) inputs.push_back(it->path());
    }
    if (ec) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], folder.c_str(), ec.message().c_str());
        return 1;
    }
    // A corpus that is gone would otherwise pass as an empty one.
    if (inputs.empty()) {
        std::fprintf(stderr, "%s: %s: no inputs\n", argv[0], folder.c_str());
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());

    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    for (const fs::path& input : inputs) {
        std::fprintf(stderr, "%s\n", input.filename().c_str());
        std::ifstream file(input, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                      std::istreambuf_iterator<char>()};
        if (!file.eof() && file.fail()) {
            std::fprintf(stderr, "%s: %s: cannot be read\n", argv[0], input.c_str());
            return 1;
        }
        // A copy of exactly the input's size, as libFuzzer passes it, so that
        // a read past its end is one a sanitizer sees.
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
    }
    std::fprintf(stderr, "%zu inputs of %s replayed\n", inputs.size(), folder.c_str());
    return 0;
}
