// velmora_kdenlive_transition MODULE FOLDER: writes Kdenlive's descriptions
// of the two frei0r mixers into FOLDER, from the controls of the effect in
// MODULE, at build time. Kdenlive lists every frei0r mixer MLT offers, those
// without a description under their plug-in names; the first mixer, which
// would wrap a composition's lower track, is described as hidden, so that
// the list offers the composite mixer alone.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "driver/atomic_output.h"
#include "driver/open_host.h"
#include "kdenlive_transition.h"

namespace {

void Write(const std::string& path, const std::string& text) {
    velmora_driver::TempOutput out(path);
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(out.Descriptor(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        done += size_t(n);
    }
    out.Commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora_kdenlive_transition MODULE FOLDER\n");
        return 2;
    }
    try {
        const auto controls = velmora_driver::OpenHostControls(
            velmora_driver::ReadEffectControls(argv[1], [](const std::string&) {}));
        const std::string folder = argv[2];
        velmora_driver::InstallInterruptHandlers();
        Write(folder + "/frei0r_velmora_light_wrap_composite.xml",
              velmora_frei0r::KdenliveTransition(
                  "frei0r.velmora_light_wrap_composite", "Velmora Light Wrap",
                  "Wraps the edges of the composition's track in the blurred light of the track "
                  "below, and composites it over that track",
                  controls));
        Write(folder + "/frei0r_velmora_light_wrap.xml",
              velmora_frei0r::KdenliveTransition(
                  "frei0r.velmora_light_wrap", "Velmora Light Wrap (the wrapped layer alone)",
                  "Wraps the edges of the track below in the blurred light of the composition's "
                  "track, and gives that track alone",
                  controls, /*hidden=*/true));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora_kdenlive_transition: %s\n", e.what());
        return 1;
    }
}
