/*
 * Opens a shared library and looks up its entry point, through the Windows loader or dlopen. Open
 * stores the handle, entry and path only once both steps have succeeded, and the destructor
 * unloads the library, so the pointer from Entry() must not be called after the PluginModule is
 * gone.
 */
#include "standin/plugin_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace standin {

PluginModule::~PluginModule() {
#if defined(_WIN32)
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_) dlclose(handle_);
#endif
}

bool PluginModule::Open(const std::string& path, std::string* error) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        if (error) *error = "cannot load " + path;
        return false;
    }
    auto entry = reinterpret_cast<PF_EntryPointFunc>(
        reinterpret_cast<void*>(GetProcAddress(module, "EntryPointFunc")));
    if (!entry) {
        // handle_ is not set yet, so the destructor would not release this module.
        FreeLibrary(module);
        if (error) *error = path + " does not export EntryPointFunc";
        return false;
    }
#else
    // RTLD_LOCAL: the module's symbols must not satisfy anyone else's.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* why = dlerror();
        if (error) *error = why ? why : ("cannot load " + path);
        return false;
    }
    auto entry = reinterpret_cast<PF_EntryPointFunc>(dlsym(module, "EntryPointFunc"));
    if (!entry) {
        dlclose(module);
        if (error) *error = path + " does not export EntryPointFunc";
        return false;
    }
#endif
    handle_ = module;
    entry_ = entry;
    path_ = path;
    return true;
}

}  // namespace standin
