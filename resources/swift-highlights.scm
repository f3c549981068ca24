; Swift
[(comment) (multiline_comment)] @comment
[(line_string_literal) (multi_line_string_literal) (raw_string_literal)] @string
[(integer_literal) (real_literal) (hex_literal) (oct_literal) (bin_literal)] @number
[(boolean_literal) "nil"] @constant.builtin
["actor" "as" "associatedtype" "async" "await" "break" "case" "class" "continue" "deinit" "do" "enum" "extension"
 "fallthrough" "fileprivate" "final" "for" "func" "guard" "if" "import" "in" "init" "inout" "internal" "is" "lazy"
 "let" "mutating" "nonisolated" "open" "operator" "override" "private" "protocol" "public" "repeat" "required"
 "return" "self" "some" "static" "struct" "subscript" "super" "switch" "try" "typealias" "var" "weak" "while"]
 @keyword
[(else) (throw_keyword) (catch_keyword) (default_keyword) (where_keyword) (throws)] @keyword
(function_declaration name: (simple_identifier) @function)
(protocol_function_declaration name: (simple_identifier) @function)
(call_expression (simple_identifier) @function)
(type_identifier) @type
