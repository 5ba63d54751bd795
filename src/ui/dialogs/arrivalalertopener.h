#pragma once
// How the arrival alert window reaches the desktop: opening a document with
// its application, opening a folder, showing items in the file manager, and
// telling the user why an item was left alone. The window decides what goes
// where; tests give an opener that records what it was asked.
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

namespace velloq {

class receivedItemOpener {
public:
    virtual ~receivedItemOpener() = default;
    // Opens the document with the application the desktop has for it.
    virtual void launch(const std::string& path) = 0;
    // Opens the folder in the file manager.
    virtual void openFolder(const std::string& path) = 0;
    // Shows each item, selected, in the file manager, in order.
    virtual void reveal(const std::vector<std::string>& paths) = 0;
    // Tells the user that something was not opened, and why.
    virtual void refuse(const std::string& message, const std::string& explanation) = 0;
};

// The desktop's own: the desktop's handler for a file's type, the file
// manager over the session bus, and the standard note alert. A document is
// examined once more just before it is launched, so nothing that could run
// is ever handed to the desktop, whoever asks. A document that no program
// opens is said so in a window, which offers the file manager instead.
class desktopItemOpener : public receivedItemOpener {
public:
    // The desktop's handler for an address, which runs failed on the event
    // loop once it could not open it.
    using urlOpener = std::function<void(const QUrl&, std::function<void()> failed)>;
    using itemRevealer = std::function<void(const std::vector<std::string>&)>;

    // openUrl and revealItems: the desktop's unless a test gives its own.
    explicit desktopItemOpener(urlOpener openUrl = {}, itemRevealer revealItems = {});

    void launch(const std::string& path) override;
    void openFolder(const std::string& path) override;
    void reveal(const std::vector<std::string>& paths) override;
    void refuse(const std::string& message, const std::string& explanation) override;

private:
    urlOpener openUrl_;
    itemRevealer revealItems_;
};

} // namespace velloq
