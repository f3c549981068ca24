/*
 * Edits an XBEL bookmark list as text: a Scanner reads the tags in one pass, and
 * registerDocument() or removeApplication() turns what it finds into replacements at byte offsets,
 * so the bytes outside them stay as they were written. update() reads the file, passes its text to
 * such an edit and writes the joined pieces back atomically. What the scanner rejects is thrown as
 * Refused and comes out as a Refusal, and then nothing is written. Tags, attributes and pieces are
 * views, so the text read must stay alive until the write is done.
 */
#include "App/DesktopBookmarkFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <span>
#include <system_error>

#include "Encoding/UTF8Decoding.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

namespace quarn::DesktopBookmarkFile {

// What update() edits when the file is missing. The root declares the two prefixes that Additions
// writes, bookmark: and mime:, and has an end tag, so a first bookmark needs nothing but an
// insertion before it.
const std::string_view kEmptyList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
    "></xbel>\n";

namespace {

constexpr std::string_view kFreedesktopOwner = "http://freedesktop.org";

// Thrown by the scanner or on a wrong root, and turned into a Refusal by both edits. An empty
// reason leaves update() with the bare "is not a bookmark file".
struct Refused {
  std::string reason;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Attribute {
  std::string_view name;
  // As written, between its quotes.
  std::string_view raw;
  // Kept so that rewritten() can put an untouched value back in the same quotes; a value in single
  // quotes may hold a bare double quote.
  char quote = '"';
};

struct Tag {
  enum class Kind { start, end, empty };
  Kind kind = Kind::start;
  std::string_view name;
  std::vector<Attribute> attributes;
  // The offsets of its '<' and just past its '>'.
  size_t begin = 0;
  size_t end = 0;
  // The elements it is inside of (0 for the root).
  size_t depth = 0;

  const Attribute* attribute(std::string_view wanted) const {
    for (const Attribute& a : attributes)
      if (a.name == wanted) return &a;
    return nullptr;
  }
};

// A reference at the start of `text` ("&amp;", "&#10;"): its length and the character it stands
// for; nothing for one XML does not predefine.
std::optional<std::pair<size_t, char32_t>> reference(std::string_view text) {
  const size_t semicolon = text.find(';');
  // The name between '&' and ';' must have 1 to 11 characters. The lower bound makes name.front()
  // valid below; the upper one leaves room for the highest code point, as in "&#x10FFFF;", where
  // the semicolon is at 9.
  if (semicolon == std::string_view::npos || semicolon < 2 || semicolon > 12) return std::nullopt;
  const std::string_view name = text.substr(1, semicolon - 1);
  const size_t length = semicolon + 1;
  if (name == "lt") return std::pair{length, U'<'};
  if (name == "gt") return std::pair{length, U'>'};
  if (name == "amp") return std::pair{length, U'&'};
  if (name == "apos") return std::pair{length, U'\''};
  if (name == "quot") return std::pair{length, U'"'};
  if (name.front() != '#') return std::nullopt;
  const bool hex = name.size() > 1 && name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  // The digits must be a number as a whole: a leftover character, an overflow of 32 bits, zero, a
  // surrogate or a value past the last code point makes it no reference. "&#10;" gives the name
  // "#10", the value 10 and the length 5.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value == 0 ||
      value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  return std::pair{length, char32_t(value)};
}

// An attribute's value as XML reads it: references replaced, line breaks and tabs as spaces.
std::string decoded(std::string_view raw) {
  std::string value;
  for (size_t at = 0; at < raw.size();) {
    if (raw[at] == '&') {
      // A line break or tab written as a reference is kept as that character, while a bare one
      // becomes a space below.
      if (auto found = reference(raw.substr(at))) {
        appendUTF8(value, found->second);
        at += found->first;
        continue;
      }
    }
    value += isSpace(raw[at]) ? ' ' : raw[at];
    ++at;
  }
  return value;
}

// Line breaks and tabs are written as references because decoded() would read bare ones back as
// spaces. The apostrophe can stay, since the callers put the result in double quotes.
std::string escaped(std::string_view value) {
  std::string text;
  for (char c : value) {
    switch (c) {
      case '&': text += "&amp;"; break;
      case '<': text += "&lt;"; break;
      case '>': text += "&gt;"; break;
      case '"': text += "&quot;"; break;
      case '\n': text += "&#10;"; break;
      case '\r': text += "&#13;"; break;
      case '\t': text += "&#9;"; break;
      default: text += c;
    }
  }
  return text;
}

// A missing attribute and an empty one both give an empty string; where the difference counts, ask
// tag.attribute() instead.
std::string valueOf(const Tag& tag, std::string_view name) {
  const Attribute* found = tag.attribute(name);
  return found ? decoded(found->raw) : std::string();
}

// The tags of a list in order, checking everything else on the way: one pass, no recursion and
// nothing kept but the names of the open elements.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {
    // NUL is valid UTF-8 but not allowed in XML, so it is looked for separately.
    if (text_.find('\0') != std::string_view::npos ||
        !isValidUTF8(std::span(reinterpret_cast<const uint8_t*>(text_.data()), text_.size())))
      throw Refused{"it is not UTF-8 text"};
    // The byte order mark is skipped, not cut off, so the offsets in the tags still count from the
    // start of the list.
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
  }

