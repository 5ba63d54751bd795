#include "ui/dialogs/placeholdertext.h"

#include <map>

namespace velloq {

QString fillPlaceholders(const QString& wording, const std::vector<std::pair<QString, QString>>& values)
{
    // Where each placeholder stands in the wording, in the order of the wording.
    std::map<qsizetype, const std::pair<QString, QString>*> at;
    for (const auto& value : values) {
        const qsizetype found = wording.indexOf(value.first);
        if (found >= 0)
            at.emplace(found, &value);
    }
    QString filled;
    qsizetype from = 0;
    for (const auto& [position, value] : at) {
        if (position < from)
            continue; // overlaps the placeholder before it
        filled += wording.mid(from, position - from);
        filled += value->second;
        from = position + value->first.size();
    }
    filled += wording.mid(from);
    return filled;
}

} // namespace velloq
