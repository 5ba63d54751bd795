#pragma once
// This application's process: bringing it to the front, hiding and showing
// it, and the check for another running copy. The windows live in the
// desktop program, so the work goes through the application object; without
// one (no windows) there is nothing to bring forward or hide.
#include <QtGlobal>

#include <optional>
#include <string>
#include <sys/types.h>

QT_FORWARD_DECLARE_CLASS(QWidget)

namespace velloq::ProcessDeclares {

// A running process, by its system process id.
struct ProcessSerialNumber {
    pid_t pid = 0;
};

ProcessSerialNumber GetCurrentMacProcess();
void ShowHideMyCarbonProcess(bool show);
// Only this process can be made the front one: a program cannot raise
// another's windows on this desktop, so for any other process nothing
// happens. Another copy of this program is reached through the check below.
void BringMacProcessToFront(const std::optional<ProcessSerialNumber>& process, bool frontWindowOnly);
// With a window, only the front window comes forward; with none, all windows.
void ProcessBringAppToFront(const QWidget* window = nullptr);
void ProcessShowHideApp(bool show);

// The single-instance check at start-up: true when another copy of the
// program with this creator code (ignoring case) runs for the same user; that
// copy is then asked to come to the front. False when none runs: this process
// is then the one copy, and brings itself to the front when a later copy
// starts. The lock lives in the user's runtime folder.
bool macProcessSameCreatorRunning(const std::string& creator);

} // namespace velloq::ProcessDeclares
