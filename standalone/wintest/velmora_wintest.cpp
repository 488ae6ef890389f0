// Loads the plug-in module as a host does, renders a synthetic frame in 8-bit
// and in float through the whole protocol, and writes what came out, so that
// the Windows module (run under Windows or Wine) and the Linux one can be
// compared. On Windows it also presses the website button with the shell's
// ShellExecuteA replaced, in the module's import table, by a stub that
// records the call instead of opening a browser. Then it presses Silence
// Warnings, whose preference goes to a file in the output folder.
//
//   velmora_wintest <plug-in module> <output folder>
//
// The frame is rendered with two sets of controls:
//   exact   everything but the power functions: blur, exposure, saturation,
//           the luminance bias without its exponent, the blend. Each step is
//           IEEE arithmetic, so both platforms must give the same bits.
//   linear  the same with the linear workflow (gamma 2.2 detected) and a bias
//           exponent, which run through pow and powf. The C runtimes' power
//           functions differ in the last bit for some arguments (MinGW-w64's
//           are not glibc's), so this frame is close, not identical.
//
// Writes into the output folder:
//   foreground.raw            the effect layer's pixels, PF_PixelFloat, straight
//   <set>8.raw                the 8-bit render, PF_Pixel (A, R, G, B bytes), row by row
//   <set>32.raw               the float render, PF_PixelFloat (A, R, G, B floats), row by row
//   report.txt                one line per render, the preference Silence Warnings
//                             left and, on Windows, the shell calls
//
// The frame is built from integer arithmetic and correctly rounded float
// operations only, so it is the same bits on every platform.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "standin/composition.h"
#include "standin/control_panel.h"
#include "standin/host.h"
#include "standin/image.h"
#include "standin/instance.h"
#include "standin/plugin_loader.h"
#include "standin/preferences.h"
#include "standin/render_protocol.h"
#include "standin/session.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr A_long kForegroundId = 1;
constexpr A_long kBackgroundId = 2;

// 0 ... 255, well mixed, from integers alone.
uint32_t Noise(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (h ^ (h >> 16)) & 0xFFu;
}

float Unit(uint32_t v) { return static_cast<float>(v) / 255.0f; }

// A disc with a soft edge and a textured colour, straight alpha.
standin::Image Foreground() {
    standin::Image image(kWidth, kHeight);
    const float cx = 31.5f, cy = 23.5f, radius = 17.0f, soft = 5.0f;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
            float alpha = (radius - std::sqrt(dx * dx + dy * dy)) / soft;
            alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
            const float t = Unit(Noise(x, y, 1));
            image.At(x, y) = PF_PixelFloat{alpha, 0.15f + 0.5f * t,
                                           0.25f + 0.3f * Unit(Noise(x, y, 2)), 0.1f + 0.2f * t};
        }
    }
    return image;
}

// Bright and textured, opaque, with a few highlights above 1 that only the
// float render keeps.
standin::Image Background() {
    standin::Image image(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float band = static_cast<float>((x / 8 + y / 6) % 4) * 0.1f;
            const float hot = Noise(x, y, 7) > 250 ? 1.5f : 0.0f;
            image.At(x, y) = PF_PixelFloat{1.0f, 0.55f + band + 0.1f * Unit(Noise(x, y, 3)) + hot,
                                           0.6f + 0.3f * Unit(Noise(x, y, 4)),
                                           0.7f + band * 0.5f + hot};
        }
    }
    return image;
}

using Settings = std::vector<std::pair<const char*, const char*>>;

// A wrap narrower than the disc, screened over it, from a blurred, exposed,
// saturated background whose wrap follows the foreground's brightness.
const Settings kCommon = {
    {"Background Layer", "2"}, {"Background Blur", "6"},    {"Wrap Width", "12"},
    {"Exposure", "1.5"},       {"Tint / Saturation", "40"}, {"Bias Amount", "50"},
    {"Bias Exposure", "1.2"},  {"Blend Mode", "Screen"},    {"View", "Final Composite"},
};
// No power function on the path: no linear workflow, a bias exponent of 1.
const Settings kExact = {
    {"Auto Detect Gamma", "off"},
    {"Gamma Correction", "off"},
    {"Bias Gamma", "1"},
};
// The working space's gamma 2.2 is detected; the bias has an exponent.
const Settings kLinear = {
    {"Auto Detect Gamma", "on"},
    {"Bias Gamma", "1.7"},
};

bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

#if defined(_WIN32)

// ---------------------------------------------------------------- the shell, stubbed

struct ShellCall {
    bool owner_null;
    std::string verb, file;
    bool parameters_null, directory_null;
    int show;
};
std::vector<ShellCall> g_shell_calls;

HINSTANCE WINAPI RecordShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                                     LPCSTR directory, INT show) {
    g_shell_calls.push_back({owner == nullptr, verb ? verb : "(null)", file ? file : "(null)",
                             parameters == nullptr, directory == nullptr, show});
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));  // above 32: success
}

// Points the module's import of dll!function at `replacement`. False when
// the module does not import it by name.
bool PatchImport(HMODULE module, const char* dll, const char* function, const void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return false;
    for (auto* imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         imp->Name; ++imp) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + imp->Name), dll) != 0) continue;
        const DWORD lookup = imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + lookup);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
            DWORD old = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old))
                return false;
            slots->u1.Function = reinterpret_cast<ULONGLONG>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            return true;
        }
    }
    return false;
}

HMODULE ModuleOf(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCSTR>(address), &module);
    return module;
}

#endif

