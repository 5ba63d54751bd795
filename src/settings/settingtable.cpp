/*
 * Looks up keys in a settings table by a linear walk; the first row that matches wins.
 */
#include "settings/settingtable.h"

#include "platform/text.h"

namespace velloq::settingTables {

const settingRow* find(settingTable table, const std::string& key)
{
    for (const settingRow& row : table)
        if (text::equalsIgnoringCase(key, row.key))
            return &row;
    return nullptr;
}

bool serverMaySet(settingTable table, const std::string& key)
{
    const settingRow* row = find(table, key);
    // A key without a row is refused just like one marked never, so unknown keys cannot be set
    // this way.
    return row && row->fromServer == settingFromServer::allowed;
}

void putDefaults(settingTable table, hash& defaults)
{
    for (const settingRow& row : table)
        if (row.makeDefault)
            defaults.set(row.key, row.makeDefault());
}

} // namespace velloq::settingTables
