// The host's error code for the exception being handled where the entry point
// stops exceptions before they reach the host, which is not C++ and could not
// unwind through its own frames. (The wrap pipeline keeps its own rule: every
// non-integer exception is out of memory there.)
#pragma once

#include <new>

#include "host/host_api.h"

// Handlers raise host error codes as integers, and that code is the result.
// An allocation failure is the host's out-of-memory code; anything else is a
// defect in the plug-in, and the host is told its records may no longer be
// trusted. Call only inside a catch block.
inline PF_Err CaughtErrorCode() {
    try {
        throw;
    } catch (A_long err) {
        return err;
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}
