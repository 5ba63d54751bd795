/*
 * Reduces a name in any script to the ASCII characters that mayHold lets through. The text is
 * first decomposed, which splits "é" into "e" and a separate mark that can be dropped; what is
 * left is kept, spelled out by plainLetters, or replaced by a blank, so "Zoë Groß" gives "Zoe
 * Gross". Blanks are merged before the cut, so they use up none of the permitted length.
 */
#include "ui/dialogs/welcomename.h"

#include "messages/namecheck.h"

#include <QChar>
#include <QString>

namespace velloq::welcomeName {
namespace {

bool mayHold(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == ' '
           || u == '\'' || u == '-';
}

// Letters whose plain form is no accent away.
QString plainLetters(QChar c)
{
    switch (c.unicode()) {
    case u'ß': return QStringLiteral("ss");
    case u'æ': return QStringLiteral("ae");
    case u'Æ': return QStringLiteral("AE");
    case u'œ': return QStringLiteral("oe");
    case u'Œ': return QStringLiteral("OE");
    case u'ø': return QStringLiteral("o");
    case u'Ø': return QStringLiteral("O");
    case u'ł': return QStringLiteral("l");
    case u'Ł': return QStringLiteral("L");
    case u'đ': return QStringLiteral("d");
    case u'Đ': return QStringLiteral("D");
    default: return {};
    }
}

} // namespace

std::string cleaned(const std::string& name)
{
    const QString decomposed = QString::fromStdString(name).normalized(QString::NormalizationForm_D);
    QString out;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (mayHold(c))
            out += c;
        else if (const QString plain = plainLetters(c); !plain.isEmpty())
            out += plain;
        else
            out += QLatin1Char(' ');
    }
    out = out.simplified();
    std::string result = out.toStdString();
    // The text is pure ASCII here, so a byte is a character and the cut splits none. It can still
    // end right after an inner blank, which is then taken off.
    if (result.size() > nameCheck::maxPeerFieldLength) {
        result.resize(nameCheck::maxPeerFieldLength);
        while (!result.empty() && result.back() == ' ')
            result.pop_back();
    }
    return result;
}

} // namespace velloq::welcomeName
