; Bash
(comment) @comment
[(string) (raw_string) (ansi_c_string) (translated_string) (heredoc_body)] @string
(number) @number
["case" "declare" "do" "done" "elif" "else" "esac" "export" "fi" "for" "function" "if" "in" "local" "readonly"
 "select" "then" "typeset" "unset" "unsetenv" "until" "while"] @keyword
(function_definition name: (word) @function)
(command_name) @function
