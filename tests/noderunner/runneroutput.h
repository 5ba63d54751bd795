#pragma once
// What the node runner tells the program that started it: one line per
// event on standard output, its fields separated by TAB. Backslash, TAB, CR
// and LF inside a field are written as \\, \t, \r and \n, so that every field
// stays on its line. The runner reads its commands in the same form, and the
// programs that drive it write and read the lines with joinFields and
// splitFields.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velloq::noderunner {

// Writes the line and flushes it at once, so that the reader sees every
// event when it happens.
void emitLine(std::initializer_list<std::string_view> fields);
void emitLine(std::span<const std::string_view> fields);
// From now on the runner dies as in a crash (SIGKILL: nothing cleaned up,
// nothing more written) right after it writes the first line that holds
// text (its fields joined by TAB, with its line end): a test puts a kill at
// an exact point of the node's work by the event the runner prints there.
void dieAfterLineHolding(std::string text);

inline std::string escapeField(std::string_view field)
{
    std::string escaped;
    escaped.reserve(field.size());
    for (char c : field) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        case '\n': escaped += "\\n"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

inline std::string unescapeField(std::string_view field)
{
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        switch (field[++i]) {
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case 'n': text += '\n'; break;
        default: text += field[i]; break;
        }
    }
    return text;
}

// The fields as one line, each escaped, without the line end.
template <class Fields> std::string joinFields(const Fields& fields)
{
    std::string line;
    bool first = true;
    for (std::string_view field : fields) {
        if (!first)
            line += '\t';
        first = false;
        line += escapeField(field);
    }
    return line;
}

// The fields of a line that joinFields wrote (without the line end).
inline std::vector<std::string> splitFields(std::string_view line)
{
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(unescapeField(line.substr(start, tab == std::string_view::npos ? line.npos : tab - start)));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

} // namespace velloq::noderunner