  // Gives the next tag, checking and passing over the text, comments, CDATA sections and
  // instructions before it. Nothing is returned only at the end of the text, after a root was seen
  // and the open elements were closed, so a caller must read to the end to have the whole list
  // checked.
  std::optional<Tag> next() {
    while (at_ < text_.size()) {
      if (text_[at_] != '<') {
        characters();
        continue;
      }
      const std::string_view rest = text_.substr(at_);
      if (rest.starts_with("<!--")) {
        // The search starts past the opening's own dashes, so an opening directly followed by '>'
        // is not taken as a closed comment.
        at_ = past("-->", at_ + 4);
      } else if (rest.starts_with("<![CDATA[")) {
        if (open_.empty()) malformed();
        at_ = past("]]>", at_ + 9);
      } else if (rest.starts_with("<!DOCTYPE")) {
        throw Refused{"it declares a document type"};
      } else if (rest.starts_with("<!")) {
        throw Refused{"it declares entities"};
      } else if (rest.starts_with("<?")) {
        instruction();
      } else {
        return tag();
      }
    }
    if (!rootSeen_) throw Refused{"it holds no element"};
    if (!open_.empty()) malformed();
    return std::nullopt;
  }

 private:
  [[noreturn]] void malformed() const {
    const size_t line = size_t(std::count(text_.begin(), text_.begin() + std::min(at_, text_.size()), '\n')) + 1;
    throw Refused{"it is not well-formed XML (line " + std::to_string(line) + ")"};
  }

  size_t past(std::string_view close, size_t from) const {
    const size_t found = text_.find(close, from);
    if (found == std::string_view::npos) malformed();
    return found + close.size();
  }

  // Text: only white space outside the root element; references only to what XML predefines.
  void characters() {
    size_t end = text_.find('<', at_);
    if (end == std::string_view::npos) end = text_.size();
    const std::string_view text = text_.substr(at_, end - at_);
    if (open_.empty() && !std::all_of(text.begin(), text.end(), isSpace)) malformed();
    checkReferences(text);
    at_ = end;
  }

  void checkReferences(std::string_view text) const {
    for (size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', amp + 1)) {
      if (!reference(text.substr(amp))) {
        const size_t semicolon = text.find(';', amp);
        // An '&' with no semicolon after it is quoted alone; "&nbsp;" is quoted in full with its
        // length of 6, and longer ones are cut at 40 bytes.
        const size_t length = semicolon == std::string_view::npos ? 1 : semicolon - amp + 1;
        throw Refused{"it refers to an entity XML does not define (" + std::string(text.substr(amp, std::min<size_t>(length, 40))) + ")"};
      }
    }
  }

