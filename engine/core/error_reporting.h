// Raising errors: a code becomes the context's current error. The operation
// itself lives with the error records and messages.
#pragma once

#include "engine/core/errors.h"
