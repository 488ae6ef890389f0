// The composition: its layers, which one carries the effect, and the
// smart-render protocol the host runs for a frame.
#pragma once

#include "host/pf_suites.h"

namespace standin {

class Host;

class Composition {
public:
    explicit Composition(Host& host) : host_(host) {}

private:
    Host& host_;
};

}  // namespace standin
