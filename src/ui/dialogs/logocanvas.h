#pragma once
// A canvas that shows a picture as its backdrop, drawn at its top left: the
// program's large logo in the small dialogs and notices.
#include <QImage>
#include <QWidget>

#include <memory>

namespace velloq {

class logoCanvas : public QWidget {
public:
    // picture may be nullptr (the picture could not be read): the canvas stays empty.
    logoCanvas(std::shared_ptr<QImage> picture, QWidget* parent);

    const QImage* backdrop() const { return backdrop_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<QImage> backdrop_;
};

} // namespace velloq
