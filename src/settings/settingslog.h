#pragma once
// One log line for a stored setting that could not be used as it was. The
// lines name the file, the key and the kinds involved, never a value: the
// network settings hold the network password.
#include <string>

namespace velloq::settingsLog {

// Writes the line at level 3 under the category "settings" when the
// application has its log; before that the line goes nowhere.
void problem(const std::string& text);

} // namespace velloq::settingsLog
