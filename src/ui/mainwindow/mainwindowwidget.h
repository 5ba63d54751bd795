#pragma once
// The main window on the desktop: a small floating window, 130 by 189, that
// stays in front of every other window, with a close box and no minimize or
// zoom box and no menu bar. The list of people fills it down to a strip of 20
// pixels, which holds "Sending" and its five dots on the left and the menu
// button on the right; the edge strip, which covers the window while it is
// parked, lies over the list. Each control keeps its distances to the window
// edges it is anchored to when the window is resized.
//
// The widget is the controls, with their frame, of WindowMain, and reports
// its frame's moves and resizes, the pointer, the drags over the strip and
// the close box there. The one thing it decides itself is which of those
// reports are the window system's answers to its own requests for a frame
// (those are not reported as moves), and it asks again for a parked strip's
// size when somebody else changed it.
#include "platform/clock.h"
#include "ui/controls/qtfontstyle.h"
#include "ui/listboxes/selectablelistbox.h"
#include "ui/mainwindow/edgestrip.h"
#include "ui/mainwindow/peoplelistlook.h"
#include "ui/mainwindow/peoplelistwidget.h"
#include "ui/mainwindow/windowmain.h"
#include "ui/menus/menubutton.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include <array>
#include <deque>
#include <memory>

namespace velloq {

class mainWindowWidget : public QWidget, public mainWindowControls {
public:
    static constexpr int stripHeight = 20;

    explicit mainWindowWidget(QWidget* parent = nullptr);

    // Places the list of people, which the list box and its look fill; they
    // outlive the list until dropList.
    peopleListWidget& placeList(destsListBox& list, peopleListLook& look);
    // Destroys the list widget, before its list box and look go.
    void dropList();

    // Where the window's events go; nullptr: nowhere.
    WindowMain* owner = nullptr;

    // The content area as last asked for, or as last moved by somebody else.
    // The window system is asked for the whole frame at every request, never
    // for a place or a size alone. It answers a request some time later, and
    // a window manager may place the window otherwise (openbox keeps part of
    // every window on the screen, where a slide asks for it to go behind the
    // edge): its answers within a second of a request are no moves of the
    // window's and go no further, and the frame asked for stands. Any other
    // report is a move of the user's, and so is a place reported at the end
    // of that second more than a pixel from the one asked for (the user
    // dragged the window while it slid). A parked window that a second after
    // the last request is not the size of the strip asked for is asked once
    // more, and one that somebody else resizes later is asked for the strip
    // again at once: the strip's colour must never cover a window of full
    // size.
    QRect frameAsked() const { return frame_; }
    void askFrame(const QRect& frame);

    peopleListWidget* dests_lb() const { return dests_lb_; }
    EdgeStrip& edge_cnv() const { return *edge_cnv_; }
    QLabel& transferProgressCaption() const { return *transferProgressCaption_; }
    QProgressBar& transferProgressBar() const { return *transferProgressBar_; }
    QLabel& sending_txt() const { return *sending_txt_; }
    menuCanvas& menu_cnv() const { return *menu_cnv_; }
    QLabel& dot_txt(int index) const { return *dot_txt_.at(index); }

    StateWindow& frame() override { return stateFrame_; }
    void setStripLook(bool parked) override;
    void setStripColor(Color colour) override;
    void setOpacity(float opacity) override { setWindowOpacity(opacity); }
    void setSendingTextVisible(bool visible) override { sending_txt_->setVisible(visible); }
    void setSendingWord(const std::string& word) override { sending_txt_->setText(QString::fromStdString(word)); }
    void setDotVisible(std::int32_t index, bool visible) override { dot_txt_.at(index)->setVisible(visible); }
    // NilObjectException before the list is placed.
    StyleTarget& listStyle() override;
    std::int32_t listTextHeight() override;
    void setListRowHeight(std::int32_t rowHeight) override;
    void redrawList() override;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The frame as the parking and the saved state read and set it: the
    // frame as last asked for, so that a report trailing behind a slide is
    // not taken for a move; each change asks for the whole frame.
    class askedFrame : public StateWindow {
    public:
        explicit askedFrame(mainWindowWidget& owner)
            : window(owner)
        {
        }
        std::int32_t left() const override { return window.frameAsked().left(); }
        std::int32_t top() const override { return window.frameAsked().top(); }
        std::int32_t width() const override { return window.frameAsked().width(); }
        std::int32_t height() const override { return window.frameAsked().height(); }
        std::int32_t minWidth() const override { return window.minimumWidth(); }
        std::int32_t minHeight() const override { return window.minimumHeight(); }
        bool visible() const override { return window.isVisible(); }
        void setLeft(std::int32_t left) override;
        void setTop(std::int32_t top) override;
        void setWidth(std::int32_t width) override;
        void setHeight(std::int32_t height) override;
        void setVisible(bool visible) override { window.setVisible(visible); }

    private:
        mainWindowWidget& window;
    };

    // The controls' places for the window's present size.
    void anchor();
    // The minimum size wanted, as far as the window's present size allows.
    void applyMinimum();
    // True for a report of the window system that answers a request of askFrame.
    bool answersRequest();
    void dropUnanswered();
    void askNow(const QRect& frame);
    void answersSettled();

    QPointer<peopleListWidget> dests_lb_;
    peopleListLook* look_ = nullptr;
    destsListBox* list_ = nullptr;
    std::unique_ptr<QtFontStyle> listStyle_;
    EdgeStrip* edge_cnv_;
    QLabel* transferProgressCaption_;
    QProgressBar* transferProgressBar_;
    QLabel* sending_txt_;
    menuCanvas* menu_cnv_;
    std::array<QLabel*, pulseTimer::kDotCount> dot_txt_{};
    bool parked_ = false;
    QSize wantedMinimum_{3, 3};
    struct request {
        QRect frame;
        std::int64_t at;
    };
    // The frames asked for within the last second that the window system has
    // not reported yet.
    std::deque<request> asked_;
    bool asking_ = false;
    // Runs out a second after the last request.
    Timer answered_;
    bool askedAgain_ = false;
    QRect frame_;
    askedFrame stateFrame_{*this};
};

} // namespace velloq
