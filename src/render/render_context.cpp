#include "render/render_context.h"

#include <cstddef>

// The buffers must go in the order bgFloat, fgFloat, matteWork, bgWork. C++
// destroys members in reverse order of declaration, and the fields are
// declared bgWork, matteWork, ..., fgFloat, ..., bgFloat, so the compiler's own
// member destruction is that order. The declaration order is part of the
// record's layout and must not change; these checks keep both facts tied.
static_assert(offsetof(myParams, bgWork) < offsetof(myParams, matteWork),
              "matteWork must be destroyed before bgWork");
static_assert(offsetof(myParams, matteWork) < offsetof(myParams, fgFloat),
              "fgFloat must be destroyed before matteWork");
static_assert(offsetof(myParams, fgFloat) < offsetof(myParams, bgFloat),
              "bgFloat must be destroyed before fgFloat");

myParams::~myParams() = default;
