#pragma once
// A canvas that shows a picture as its backdrop: drawn at its top left,
// unscaled, over the widget's own background; nothing when there is no
// picture (it could not be read). The about box and the welcome window show
// the about-box picture on it, the small dialogs and notices the program's
// large logo.
#include <QImage>
#include <QWidget>

#include <memory>

namespace velloq {

class backdropCanvas : public QWidget {
public:
    explicit backdropCanvas(QWidget* parent = nullptr, std::shared_ptr<QImage> picture = nullptr);
    void setBackdrop(std::shared_ptr<QImage> picture);
    const std::shared_ptr<QImage>& backdrop() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<QImage> picture_;
};

} // namespace velloq
