/*
 * Pairs control-system function names with the built-ins that run them. The main-table builders
 * match these rows by name and take just the function from them, so argument counts stay with the
 * main table and the order here carries no meaning.
 */
#include "app/builtins/control_builtin_rows.h"

#include <iterator>

#include "numeric/control/conversion_builtins.h"
#include "numeric/control/discretisation_builtins.h"
#include "numeric/control/margin_builtins.h"
#include "numeric/control/responses/response_options.h"

namespace kvx {

namespace {

const MainTableRow kControlRows[] = {
    {"c2dm", &BuiltinC2dm},
    {"d2cm", &BuiltinD2cm},
    {"ss2tf", &BuiltinSs2tf},
    {"tf2ss", &BuiltinTf2ss},
    {"zp2ss", &BuiltinZp2ss},
    {"margin", &BuiltinMargin},
    {"dmargin", &BuiltinDmargin},
    {"responseset", &BuiltinResponseset},
};

}  // namespace

const MainTableRow* ControlBuiltinRows(size_t* count) {
  *count = std::size(kControlRows);
  return kControlRows;
}

}  // namespace kvx
