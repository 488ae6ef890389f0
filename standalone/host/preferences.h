// Application preferences behind the Persistent Data Suite's application blob.
#pragma once

#include "host/pf_suites.h"

namespace standin {

class Host;

class Preferences {
public:
    explicit Preferences(Host& host) : host_(host) {}

private:
    Host& host_;
};

}  // namespace standin
