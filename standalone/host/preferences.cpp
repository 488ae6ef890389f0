/*
 * Defines the preference suite registration hook, whose empty body ignores the host.
 */
#include "preferences.h"

#include "host.h"
#include "modules.h"

namespace standin {

void RegisterPreferenceSuite(Host&) {}

}  // namespace standin
