#pragma once
// The editing side of the document model as the editing machinery uses it.
#include <cstdint>

#include "Model/ByteContent.h"
#include "Model/ByteRange.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

class EditableTextBuffer : public DocumentByteReader {
 public:
  // Mutations are ignored silently while this is false; callers test it first.
  virtual bool isEditable() = 0;
  virtual Bytes bytes(ByteRange in) = 0;
  virtual void insertBytes(const Bytes& bytes, int64_t at) = 0;
  virtual void remove(ByteRange range) = 0;
  virtual void endCoalescing() = 0;

  // The range's bytes by provenance: the pieces that hold them, without reading them.
  virtual ByteContent content(ByteRange in) = 0;
  // Whether insertContent can put the content back: copies always, pieces only while the document
  // still has the baseline they were taken from.
  virtual bool canInsert(const ByteContent& content) const = 0;
  // Inserts the content (its pieces, or its bytes when copied); false, changing nothing, when the
  // content cannot be inserted or the document is not editable.
  virtual bool insertContent(const ByteContent& content, int64_t at) = 0;
};

}  // namespace quarn
