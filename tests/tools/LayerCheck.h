#pragma once
// Holds the folder order of a src/ tree against its Layers.txt (see src/Layers.txt).
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace quarn::layers {

// Names each finding on `out` as "file:line: what" and ends with a summary line; a table that
// cannot be read goes to `err`. 0 when the order holds, 1 on any finding, 2 on an unreadable table.
int check(const std::filesystem::path& src, std::ostream& out, std::ostream& err);

// The words of a line of a table, split at white space.
std::vector<std::string> words(const std::string& text);

// Reads a table: `line` gets each line's number and its text before any "#", and answers whether
// the line was understood. False when the file cannot be read (said on `err`) or a line was not.
bool readTableLines(const std::filesystem::path& file, std::ostream& err,
                    const std::function<bool(int number, const std::string& text)>& line);

// Holds the window's areas apart (src/ui/App/WindowAreas.txt): no Window<Area> file includes another
// area's header, the window's own headers or the document controller's. The same statuses.
int checkAreas(const std::filesystem::path& src, std::ostream& out, std::ostream& err);

// Names each callback member of src/ that no product code sets and src/UnsetHooks.txt does not
// list, and each line of that list that no longer names an unset member. The same statuses.
int checkHooks(const std::filesystem::path& src, std::ostream& out, std::ostream& err);

}  // namespace quarn::layers
