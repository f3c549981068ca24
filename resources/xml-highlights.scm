; XML
(Comment) @comment
(STag (Name) @tag)
(ETag (Name) @tag)
(EmptyElemTag (Name) @tag)
(Attribute (Name) @property)
[(AttValue) (PubidLiteral) (SystemLiteral) (CData)] @string
[(CharRef) (EntityRef) (PEReference)] @constant.builtin
["xml" "version" "encoding" "standalone" "DOCTYPE" "ELEMENT" "ATTLIST" "ENTITY" "NOTATION" "PUBLIC" "SYSTEM"] @keyword
(PITarget) @keyword