  // A processing instruction; the XML declaration, when it names an encoding, must name UTF-8.
  void instruction() {
    const size_t end = past("?>", at_ + 2);
    const std::string_view body = text_.substr(at_ + 2, end - 2 - (at_ + 2));
    // The test of the fourth character keeps other targets that begin with xml, such as
    // xml-stylesheet, from being read as the declaration.
    if (body.starts_with("xml") && (body.size() == 3 || isSpace(body[3]))) {
      if (const size_t key = body.find("encoding"); key != std::string_view::npos) {
        const size_t quote = body.find_first_of("\"'", key);
        const size_t close = quote == std::string_view::npos ? quote : body.find(body[quote], quote + 1);
        if (close == std::string_view::npos) malformed();
        std::string name(body.substr(quote + 1, close - quote - 1));
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::tolower(c)); });
        if (name != "utf-8" && name != "utf8") throw Refused{"it is not UTF-8 text"};
      }
    }
    at_ = end;
  }

  std::string_view name() {
    const size_t begin = at_;
    while (at_ < text_.size() && !isSpace(text_[at_]) && std::string_view("/>=<\"'&").find(text_[at_]) == std::string_view::npos)
      ++at_;
    // An empty name means that a delimiter, white space or the end of the text stands where a name
    // is needed.
    if (at_ == begin) malformed();
    return text_.substr(begin, at_ - begin);
  }

  void skipSpace() {
    while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
  }

  Tag tag() {
    Tag tag;
    tag.begin = at_;
    if (text_.compare(at_, 2, "</") == 0) {
      at_ += 2;
      tag.kind = Tag::Kind::end;
      tag.name = name();
      skipSpace();
      // Only the innermost open element may be closed; closing a parent while its child is still
      // open is refused here.
      if (at_ >= text_.size() || text_[at_] != '>' || open_.empty() || open_.back() != tag.name) malformed();
      tag.end = ++at_;
      open_.pop_back();
      // Measured after the pop, so an end tag has the same depth as its start tag; both edits rely
      // on that to pair them.
      tag.depth = open_.size();
      return tag;
    }
    ++at_;
    tag.name = name();
    for (;;) {
      // Comparing the position before and after the white space shows whether there was any:
      // without it, as in a="1"b="2", the second attribute is refused.
      const size_t before = at_;
      skipSpace();
      if (at_ >= text_.size()) malformed();
      if (text_[at_] == '>' || text_.compare(at_, 2, "/>") == 0) break;
      if (at_ == before) malformed();
      Attribute attribute;
      attribute.name = name();
      skipSpace();
      if (at_ >= text_.size() || text_[at_] != '=') malformed();
      ++at_;
      skipSpace();
      if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) malformed();
      attribute.quote = text_[at_];
      const size_t close = text_.find(attribute.quote, at_ + 1);
      if (close == std::string_view::npos) malformed();
      attribute.raw = text_.substr(at_ + 1, close - at_ - 1);
      if (attribute.raw.find('<') != std::string_view::npos) malformed();
      checkReferences(attribute.raw);
      at_ = close + 1;
      tag.attributes.push_back(attribute);
    }
    tag.kind = text_[at_] == '>' ? Tag::Kind::start : Tag::Kind::empty;
    at_ += tag.kind == Tag::Kind::start ? 1 : 2;
    tag.end = at_;
    // An element that starts after the root has closed would be a second root.
    if (open_.empty() && rootSeen_) malformed();
    rootSeen_ = true;
    tag.depth = open_.size();
    // The element itself counts, empty or not, so open_ holds at most kMaxNestingDepth names.
    if (open_.size() + 1 > size_t(kMaxNestingDepth))
      throw Refused{"it nests elements deeper than " + std::to_string(kMaxNestingDepth) + " levels"};
    // An empty tag has no end tag to come, so it is not entered as open.
    if (tag.kind == Tag::Kind::start) open_.push_back(tag.name);
    return tag;
  }

  std::string_view text_;
  size_t at_ = 0;
  std::vector<std::string_view> open_;
  bool rootSeen_ = false;
};

std::string indent(size_t level) { return std::string(2 * level, ' '); }

