/*
 * Defines the layer suite registration hook, whose empty body leaves the host unchanged.
 */
#include "composition.h"

#include "host.h"
#include "modules.h"

namespace standin {

void RegisterLayerSuites(Host&) {}

}  // namespace standin
