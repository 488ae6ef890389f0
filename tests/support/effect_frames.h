// Frames of the effect on the stand-in host: the effect applied to a layer of
// the composition with its parameters registered through EntryPointFunc, and
// layer images whose pixels survive an 8-bit render exactly.
#pragma once

#include <string>

#include "standin/composition.h"
#include "standin/render_protocol.h"
#include "support/host_fixture.h"

namespace velmora_test {

// What a host does when the effect is applied: the entry point is known and
// the parameters are registered.
inline PF_Err ApplyEffect(standin::Host& host, const std::string& prefs_dir) {
    host.SetEntryPoint(EntryPointFunc);
    host.Prefs().SetDirectory(prefs_dir);
    PF_InData in = host.MakeInData(nullptr);
    PF_OutData out{};
    return host.Send(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr);
}

// Distinct for each seed and position, every channel a multiple of 1/255.
inline standin::Image Pattern(int width, int height, int seed) {
    standin::Image image(width, height);
    image.from_8bit = true;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto c = [](int v) { return static_cast<float>(v % 256) / 255.0f; };
            image.At(x, y) = PF_PixelFloat{c(128 + seed * 37 + x + y), c(seed * 50 + x * 7),
                                           c(seed * 90 + y * 11), c(seed * 13 + x * 3 + y * 5)};
        }
    }
    return image;
}

}  // namespace velmora_test
