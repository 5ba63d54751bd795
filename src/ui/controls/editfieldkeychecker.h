#pragma once
// A one-line text field that keeps unwanted characters out. It has one of
// two rules, set once by init: the given characters are forbidden and
// everything else is allowed, or the given characters are the only ones
// allowed. Text that breaks the rule is refused whole, with the system beep:
// nothing is filtered or corrected.
//
// The rule is checked on the text the user adds, however it comes in:
// typed, pasted (keys, menus, the field's own menu), dropped, pasted with
// the middle button or committed by an input method. Keys that add no text
// (arrows, Backspace, Delete, Tab, Return, Escape) are never refused, so the
// field still edits and its window still takes Return and Escape. Text that
// the program itself sets with setText is not checked.
#include <QLineEdit>
#include <QValidator>

#include <functional>
#include <string>

namespace velloq {

// The rule, apart from the widget.
class keyCheckerRule {
public:
    // exclude true: chars are forbidden; false: chars (and the editing
    // characters backspace, the arrows and tab) are the only ones allowed.
    void init(bool exclude, const std::string& chars);
    // True when text obeys the rule. The empty text always does; before init
    // the allowed set is empty, so any other text is refused.
    bool textOk(const QString& text) const;

private:
    bool excludeTheChr = false;
    QString importantCharacters;
};

class editFieldKeyChecker : public QLineEdit {
public:
    explicit editFieldKeyChecker(QWidget* parent = nullptr);

    void init(bool exclude, const std::string& chars) { rule_.init(exclude, chars); }

    // Sets the text unchecked, as the program's own.
    void setText(const QString& text);

    // The system beep by default; tests count refusals instead.
    std::function<void()> beep;

private:
    // Checks what an edit added: the part of the new text between what it
    // kept of the old text at either end.
    class addedTextValidator : public QValidator {
    public:
        explicit addedTextValidator(editFieldKeyChecker& field)
            : field_(field)
        {
        }
        State validate(QString& input, int& pos) const override;

    private:
        editFieldKeyChecker& field_;
    };

    keyCheckerRule rule_;
    addedTextValidator validator_{*this};
    // The text as the last accepted edit or setText left it.
    QString acceptedText_;
};

} // namespace velloq
