; Python
(comment) @comment
(string) @string
[(integer) (float)] @number
[(true) (false) (none)] @constant.builtin
["and" "as" "assert" "async" "await" "break" "case" "class" "continue" "def" "del" "elif" "else" "except" "exec"
 "finally" "for" "from" "global" "if" "import" "in" "is" "lambda" "match" "nonlocal" "not" "or" "pass" "print"
 "raise" "return" "try" "while" "with" "yield"] @keyword
(function_definition name: (identifier) @function)
(decorator (identifier) @function)
(call function: (identifier) @function)
(call function: (attribute attribute: (identifier) @function))
(class_definition name: (identifier) @type)
(type (identifier) @type)
