; HTML: the contents of style and script elements are highlighted by their own grammars.
(comment) @comment
(doctype) @keyword
[(tag_name) (erroneous_end_tag_name)] @tag
(attribute_name) @property
[(quoted_attribute_value) (attribute_value)] @string
(entity) @constant.builtin
