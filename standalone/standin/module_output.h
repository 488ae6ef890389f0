// A loaded module's standard output, kept out of the process's. A
// compositing host shows a plug-in's console lines in a log of its own, never
// in what it renders; a host process whose standard output carries data
// (melt and GStreamer pipelines write frames there) needs the same of every
// plug-in it loads.
#pragma once

#include <functional>
#include <string>

namespace standin {

// From now on, what the module behind `handle` (a dlopen handle) writes to
// `stdout` goes to `on_line`, a line at a time without its line end, and
// nothing of it to the process's standard output. The module's reference to
// `stdout` is pointed at a stream of the host's; every module routed shares
// that stream and the latest `on_line`. False, with the reason in `error`,
// where the module's references cannot be found (not an ELF module of a
// known machine) or changed.
bool RouteModuleStdout(void* handle, std::function<void(const std::string&)> on_line,
                       std::string* error);

}  // namespace standin
