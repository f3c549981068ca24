; CSS
[(comment) (js_comment)] @comment
[(tag_name) (nesting_selector) (universal_selector)] @tag
[(class_name) (id_name) (keyframes_name) (namespace_name)] @type
[(property_name) (feature_name) (attribute_name)] @property
(function_name) @function
(string_value) @string
[(integer_value) (float_value)] @number
[(color_value) (important)] @constant.builtin
[(at_keyword) "@media" "@import" "@charset" "@namespace" "@supports" "@keyframes" "and" "or" "not" "only"] @keyword
