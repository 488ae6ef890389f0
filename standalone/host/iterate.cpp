/*
 * Binds the iterate engine to its host; the registration hook's body is empty.
 */
#include "iterate.h"

#include "host.h"
#include "modules.h"

namespace standin {

IterateEngine::IterateEngine(Host& host) : host_(host) {}
IterateEngine::~IterateEngine() = default;

void RegisterIterateSuites(Host&) {}

}  // namespace standin