// The tag again with some attributes set (their order kept, new ones last).
std::string rewritten(const Tag& tag, const std::vector<std::pair<std::string_view, std::string>>& values = {}) {
  std::string text = "<" + std::string(tag.name);
  for (const Attribute& a : tag.attributes) {
    text += " " + std::string(a.name) + "=";
    auto set = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == a.name; });
    // A value that stays is copied raw in its own quotes; escaping it again would turn "&amp;"
    // into "&amp;amp;". A value that is set is plain text and gets escaped.
    text += set == values.end() ? std::string(1, a.quote) + std::string(a.raw) + a.quote : "\"" + escaped(set->second) + "\"";
  }
  for (const auto& [name, value] : values)
    if (!tag.attribute(name)) text += " " + std::string(name) + "=\"" + escaped(value) + "\"";
  return text + (tag.kind == Tag::Kind::empty ? "/>" : ">");
}

// What a registration adds: elements whose first line is not indented and whose other lines are
// laid out for an element at `level`.
class Additions {
 public:
  // The registration is held by reference, so it must outlive this object.
  explicit Additions(const Registration& registration) : r_(registration) {}

  // The elements nest as bookmark, info, metadata, and in that the MIME type next to applications.
  // Each builder also makes what belongs below it, so an edit calls the one for the outermost
  // element that is missing.
  std::string application() const {
    return "<bookmark:application name=\"" + escaped(r_.application) + "\" exec=\"" + escaped(r_.exec) +
           "\" modified=\"" + escaped(r_.stamp) + "\" count=\"1\"/>";
  }
  std::string applications(size_t level) const { return element(level, "<bookmark:applications>", {application()}); }
  std::string mime() const { return "<mime:mime-type type=\"" + escaped(mimeType()) + "\"/>"; }
  std::string metadata(size_t level) const {
    return element(level, "<metadata owner=\"" + std::string(kFreedesktopOwner) + "\">", {mime(), applications(level + 1)});
  }
  std::string info(size_t level) const { return element(level, "<info>", {metadata(level + 1)}); }
  std::string bookmark(size_t level) const {
    return element(level,
                   "<bookmark href=\"" + escaped(r_.href) + "\" added=\"" + escaped(r_.stamp) + "\" modified=\"" +
                       escaped(r_.stamp) + "\" visited=\"" + escaped(r_.stamp) + "\">",
                   {info(level + 1)});
  }
  std::string mimeType() const {
    // Worked out on first use and kept, so the registration's callback runs at most once, and not
    // at all when no MIME type has to be written.
    if (!mimeType_) mimeType_ = r_.mimeType ? r_.mimeType() : "application/octet-stream";
    return *mimeType_;
  }

  // The children, each on a line of its own, for an element at `level`.
  static std::string children(size_t level, const std::vector<std::string>& children) {
    std::string text;
    for (const std::string& child : children) text += "\n" + indent(level + 1) + child;
    return text;
  }

 private:
  static std::string element(size_t level, const std::string& startTag, const std::vector<std::string>& content) {
    // The end tag's name lies between '<' and the first space or '>': for the metadata tag close
    // is 9, and the 8 characters from offset 1 are "metadata".
    const size_t close = startTag.find_first_of(" >");
    return startTag + children(level, content) + "\n" + indent(level) + "</" + startTag.substr(1, close - 1) + ">";
  }

  const Registration& r_;
  mutable std::optional<std::string> mimeType_;
};

// Children put before an element's end tag. An end tag on a line of its own keeps its line and its
// indentation, and the children go on lines of their own just above it, indented one step more.
Replacement before(std::string_view list, const Tag& end, const std::vector<std::string>& children) {
  // Walks back over the end tag's indentation. If that is two spaces, they already stand in the
  // list before the insertion, so a child adds two more, and the line break and lead after it put
  // the end tag back at its two spaces.
  size_t space = end.begin;
  while (space > 0 && isSpace(list[space - 1]) && list[space - 1] != '\n') --space;
  if (space > 0 && list[space - 1] == '\n') {
    const std::string_view lead = list.substr(space, end.begin - space);
    std::string text;
    for (const std::string& child : children) text += "  " + child + "\n" + std::string(lead);
    return {end.begin, end.begin, text};
  }
  // The end tag shares its line with something else, so it is moved to a line of its own, indented
  // by its depth.
  return {end.begin, end.begin, Additions::children(end.depth, children) + "\n" + indent(end.depth)};
}

