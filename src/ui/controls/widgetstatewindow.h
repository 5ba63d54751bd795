#pragma once
// A remembered window over a top-level widget: the saved-state logic reads
// and sets the widget's content area (geometry()) and whether it is shown.
// A window's own kind of state derives from it and adds what it restores
// or how it places a window that has no usable stored frame.
#include "ui/controls/framedstatewindow.h"
#include "ui/controls/qtwidgetframe.h"

#include <QWidget>

namespace velloq {

// The widget's frame, made before the remembered window that reads it.
class ownWidgetFrame {
protected:
    explicit ownWidgetFrame(QWidget& widget)
        : widgetFrame(widget)
    {
    }

    QtWidgetFrame widgetFrame;
};

class widgetStateWindow : private ownWidgetFrame, public framedStateWindow {
public:
    explicit widgetStateWindow(QWidget& widget)
        : ownWidgetFrame(widget)
        , framedStateWindow(widgetFrame)
    {
    }
};

} // namespace velloq
