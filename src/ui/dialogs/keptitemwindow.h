#pragma once
// The window that offers a received item the program could not place and
// keeps in the data folder: it names the item, its size and what was short,
// and saves it elsewhere with "Save As…"; "Later" leaves it kept, and the
// next start offers it again. One window per item; nothing waits for it.
#include "ui/dialogs/keptitemoffer.h"
#include "ui/dialogs/noticewindow.h"

#include <QLabel>
#include <QPushButton>

#include <functional>
#include <string>

namespace velloq {

class WindowKeptItem : public noticeWindow {
public:
    // chooseSavePath asks the person where to save the item, starting at the
    // proposed path; an empty answer saves nothing.
    using choosePath = std::function<std::string(QWidget& window, const std::string& proposed)>;
    WindowKeptItem(attachmentsStuff::keptItem item, choosePath chooseSavePath);

    // The window for the item, shown and in front, deleted once closed.
    static WindowKeptItem& open(const attachmentsStuff::keptItem& item);

    QLabel* messageLabel;
    QPushButton* saveAsButton;
    QPushButton* laterButton;

private:
    void saveAsChosen();

    keptItemOffer offer_;
    choosePath chooseSavePath_;
};

} // namespace velloq
