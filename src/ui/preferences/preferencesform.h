#pragma once
// The preferences window's form: the tab panel with its six pages, the 62
// controls on those pages and the three buttons below the panel, each at its
// fixed place in the window's content area (475 x 377 when made), in keyboard
// focus order, with the window edges it keeps its distance to when the
// window grows. The form is built once with the window and lives as long as
// it; it knows nothing of what the controls mean (the frame and the tabs
// connect to them).
//
// Controls keep their names: icon_chk, receiveSound_pop, users, log_txt, ...
// A page control is a child of its page; its place is given in window
// coordinates all the same (formAnchors converts).
#include "ui/controls/editfieldkeychecker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTreeWidget>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velloq {

// The edges whose distance a control keeps when the window is resized.
enum formLock : unsigned {
    lockNone = 0,
    lockLeft = 1,
    lockTop = 2,
    lockRight = 4,
    lockBottom = 8,
};

// Places controls by their window coordinates and edge locks. Locked to left
// and right (top and bottom) a control stretches with the window; locked to
// the right (bottom) only, it moves with that edge; otherwise it keeps its
// left (top).
class formAnchors {
public:
    // The size the places are given for.
    explicit formAnchors(QSize designed)
        : designed_(designed)
    {
    }
    // origin: where the control's parent lies in window coordinates.
    void add(QWidget* control, QRect place, unsigned locks, QPoint origin = {});
    // Places every control for a window content area of size.
    void layout(QSize size) const;
    // A control's place as designed, in window coordinates; empty for one not added.
    QRect placeOf(const QWidget* control) const;
    // Gives an added control a new designed place (and the locks it had).
    void replace(const QWidget* control, QRect place, QSize size);
    // The place of a control for a window of size, in window coordinates.
    static QRect placed(QRect place, unsigned locks, QSize designed, QSize size);

private:
    struct anchored {
        QWidget* control;
        QRect place;
        unsigned locks;
        QPoint origin;
    };
    QSize designed_;
    std::vector<anchored> controls_;
};

// The tab panel: a row of tabs over a framed body and one page per tab, only
// the selected page shown. Its value is the selected tab; Change is raised
// after every change of the value, by the user or by setValue.
class tabPanel : public QWidget {
public:
    tabPanel(QWidget* parent, const std::vector<QString>& captions);
    std::int32_t value() const;
    // Selects the tab; out-of-range values are ignored.
    void setValue(std::int32_t value);
    QWidget* page(std::int32_t value) const { return pages_.at(static_cast<std::size_t>(value)); }
    QTabBar* tabs() const { return bar_; }
    std::function<void()> Change;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPage(int index);

    QTabBar* bar_;
    std::vector<QWidget*> pages_;
};

// A control that its owner paints; its background is erased before each paint.
class paintCanvas : public QWidget {
public:
    explicit paintCanvas(QWidget* parent);
    std::function<void(QPainter&)> Paint;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The controls of each page, which its tab alone uses.
struct receivingControls {
    QComboBox* receivingState_pop;
    QCheckBox* receiveSound_chk;
    QComboBox* receiveSound_pop;
    QLabel* volume_lbl;
    QLabel* receiveVol1_lbl;
    QSlider* receiveVol_sldr;
    QLabel* receiveVol2_lbl;
    QCheckBox* alert_chk;
    QCheckBox* icon_chk;
    QLabel* autoSave_lbl;
    paintCanvas* autoSaveLocation_cnv;
    QPushButton* autoSaveBrowse_but;
};

struct usersControls {
    // Five columns, "Name", "Status", "Version", "Server" and one without a
    // heading; the last three start at width 0.
    QTreeWidget* users;
    QPushButton* deleteUsers_but;
    QCheckBox* sortDests_chk;
};

struct appearanceControls {
    paintCanvas* homeColor_cnv;
    QListWidget* sampleList;
    QLabel* onlineColor_lbl;
    QPushButton* onlineColor_but;
    QLabel* offlineColor_lbl;
    QPushButton* offlineColor_but;
    QLabel* homeColor_lbl;
    QPushButton* homeColor_but;
    QLabel* StaticText15;
    QComboBox* textFont_pop;
    QLabel* StaticText;
    // A character-filtering field: the tab sets what it accepts.
    editFieldKeyChecker* textSize_txt;
    QCheckBox* bold_chk;
    QCheckBox* italic_chk;
    QLabel* transparency_lbl;
    QLabel* speed_lbl;
    QLabel* StaticText9;
    QSlider* transparent_sldr;
    QLabel* StaticText10;
    QLabel* StaticText12;
    QSlider* speed_sldr;
    QLabel* StaticText13;
};

struct miscControls {
    QLabel* userName_lbl;
    // A character-filtering field: the tab sets what it accepts.
    editFieldKeyChecker* userName_txt;
    QCheckBox* sendSound_chk;
    QComboBox* sendSound_pop;
    QLabel* sendVol_lbl;
    QLabel* sendVol1_lbl;
    QSlider* sendVol_sldr;
    QLabel* sendVol2_lbl;
    QCheckBox* quitConfirm_chk;
    QCheckBox* launch_chk;
};

struct networkingControls {
    QLabel* port_lbl;
    // A character-filtering field: the tab sets what it accepts.
    editFieldKeyChecker* listenPort_txt;
    QLabel* netPass_lbl;
    // The network password, masked.
    editFieldKeyChecker* netPass_txt;
    QLabel* StaticText1;
    QCheckBox* useIPscanning_chk;
    QPushButton* editScanList_but;
    QCheckBox* Bonjour_chk;
    QCheckBox* server_chk;
    QCheckBox* directToServer_chk;
    // What the password does (networkingTabModel::passwordNote), under the
    // ways of finding people, where the page has room for two lines.
    QLabel* netPassNote_lbl;
    // Beside the server box while it is disabled: the server that serves
    // this subnet (networkingTabModel::serverBoxNote says it whole).
    QLabel* serverNote_lbl;
};

struct logControls {
    QPlainTextEdit* log_txt;
    QPushButton* clearLog_but;
    QPushButton* scan_bvb;
    QComboBox* level_pop;
};

class preferencesForm : public QWidget {
public:
    static constexpr int designedWidth = 475;
    static constexpr int designedHeight = 377;

    explicit preferencesForm(QWidget* parent = nullptr);

    tabPanel* controlPanel;

    // The pages, tabs 0 to 5.
    receivingControls receiving;
    usersControls users;
    appearanceControls appearance;
    miscControls misc;
    networkingControls networking;
    logControls log;

    // The plain checkboxes of every tab, by their setting's key
    // (settingCheckboxes(), settingcheckboxes.h).
    std::map<std::string, QCheckBox*> settingBoxes;

    // Below the panel. OK is the default button (Return), Cancel the cancel
    // button (Escape); the window gives the two keys to them.
    QPushButton* factory_but;
    QPushButton* cancel_but;
    QPushButton* ok_but;

    // A control's place for the designed window size, in window coordinates,
    // and a new one for it (the control keeps its edge locks).
    QRect designedPlace(const QWidget* control) const { return anchors_.placeOf(control); }
    void setDesignedPlace(const QWidget* control, QRect place) { anchors_.replace(control, place, size()); }

    // Every control made, in creation order: the panel, the page controls
    // page by page, each page's in its focus order, then OK, Cancel and
    // Factory Defaults.
    const std::vector<QWidget*>& controls() const { return controls_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    formAnchors anchors_;
    std::vector<QWidget*> controls_;
};

} // namespace velloq
