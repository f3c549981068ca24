; C++
(comment) @comment
[(string_literal) (raw_string_literal) (char_literal) (system_lib_string)] @string
(number_literal) @number
[(true) (false) (null)] @constant.builtin
["break" "case" "catch" "class" "co_await" "co_return" "co_yield" "concept" "const" "constexpr" "consteval"
 "constinit" "continue" "default" "delete" "do" "else" "enum" "explicit" "extern" "final" "for" "friend" "goto"
 "if" "inline" "mutable" "namespace" "new" "noexcept" "operator" "override" "private" "protected" "public"
 "requires" "return" "sizeof" "static" "static_assert" "struct" "switch" "template" "throw" "try" "typedef"
 "typename" "union" "using" "virtual" "volatile" "while"
 "#define" "#include" "#if" "#ifdef" "#ifndef" "#elif" "#else" "#endif"] @keyword
(this) @keyword
(function_declarator declarator: (identifier) @function)
(function_declarator declarator: (field_identifier) @function)
(function_declarator declarator: (qualified_identifier name: (identifier) @function))
(call_expression function: (identifier) @function)
(call_expression function: (field_expression field: (field_identifier) @function))
(call_expression function: (qualified_identifier name: (identifier) @function))
[(primitive_type) (sized_type_specifier) (type_identifier) (auto)] @type
