// Objects and classes: the class name every value reports, making objects
// from structs (with parent objects embedded as leading fields), the class
// tests, the method listing and the class-precedence declarations.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Class name of the top value: "double", "int16", "cell", a library type's
// entry name, an object's class... False when none is known (a numeric
// array with an unknown class code). The text is not NUL-terminated.
bool GetValueClassName(EngineContext* ctx, const char** out_text, int32_t* out_length);

// class(x) gives the class name; class(s, name, p1, ..., pk) makes the
// struct s an object of class name whose first fields are the parents.
[[nodiscard]] int BuiltinClass(EngineContext* ctx, int nargin);

// isobject(x): true for a container whose kind is a class id.
[[nodiscard]] int BuiltinIsObject(EngineContext* ctx);

// isa(x, name): x's class or a parent class is name, or x belongs to the
// family "numeric", "integer", "float" or "cell".
[[nodiscard]] int BuiltinIsA(EngineContext* ctx);

// methods(classname): the names of the class's methods, printed on channel
// 1 or, with one output, as a list of char rows.
[[nodiscard]] int BuiltinMethods(EngineContext* ctx, int nargout);

// superiorto(c1, ...) (superior set) and inferiorto(c1, ...): records the
// running method's class as superior or inferior to the named classes.
[[nodiscard]] int BuiltinSuperiorTo(EngineContext* ctx, bool superior, int nargin);

}  // namespace kvx
