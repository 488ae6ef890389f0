/*
 * Defines the transfer suite registration hook, whose empty body ignores the host.
 */
#include "host.h"
#include "modules.h"

namespace standin {

void RegisterTransferSuite(Host&) {}

}  // namespace standin
