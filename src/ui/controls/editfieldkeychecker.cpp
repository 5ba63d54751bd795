/*
 * Judges each edit by what it adds: the validator compares the new text with the last accepted
 * one, and textChanged then records the outcome as the base for the next comparison.
 */
#include "ui/controls/editfieldkeychecker.h"

#include <QApplication>

#include <algorithm>

namespace velloq {

void keyCheckerRule::init(bool exclude, const std::string& chars)
{
    excludeTheChr = exclude;
    importantCharacters = QString::fromStdString(chars);
    // Backspace, right arrow, left arrow and tab, as keys report them.
    if (!exclude)
        importantCharacters += QStringLiteral("\x08\x1d\x1c\t");
}

bool keyCheckerRule::textOk(const QString& text) const
{
    if (excludeTheChr)
        return std::none_of(importantCharacters.begin(), importantCharacters.end(),
                            [&](QChar forbidden) { return text.contains(forbidden); });
    return std::all_of(text.begin(), text.end(), [this](QChar c) { return importantCharacters.contains(c); });
}

editFieldKeyChecker::editFieldKeyChecker(QWidget* parent)
    : QLineEdit(parent)
    , beep([] { QApplication::beep(); })
{
    setValidator(&validator_);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& now) { acceptedText_ = now; });
}

void editFieldKeyChecker::setText(const QString& text)
{
    // Set before the base call, whose validation then finds nothing added, so the program's own
    // text is neither checked nor met with a beep.
    acceptedText_ = text;
    QLineEdit::setText(text);
}

QValidator::State editFieldKeyChecker::addedTextValidator::validate(QString& input, int&) const
{
    const QString& before = field_.acceptedText_;
    const qsizetype common = std::min(before.size(), input.size());
    qsizetype head = 0;
    while (head < common && before[head] == input[head])
        ++head;
    // Stopping at common - head keeps the two ends from overlapping: from "aa" to "aaa", head is 2
    // and tail 0, which leaves one "a" as the addition.
    qsizetype tail = 0;
    while (tail < common - head && before[before.size() - 1 - tail] == input[input.size() - 1 - tail])
        ++tail;
    const QString added = input.mid(head, input.size() - head - tail);
    if (field_.rule_.textOk(added))
        return Acceptable;
    if (field_.beep)
        field_.beep();
    return Invalid;
}

} // namespace velloq