int Run(const std::string& module_path, const std::string& out_dir) {
    standin::Host host;
    // Never the user's own preferences.
    host.Prefs().SetDirectory(out_dir + "/preferences");

    standin::PluginModule module;
    std::string error;
    if (!module.Open(module_path, &error)) {
        std::fprintf(stderr, "velmora_wintest: %s\n", error.c_str());
        return 1;
    }
    host.SetEntryPoint(module.Entry());
#if defined(_WIN32)
    const bool stubbed = PatchImport(ModuleOf(reinterpret_cast<const void*>(module.Entry())),
                                     "shell32.dll", "ShellExecuteA",
                                     reinterpret_cast<const void*>(&RecordShellExecuteA));
#endif

    host.Comp().SetSize(kWidth, kHeight);
    host.Comp().SetWorkingGamma(2.2f);
    host.Comp().AddLayer(kForegroundId, "Foreground", Foreground());
    host.Comp().AddLayer(kBackgroundId, "Background", Background());
    host.Comp().SetEffectLayer(kForegroundId);

    standin::EffectSession session(host);
    if (PF_Err err = session.ParamsSetup()) {
        std::fprintf(stderr, "velmora_wintest: parameter set-up failed with %d\n",
                     static_cast<int>(err));
        return 1;
    }
    const auto apply = [&](const Settings& settings) {
        for (const auto& [name, value] : settings) {
            if (PF_Err err = session.Set(name, value)) {
                std::fprintf(stderr, "velmora_wintest: setting %s failed with %d\n", name,
                             static_cast<int>(err));
                return false;
            }
        }
        return true;
    };
    const auto write = [&](const std::string& name, const void* data, size_t size) {
        if (WriteFile(out_dir + "/" + name, data, size)) return true;
        std::fprintf(stderr, "velmora_wintest: cannot write %s/%s\n", out_dir.c_str(), name.c_str());
        return false;
    };

    const std::optional<standin::Layer> foreground = host.Comp().Find(kForegroundId);
    if (!write("foreground.raw", foreground->image->pixels.data(),
               foreground->image->pixels.size() * sizeof(PF_PixelFloat)) ||
        !apply(kCommon)) {
        return 1;
    }
    std::string report;
    bool ok = true;
    for (const auto& [set, settings] :
         {std::make_pair("exact", &kExact), std::make_pair("linear", &kLinear)}) {
        if (!apply(*settings)) return 1;
        for (const A_short depth : {A_short{8}, A_short{32}}) {
            standin::FrameRequest request;
            request.depth = depth;
            const standin::FrameResult frame = standin::RenderFrame(host, request);
            report += std::string("render ") + set + " " + std::to_string(depth) +
                      " err=" + std::to_string(frame.err) +
                      " rendered=" + std::to_string(frame.rendered ? 1 : 0) +
                      " size=" + std::to_string(frame.output.width) + "x" +
                      std::to_string(frame.output.height) + "\n";
            const bool written = depth == 8
                                     ? write(set + std::string("8.raw"), frame.output8.data(),
                                             frame.output8.size() * sizeof(PF_Pixel))
                                     : write(set + std::string("32.raw"), frame.output.pixels.data(),
                                             frame.output.pixels.size() * sizeof(PF_PixelFloat));
            if (!written) return 1;
            ok = ok && frame.err == PF_Err_NONE && frame.rendered;
        }
    }

#if defined(_WIN32)
    if (!stubbed) {
        report += "website not clicked: the module does not import ShellExecuteA\n";
        ok = false;
    } else {
        // The button a user presses: the one with the maker's domain on it.
        PF_ParamIndex website = 0;
        for (const standin::ControlRow& row : standin::ReadControls(host.Effect()))
            if (row.type == standin::ControlType::kButton && row.text == VELMORA_WEB_DOMAIN)
                website = row.index;
        const PF_Err err = website ? session.Click(website) : PF_Err_BAD_CALLBACK_PARAM;
        report += "website err=" + std::to_string(err) +
                  " calls=" + std::to_string(g_shell_calls.size()) + "\n";
        for (const ShellCall& c : g_shell_calls) {
            report += std::string("shell owner=") + (c.owner_null ? "null" : "set") +
                      " verb=" + c.verb + " file=" + c.file +
                      " parameters=" + (c.parameters_null ? "null" : "set") +
                      " directory=" + (c.directory_null ? "null" : "set") +
                      " show=" + std::to_string(c.show) + "\n";
        }
    }
#else
    // Here the button would start the desktop's opener.
    report += "website not clicked\n";
#endif

    // Silence Warnings stores the preference in the file; a later host finds
    // it there, and rewriting the file keeps it.
    const PF_Err silence_err = session.Click("Silence Warnings");
    A_long silenced = 0, other = 0;
    {
        standin::Host later;
        later.Prefs().SetDirectory(host.Prefs().Directory());
        if (later.Prefs().SetLong("Velmora", "Rewritten", 2) != A_Err_NONE) ok = false;
    }
    {
        standin::Host latest;
        latest.Prefs().SetDirectory(host.Prefs().Directory());
        silenced = latest.Prefs().GetLong("Velmora", "Silence Warnings", 0);
        other = latest.Prefs().GetLong("Velmora", "Rewritten", 0);
    }
    report += "silence err=" + std::to_string(silence_err) + " stored=" + std::to_string(silenced) +
              " rewritten=" + std::to_string(other) + "\n";

    if (!WriteFile(out_dir + "/report.txt", report.data(), report.size())) {
        std::fprintf(stderr, "velmora_wintest: cannot write the report\n");
        return 1;
    }
    std::fputs(report.c_str(), stdout);

    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora_wintest <plug-in module> <output folder>\n");
        return 2;
    }
    try {
        return Run(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora_wintest: %s\n", e.what());
        return 1;
    }
}
