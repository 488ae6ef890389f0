#include "standin/module_output.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#define STANDIN_ROUTES_MODULE_STDOUT 1
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#endif

namespace standin {

#if defined(STANDIN_ROUTES_MODULE_STDOUT)

namespace {

#if defined(__x86_64__)
constexpr unsigned kGlobalDataRelocation = R_X86_64_GLOB_DAT;
#else
constexpr unsigned kGlobalDataRelocation = R_AARCH64_GLOB_DAT;
#endif

// The stream routed modules write to: whole lines go to the handler, the
// stream's own lock keeping one writer at a time.
struct RoutedOutput {
    std::mutex mutex;  // guards on_line
    std::function<void(const std::string&)> on_line;
    std::string partial;
    FILE* stream = nullptr;
};

RoutedOutput& Routed() {
    static RoutedOutput* routed = new RoutedOutput;  // lives as long as the modules may write
    return *routed;
}

ssize_t WriteLines(void*, const char* data, size_t size) {
    RoutedOutput& r = Routed();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.partial.append(data, size);
    for (size_t end; (end = r.partial.find('\n')) != std::string::npos;) {
        const std::string line = r.partial.substr(0, end);
        r.partial.erase(0, end + 1);
        if (r.on_line) r.on_line(line);
    }
    return ssize_t(size);
}

// What the routed modules see as `stdout`.
FILE* g_routed_stdout = nullptr;

struct ModuleImage {
    ElfW(Addr) base = 0;
    const ElfW(Dyn) * dynamic = nullptr;
    ElfW(Addr) relro_begin = 0, relro_end = 0;  // absolute; empty without RELRO
};

int FindImage(struct dl_phdr_info* info, size_t, void* data) {
    auto* image = static_cast<ModuleImage*>(data);
    if (info->dlpi_addr != image->base) return 0;
    for (ElfW(Half) k = 0; k < info->dlpi_phnum; ++k) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[k];
        if (ph.p_type == PT_DYNAMIC)
            image->dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr);
        if (ph.p_type == PT_GNU_RELRO) {
            image->relro_begin = info->dlpi_addr + ph.p_vaddr;
            image->relro_end = image->relro_begin + ph.p_memsz;
        }
    }
    return 1;
}

// The slot through which the module reads `stdout`'s address, or null.
void** StdoutSlot(const ModuleImage& image) {
    // The loader may or may not have turned the dynamic section's pointers
    // into addresses: an offset lies below the image's base.
    const auto address = [&](ElfW(Addr) p) { return p < image.base ? p + image.base : p; };
    const ElfW(Rela)* rela = nullptr;
    size_t rela_size = 0, rela_entry = sizeof(ElfW(Rela));
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    for (const ElfW(Dyn)* d = image.dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_RELA: rela = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
        case DT_RELASZ: rela_size = d->d_un.d_val; break;
        case DT_RELAENT: rela_entry = d->d_un.d_val; break;
        case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr)); break;
        case DT_STRTAB: names = reinterpret_cast<const char*>(address(d->d_un.d_ptr)); break;
        default: break;
        }
    }
    if (!rela || !symbols || !names || rela_entry == 0) return nullptr;
    for (size_t k = 0; k < rela_size / rela_entry; ++k) {
        const ElfW(Rela)& r = *reinterpret_cast<const ElfW(Rela)*>(
            reinterpret_cast<const char*>(rela) + k * rela_entry);
        if (ELF64_R_TYPE(r.r_info) != kGlobalDataRelocation) continue;
        if (std::strcmp(names + symbols[ELF64_R_SYM(r.r_info)].st_name, "stdout") != 0) continue;
        return reinterpret_cast<void**>(image.base + r.r_offset);
    }
    return nullptr;
}

}  // namespace

bool RouteModuleStdout(void* handle, std::function<void(const std::string&)> on_line,
                       std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    struct link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return fail("the module's link map is not known");
    ModuleImage image;
    image.base = map->l_addr;
    if (!dl_iterate_phdr(FindImage, &image) || !image.dynamic)
        return fail("the module's dynamic section is not found");
    void** slot = StdoutSlot(image);
    RoutedOutput& routed = Routed();
    {
        std::lock_guard<std::mutex> lock(routed.mutex);
        routed.on_line = std::move(on_line);
    }
    // A module that never names stdout writes nothing there.
    if (!slot) return true;
    static std::once_flag opened;
    std::call_once(opened, [] {
        g_routed_stdout =
            fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, WriteLines, nullptr, nullptr});
        if (g_routed_stdout) setvbuf(g_routed_stdout, nullptr, _IOLBF, 0);
    });
    if (!g_routed_stdout) return fail("no stream for the module's output");
    if (*slot == &g_routed_stdout) return true;
    // The slot lies in memory made read-only once the module was relocated
    // (RELRO): writable for the one store, then as the loader left it.
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t at = reinterpret_cast<uintptr_t>(slot);
    void* first = reinterpret_cast<void*>(at & ~(page - 1));
    const bool read_only = at >= image.relro_begin && at < image.relro_end;
    if (read_only && mprotect(first, page, PROT_READ | PROT_WRITE) != 0)
        return fail(std::string("cannot change the module's stdout: ") + std::strerror(errno));
    *slot = &g_routed_stdout;
    if (read_only) mprotect(first, page, PROT_READ);
    return true;
}

#else

bool RouteModuleStdout(void*, std::function<void(const std::string&)>, std::string* error) {
    if (error) *error = "a module's standard output is routed on Linux (x86-64, AArch64) only";
    return false;
}

#endif

}  // namespace standin
