// Our declarations of the host API held to the host's tables: compiling this
// file checks every row of tests/host_api/*.tsv (sizes, alignments, offsets
// and types of the records, suite names, versions, table sizes, slots and
// signatures, constant values, names the host does not have). There is
// nothing to run; a row our declarations leave stops the build with the
// record and member it names.
#include "host/host_api.h"

#include "host_api_checks.h"