// An element written as one empty tag, opened to hold children.
Replacement opened(const Tag& tag, std::string startTag, const std::vector<std::string>& children) {
  // The "/>" has to become ">" before content and an end tag can follow. The replacement covers
  // the whole old tag.
  if (startTag.ends_with("/>")) startTag.replace(startTag.size() - 2, 2, ">");
  return {tag.begin, tag.end,
          startTag + Additions::children(tag.depth, children) + "\n" + indent(tag.depth) + "</" + std::string(tag.name) +
              ">"};
}

// Where the white space before the tag begins, so that a removed element takes its line along.
size_t leadingSpace(std::string_view list, size_t begin) {
  while (begin > 0 && isSpace(list[begin - 1])) --begin;
  return begin;
}

// The count of an application's entry once more; one that does not read as a number counts 0.
std::string countedOnce(std::string_view count) {
  // "3" gives "4"; an empty, negative or partly numeric text gives "1". INT32_MAX also starts over
  // at 1, so the result stays within a signed 32-bit number.
  int64_t value = 0;
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), value);
  if (error != std::errc() || end != count.data() + count.size() || value < 0 || value >= INT32_MAX) value = 0;
  return std::to_string(value + 1);
}

}  // namespace

// Needs the replacements in ascending order and without overlap, which both edits ensure by adding
// them as the scan moves forward. An insertion has begin equal to end and drops nothing. For the
// list "abcdef" with 2 to 4 replaced by "X" the pieces are "ab", "X" and "ef", views that need
// both the list and this Rewrite alive.
std::vector<std::string_view> Rewrite::pieces(std::string_view list) const {
  std::vector<std::string_view> pieces;
  size_t at = 0;
  for (const Replacement& r : replacements) {
    if (r.begin > at) pieces.push_back(list.substr(at, r.begin - at));
    if (!r.text.empty()) pieces.push_back(r.text);
    at = r.end;
  }
  if (at < list.size()) pieces.push_back(list.substr(at));
  return pieces;
}

