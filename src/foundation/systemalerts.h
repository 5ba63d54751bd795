#pragma once
// The standard alerts. Each brings the application to the front and then
// shows itself modally, returning when the user has answered. kind is the
// alert type: 1 a note, 2 a caution.
#include <cstdint>
#include <string>

namespace velloq {
struct StandardAlert;
} // namespace velloq

namespace velloq::SystemAlerts {

// The alerts keep the name the system gives them.
// NOLINTBEGIN(readability-identifier-naming)
// A note with one "OK" button.
void SystemAlert(const std::string& message);
void SystemAlert(std::int32_t kind, const std::string& message);
void SystemAlert(std::int32_t kind, const std::string& message, const std::string& explanation);
// Two buttons: "OK" and "Cancel" when okCancel, else "Yes" and "No"; the first
// is the default. True when the user chose the first. A run-time error is
// reported and answers false.
bool SystemAlert(std::int32_t kind, const std::string& message, const std::string& explanation, bool okCancel);
// Any alert, with the buttons it names: 1 when the user chose the first, 2
// the second.
int SystemAlert(const StandardAlert& alert);
// NOLINTEND(readability-identifier-naming)

} // namespace velloq::SystemAlerts
