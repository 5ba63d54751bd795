#pragma once
// The one window that lists the received items the program could not place
// and keeps in the data folder: for each, its name and size, from whom and
// when, where it was to go, why it is not there and where it is kept, with
// "Save As…" beside it. The items kept at the start and those kept later
// join the same window; a saved item leaves it, and the window closes with
// the last. "Close" leaves them kept, and the next start lists them again.
#include "ui/dialogs/keptitemoffer.h"
#include "ui/dialogs/noticewindow.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class WindowKeptItems : public noticeWindow {
public:
    // chooseSavePath asks the person where to save an item, starting at the
    // proposed path; an empty answer saves nothing.
    using choosePath = std::function<std::string(QWidget& window, const std::string& proposed)>;
    explicit WindowKeptItems(choosePath chooseSavePath);

    // Lists the item, unless it is listed already.
    void add(const attachmentsStuff::keptItem& item);
    // The window with item listed, made and shown in front as needed (nullptr: none yet).
    static WindowKeptItems& offer(WindowKeptItems* window, const attachmentsStuff::keptItem& item);

    std::size_t rowCount() const { return rows_.size(); }
    QLabel* rowText(std::size_t row) const { return rows_.at(row)->text; }
    QPushButton* rowSaveAs(std::size_t row) const { return rows_.at(row)->saveAs; }
    QLabel* headingLabel;
    QPushButton* closeButton;

private:
    struct Row {
        explicit Row(const attachmentsStuff::keptItem& item)
            : offer(item)
        {
        }
        keptItemOffer offer;
        QWidget* widget = nullptr;
        QLabel* text = nullptr;
        QPushButton* saveAs = nullptr;
    };
    void saveAsChosen(Row& row);

    choosePath chooseSavePath_;
    QVBoxLayout* rowsLayout_;
    std::vector<std::unique_ptr<Row>> rows_;
};

} // namespace velloq