// Follows one path down the tree and takes the first fitting element at each depth. An element
// still missing when its parent's end tag comes is inserted there with what belongs below it. The
// scan goes on to the end even after the entry is dealt with, because an error further down must
// refuse the whole list and discard the replacements.
Outcome registerDocument(std::string_view list, const Registration& registration) {
  const Additions add(registration);
  Rewrite rewrite;
  auto& out = rewrite.replacements;
  // The first bookmark of the document, and in it the first of each element on the way to the
  // application's entry; what is missing is made where its parent ends.
  bool matched = false, inMatch = false, info = false, inInfo = false, metadata = false, inMetadata = false;
  // The plain flags stay set once an element is found, so later ones like it are left alone; the
  // in flags hold only between its start and end tags. The MIME type has no in flag because
  // nothing is added inside it.
  bool mime = false, applications = false, inApplications = false, application = false;
  try {
    Scanner scanner(list);
    std::optional<Tag> root;
    while (std::optional<Tag> tag = scanner.next()) {
      const bool starts = tag->kind != Tag::Kind::end;
      const bool empty = tag->kind == Tag::Kind::empty;
      if (!root) {
        root = tag;
        if (tag->name != "xbel") throw Refused{};
        // An empty root has no end tag at which the bookmark could be added, so it is opened here;
        // otherwise the end tag at depth 0 does it.
        if (empty) out.push_back(opened(*tag, rewritten(*tag), {add.bookmark(1)}));
        continue;
      }
      const size_t depth = tag->depth;
      if (!starts) {
        if (depth == 0 && !matched) out.push_back(before(list, *tag, {add.bookmark(1)}));
        if (depth == 1 && inMatch && !info) out.push_back(before(list, *tag, {add.info(2)}));
        if (depth == 2 && inInfo && !metadata) out.push_back(before(list, *tag, {add.metadata(3)}));
        // Both may be missing at the same place, so they go into one replacement, the MIME type
        // first.
        if (depth == 3 && inMetadata && (!mime || !applications)) {
          std::vector<std::string> missing;
          if (!mime) missing.push_back(add.mime());
          if (!applications) missing.push_back(add.applications(4));
          out.push_back(before(list, *tag, missing));
        }
        if (depth == 4 && inApplications && !application) out.push_back(before(list, *tag, {add.application()}));
        // Cleared after the checks above, which still need to know that the element closing now is
        // the one on the path.
        if (depth == 1) inMatch = false;
        if (depth == 2) inInfo = false;
        if (depth == 3) inMetadata = false;
        if (depth == 4) inApplications = false;
        continue;
      }
      // The href is compared after decoding, so "a&amp;b" in the list matches a registration for
      // "a&b".
      if (depth == 1 && !matched && tag->name == "bookmark" && valueOf(*tag, "href") == registration.href) {
        matched = true;
        const std::string start = rewritten(*tag, {{"modified", registration.stamp}, {"visited", registration.stamp}});
        if (empty) {
          out.push_back(opened(*tag, start, {add.info(2)}));
        } else {
          // Only the start tag is replaced, for its two stamps; the children stay as they are.
          out.push_back({tag->begin, tag->end, start});
          inMatch = true;
        }
      } else if (depth == 2 && inMatch && !info && tag->name == "info") {
        info = true;
        // No end tag will come for an empty element, so what belongs inside is made now and inInfo
        // stays false.
        if (empty) {
          out.push_back(opened(*tag, rewritten(*tag), {add.metadata(3)}));
        } else {
          inInfo = true;
        }
      } else if (depth == 3 && inInfo && !metadata && tag->name == "metadata" &&
                 valueOf(*tag, "owner") == kFreedesktopOwner) {
        metadata = true;
        if (empty) {
          out.push_back(opened(*tag, rewritten(*tag), {add.mime(), add.applications(4)}));
        } else {
          inMetadata = true;
        }
      } else if (depth == 4 && inMetadata && !mime && tag->name == "mime:mime-type") {
        mime = true;
        // A type that is already there is kept, even if the registration would give another.
        if (!tag->attribute("type")) out.push_back({tag->begin, tag->end, rewritten(*tag, {{"type", add.mimeType()}})});
      } else if (depth == 4 && inMetadata && !applications && tag->name == "bookmark:applications") {
        applications = true;
        if (empty) {
          out.push_back(opened(*tag, rewritten(*tag), {add.application()}));
        } else {
          inApplications = true;
        }
      } else if (depth == 5 && inApplications && !application && tag->name == "bookmark:application" &&
                 valueOf(*tag, "name") == registration.application) {
        // An entry that had count "3" leaves with "4"; its name and attributes not set here are
        // copied unchanged.
        application = true;
        out.push_back({tag->begin, tag->end,
                       rewritten(*tag, {{"exec", registration.exec},
                                        {"modified", registration.stamp},
                                        {"count", countedOnce(valueOf(*tag, "count"))}})});
      }
    }
  } catch (const Refused& refused) {
    return Refusal{refused.reason};
  }
  return rewrite;
}

