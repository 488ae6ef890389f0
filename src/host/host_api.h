// The host's effect API for every source of the plug-in: records, commands,
// error codes, suites. By default these are the project's own declarations
// (host/pf_suites.h and host/pf_types.h), laid out as the host lays them out
// and held to the host's tables at compile time (tests/host_api/); a module
// built with them loads in After Effects, and in the stand-in host, which
// serves the same layouts.
//
// A builder who has the host's SDK can build the module against it instead:
// they set VELMORA_HOST_API_HEADER to a header of theirs that includes their
// copy of the SDK's effect API headers, and the same sources compile against
// it. So the sources use only names the host API defines; what the plug-in
// adds of its own lives in its own files.
#pragma once

#if defined(VELMORA_HOST_API_HEADER)
// Our declarations refuse to be included while the builder's header is in
// use, except from that header (the build that tests this switch passes one
// that includes them).
#define VELMORA_INCLUDING_HOST_API_HEADER 1
#include VELMORA_HOST_API_HEADER
#undef VELMORA_INCLUDING_HOST_API_HEADER
#else
#include "host/pf_suites.h"
#endif
