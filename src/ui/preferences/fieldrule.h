#pragma once
// The character rule of the preferences window's typed fields (the user
// name, the port, the list's text size), set on the form's line fields:
// text that breaks the rule is refused whole, with a beep, however it comes
// in (typed, pasted, dropped). A field may also be bounded in length.
#include <QLineEdit>

#include <functional>
#include <string>

namespace velloq {

// exclude true: chars are forbidden; false: only chars are allowed.
// maxLength 0 leaves the length free.
void keepFieldToRule(QLineEdit& field, bool exclude, const std::string& chars, int maxLength,
                     std::function<void()> beep);

} // namespace velloq
