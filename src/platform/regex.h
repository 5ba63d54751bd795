#pragma once
// Regular expressions over UTF-8 text (PCRE2). Defaults as the callers expect
// them: case is ignored and quantifiers are greedy. Offsets are 0-based bytes.
// Every match runs under a bounded backtracking budget, so no pattern and no
// input can make a search run away; exceeding it raises RegExException.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloq {

struct RegExOptions {
    bool caseSensitive = false;
    bool greedy = true;
    bool dotMatchAll = false;
};

class RegExMatch {
public:
    int subExpressionCount() const { return static_cast<int>(groups_.size()); }
    // The text of group i (0 = the whole match); empty for a group that did not take part.
    const std::string& subExpressionString(int i) const;
    // The 0-based byte start of group i; -1 for a group that did not take part.
    long subExpressionStart(int i) const;

private:
    friend class RegEx;
    struct Group {
        std::string text;
        long start = -1;
    };
    std::vector<Group> groups_;
};

class RegEx {
public:
    // Compiles the pattern; a bad pattern raises RegExException with PCRE2's reason.
    explicit RegEx(const std::string& pattern, RegExOptions options = {});
    ~RegEx();
    RegEx(const RegEx&) = delete;
    RegEx& operator=(const RegEx&) = delete;

    std::optional<RegExMatch> search(const std::string& text, std::size_t startByte = 0) const;
    // The text with its first match replaced by the replacement, in which $0
    // to $9 name the groups; the text unchanged when nothing matches.
    std::string replaceFirst(const std::string& text, const std::string& replacement) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string pattern_;
};

} // namespace velloq
