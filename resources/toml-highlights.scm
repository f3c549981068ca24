; TOML
(comment) @comment
[(bare_key) (quoted_key)] @property
(string) @string
[(integer) (float)] @number
[(boolean) (offset_date_time) (local_date_time) (local_date) (local_time)] @constant.builtin
