/*
 * Collects the non-empty reasons and joins them as rich text for the tooltip, escaping each line
 * first so that the only tags are the ones added here.
 */
#include "ui/mainwindow/peoplerowtip.h"

#include <QStringList>

namespace velloq {

std::vector<std::string> peopleRowTip::lines() const
{
    std::vector<std::string> told;
    if (!cutName.empty())
        told.push_back(cutName);
    if (!note.empty())
        told.push_back(note);
    return told;
}

QString peopleRowTip::text() const
{
    QStringList shown;
    for (const std::string& line : lines())
        shown.push_back(QString::fromStdString(line).toHtmlEscaped());
    if (shown.isEmpty())
        return {};
    // The pre style keeps runs of spaces and prevents wrapping.
    return QStringLiteral("<p style=\"white-space:pre\">") + shown.join(QStringLiteral("<br>"))
           + QStringLiteral("</p>");
}

} // namespace velloq
