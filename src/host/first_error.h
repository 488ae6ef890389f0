// What a run of host calls reports: the first error. The calls that give
// back what was taken still run after a failure, and their own results
// never hide it.
#pragma once

#include "host/host_api.h"

// `result` becomes `err` unless `err` already holds an error.
inline void KeepFirstError(PF_Err& err, PF_Err result) {
    if (err == PF_Err_NONE) err = result;
}
