; YAML
(comment) @comment
(block_mapping_pair key: (flow_node) @string.special.key)
(flow_pair key: (flow_node) @string.special.key)
[(double_quote_scalar) (single_quote_scalar) (block_scalar) (string_scalar)] @string
[(integer_scalar) (float_scalar)] @number
[(boolean_scalar) (null_scalar) (timestamp_scalar)] @constant.builtin
[(anchor) (alias) (tag)] @type
[(yaml_directive) (tag_directive) (reserved_directive)] @keyword
