// C: functions, structs, unions, enums, typedefs and includes.
#include "parser/c_lang.h"

namespace parser::c_lang {

void extract(const TSTree*, std::string_view, std::vector<SymbolEntry>&) {}

}  // namespace parser::c_lang
