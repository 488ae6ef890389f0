// The builder's header of a build for After Effects (VELMORA_HOST_API_HEADER),
// written the way a builder writes theirs but including this project's own
// declarations where theirs includes the host's SDK. The tests build the
// module through it and check it against the normal one (same exports, same
// resource description, same frames), and run the probe that build makes
// through the comparison with the host's tables.
#include "host/pf_suites.h"
