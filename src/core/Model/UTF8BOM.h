#pragma once
#include <cstdint>

namespace quarn {

class ContentProvider;

namespace UTF8BOM {
// 3 when the content starts with EF BB BF, else 0. Throws DocumentReadError when the head cannot
// be read. Only the UTF-8 mark is hidden; other marks stay document bytes.
int64_t length(ContentProvider& atHeadOf);
}  // namespace UTF8BOM

}  // namespace quarn
