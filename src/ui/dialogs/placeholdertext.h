#pragma once
// Fills the placeholders of a wording in one pass: each placeholder is
// replaced once, where it stands in the wording, so text that comes in with
// a value (a name from the network holding "$2") is never substituted again.
#include <QString>

#include <utility>
#include <vector>

namespace velloq {

// Replaces the first occurrence of each placeholder in wording by its
// value; a placeholder that does not occur is left out.
QString fillPlaceholders(const QString& wording, const std::vector<std::pair<QString, QString>>& values);

} // namespace velloq
