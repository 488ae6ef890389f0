/*
 * Defines the UI suite registration hook, whose empty body ignores the host.
 */
#include "host.h"
#include "modules.h"

namespace standin {

void RegisterUISuites(Host&) {}

}  // namespace standin
