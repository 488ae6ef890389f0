/*
 * Binds the world store to its host; the registration hook is empty.
 */
#include "worlds.h"

#include "modules.h"

namespace standin {

WorldStore::WorldStore(Host& host) : host_(host) {}
WorldStore::~WorldStore() = default;

void RegisterWorldSuites(Host&) {}

}  // namespace standin
