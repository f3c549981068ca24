; JSON: keys apart from other strings.
(pair key: (string) @string.special.key)
(string) @string
(number) @number
[(true) (false) (null)] @constant.builtin
(comment) @comment
