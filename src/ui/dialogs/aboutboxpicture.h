#pragma once
// The about-box picture ("aboutBox.png" of the resources folder) that the
// about box and the welcome window show behind their texts, and the widget
// that shows it as a backdrop.
#include <QImage>
#include <QWidget>

#include <memory>

namespace velloq {

// The application's picture once it has its resources; before that (the
// welcome window opens early in the start-up) read from the resources
// folder. nullptr when the file is missing.
std::shared_ptr<QImage> aboutBoxPicture();

// Draws the picture at its top left, unscaled, over the widget's own
// background; nothing when there is no picture.
class backdropCanvas : public QWidget {
public:
    explicit backdropCanvas(QWidget* parent = nullptr) : QWidget(parent) {}
    void setBackdrop(std::shared_ptr<QImage> picture);
    const std::shared_ptr<QImage>& backdrop() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<QImage> picture_;
};

} // namespace velloq
