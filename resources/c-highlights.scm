; C
(comment) @comment
[(string_literal) (char_literal) (system_lib_string)] @string
(number_literal) @number
[(true) (false) (null)] @constant.builtin
["break" "case" "const" "continue" "default" "do" "else" "enum" "extern" "for" "goto" "if" "inline" "register"
 "restrict" "return" "sizeof" "static" "struct" "switch" "typedef" "union" "volatile" "while"
 "#define" "#include" "#if" "#ifdef" "#ifndef" "#elif" "#else" "#endif"] @keyword
(function_declarator declarator: (identifier) @function)
(call_expression function: (identifier) @function)
(call_expression function: (field_expression field: (field_identifier) @function))
[(primitive_type) (sized_type_specifier) (type_identifier)] @type