// Gathers the application's entries bookmark by bookmark and decides at the bookmark's end tag,
// when it is known whether another program is registered there too: if so only the entries go,
// otherwise the whole bookmark does.
Outcome removeApplication(std::string_view list, std::string_view application) {
  Rewrite rewrite;
  // The bookmark being read: where it starts, what of the application's it holds, and whether any
  // other program registers it.
  size_t bookmarkBegin = 0;
  // Held back until the bookmark ends, because removing the whole bookmark must take the place of
  // these and not overlap them.
  std::vector<Replacement> removals;
  bool inBookmark = false, sawInfo = false, inInfo = false, inMetadata = false, sawApplications = false;
  bool inApplications = false, othersRemain = false;
  // Set while an entry with content waits for its end tag; it holds where the removal starts,
  // white space included.
  std::optional<size_t> removing;
  try {
    Scanner scanner(list);
    bool root = false;
    while (std::optional<Tag> tag = scanner.next()) {
      if (!root) {
        root = true;
        if (tag->name != "xbel") throw Refused{};
        continue;
      }
      const size_t depth = tag->depth;
      if (tag->kind == Tag::Kind::end) {
        // Elements inside the entry are deeper than 5, so the next end tag at depth 5 is the
        // entry's own.
        if (depth == 5 && removing) {
          removals.push_back({*removing, tag->end, {}});
          removing.reset();
        }
        if (depth == 4) inApplications = false;
        if (depth == 3) inMetadata = false;
        if (depth == 2) inInfo = false;
        if (depth == 1 && inBookmark) {
          inBookmark = false;
          // removals must hold something: a bookmark in which the application has no entry stays,
          // even if no other program is registered in it.
          if (!removals.empty() && !othersRemain) {
            // Quarn's alone: the bookmark goes with its entry.
            rewrite.replacements.push_back({leadingSpace(list, bookmarkBegin), tag->end, {}});
          } else {
            std::move(removals.begin(), removals.end(), std::back_inserter(rewrite.replacements));
          }
          removals.clear();
        }
        continue;
      }
      const bool empty = tag->kind == Tag::Kind::empty;
      if (depth == 1 && tag->name == "bookmark" && !empty) {
        inBookmark = true;
        bookmarkBegin = tag->begin;
        // Reset for each bookmark, or another program found in an earlier one would keep this one
        // too.
        sawInfo = othersRemain = false;
      } else if (depth == 2 && inBookmark && !sawInfo && tag->name == "info") {
        sawInfo = true;
        inInfo = !empty;
      } else if (depth == 3 && inInfo && tag->name == "metadata") {
        inMetadata = !empty;
        // Each metadata in the bookmark's first info is searched, whoever owns it, so another
        // program's entry in any of them keeps the bookmark.
        sawApplications = false;
      } else if (depth == 4 && inMetadata && !sawApplications && tag->name == "bookmark:applications") {
        sawApplications = true;
        inApplications = !empty;
      } else if (depth == 5 && inApplications && tag->name == "bookmark:application") {
        if (valueOf(*tag, "name") != application) {
          othersRemain = true;
        } else if (empty) {
          removals.push_back({leadingSpace(list, tag->begin), tag->end, {}});
        } else {
          removing = leadingSpace(list, tag->begin);
        }
      }
    }
  } catch (const Refused& refused) {
    return Refusal{refused.reason};
  }
  return rewrite;
}

// Returns the message of a failure, and nothing both after a write and when there was nothing to
// do.
std::optional<std::string> update(const std::filesystem::path& file, bool missingAsEmpty,
                                  const std::function<Outcome(std::string_view)>& edit) {
  int error = 0;
  std::optional<std::string> read = readRegularFile(file, kMaxListBytes, &error);
  if (!read && error == EFBIG)
    return file.string() + " is not a bookmark file: it is larger than " + std::to_string(kMaxListBytes >> 20) + " MiB";
  if (!read && error != ENOENT)
    return "cannot read " + file.string() + ": " + std::error_code(error, std::generic_category()).message();
  // A missing file is no error: missingAsEmpty decides between stopping here and starting from
  // kEmptyList.
  if (!read && !missingAsEmpty) return std::nullopt;
  const std::string_view list = read ? std::string_view(*read) : kEmptyList;
  const Outcome outcome = edit(list);
  if (const Refusal* refusal = std::get_if<Refusal>(&outcome))
    return file.string() + " is not a bookmark file" + (refusal->reason.empty() ? "" : ": " + refusal->reason);
  const Rewrite& rewrite = std::get<Rewrite>(outcome);
  // An unchanged list is not written again, while a missing one is created even if the edit
  // changed nothing.
  if (read && !rewrite.changed()) return std::nullopt;
  std::error_code ignored;
  // An error here is dropped because the write below reports the problem if the folder is still
  // not there.
  std::filesystem::create_directories(file.parent_path(), ignored);
  // The pieces point into read and rewrite, so neither may change before the write.
  const std::vector<std::string_view> pieces = rewrite.pieces(list);
  if (auto problem = writeFileAtomically(file, pieces)) return file.string() + ": " + *problem;
  return std::nullopt;
}

}  // namespace quarn::DesktopBookmarkFile
