// Loads a plug-in module the way a host does: open the library by path and
// resolve its entry point.
#pragma once

#include <string>

#include "host/pf_types.h"

namespace standin {

class PluginModule {
public:
    PluginModule() = default;
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // False with a message in `error` when the module cannot be opened or
    // does not export EntryPointFunc.
    bool Open(const std::string& path, std::string* error);
    PF_EntryPointFunc Entry() const { return entry_; }
    const std::string& Path() const { return path_; }
    // The system's handle of the loaded module (dlopen's, LoadLibrary's).
    void* Handle() const { return handle_; }

private:
    void* handle_ = nullptr;
    PF_EntryPointFunc entry_ = nullptr;
    std::string path_;
};

}  // namespace standin
