/*
 * Builds the preferences window's widgets in code and repositions them as the window grows. The
 * form constructor makes the tab panel first, since the page functions need its pages as parents,
 * then runs one function per page through a shared builder that records each control's designed
 * rectangle, edge locks and creation order. On a resize the form asks the anchors to recompute
 * every rectangle from the designed one, and the panel's own resize then stretches its pages.
 * Coordinates are written for the 475 x 377 window throughout and converted to page coordinates
 * just before they are applied.
 */
#include "ui/preferences/preferencesform.h"

#include "settings/settingkeys.h"
#include "ui/controls/fixedcontrols.h"
#include "ui/preferences/settingcheckboxes.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>

namespace velloq {

// Puts the control at its designed place at once, without looking at the locks, so a form that has
// not been resized yet is already laid out. The pointer is kept but not owned: the control has to
// outlive the later layout calls.
void formAnchors::add(QWidget* control, QRect place, unsigned locks, QPoint origin)
{
    controls_.push_back({control, place, locks, origin});
    control->setGeometry(place.translated(-origin));
}

void formAnchors::layout(QSize size) const
{
    // Each rectangle is worked out from the designed place, not from the control's current
    // geometry, so repeated resizing adds up no error and returning to the designed size restores
    // the designed layout.
    for (const anchored& c : controls_)
        c.control->setGeometry(placed(c.place, c.locks, designed_, size).translated(-c.origin));
}

// Gives the designed place even while the window is larger; the control's geometry at that moment
// may differ.
QRect formAnchors::placeOf(const QWidget* control) const
{
    for (const anchored& c : controls_)
        if (c.control == control)
            return c.place;
    return {};
}

void formAnchors::replace(const QWidget* control, QRect place, QSize size)
{
    for (anchored& c : controls_)
        if (c.control == control) {
            // Overwriting the stored place makes the change last: the next layout starts from it.
            // The geometry is then set for the current size, because no resize event follows to do
            // it.
            c.place = place;
            c.control->setGeometry(placed(c.place, c.locks, designed_, size).translated(-c.origin));
        }
}

// Growth beyond the designed size goes into width or height under opposite locks, and into
// position under a far lock alone. With a 575 x 427 window dx is 100 and dy is 50: the OK button
// at (386, 337), locked right and bottom, moves to (486, 387), while the users list, locked on all
// four edges, grows from 403 x 213 to 503 x 263. Without any lock the place is returned unchanged,
// as with left and top.
QRect formAnchors::placed(QRect place, unsigned locks, QSize designed, QSize size)
{
    // The window never gets smaller than designed, so a control never shrinks.
    const int dx = std::max(0, size.width() - designed.width());
    const int dy = std::max(0, size.height() - designed.height());
    if ((locks & lockLeft) && (locks & lockRight))
        place.setWidth(place.width() + dx);
    else if (locks & lockRight)
        place.translate(dx, 0);
    if ((locks & lockTop) && (locks & lockBottom))
        place.setHeight(place.height() + dy);
    else if (locks & lockBottom)
        place.translate(0, dy);
    return place;
}

tabPanel::tabPanel(QWidget* parent, const std::vector<QString>& captions)
    : QWidget(parent)
    , bar_(new QTabBar(this))
{
    for (const QString& caption : captions) {
        bar_->addTab(caption);
        auto* page = new QWidget(this);
        // Hidden explicitly, so that showing the panel does not bring up all the pages on top of
        // each other.
        page->hide();
        pages_.push_back(page);
    }
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    // The pages are created after the bar and cover the panel's full area, tab row included;
    // unless the bar is raised they would lie over the tabs and take their clicks.
    bar_->raise();
    // The bar selected its first tab while the tabs were being added, before the signal below is
    // connected, so the first page has to be shown by hand. There must be at least one caption, or
    // front() has no element to return.
    pages_.front()->show();
    // The page is switched before Change runs, so a handler finds the new page already visible.
    // Selecting the tab that is already current emits no signal and so does not reach Change.
    QObject::connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
        showPage(index);
        if (Change)
            Change();
    });
}

std::int32_t tabPanel::value() const
{
    return bar_->currentIndex();
}

void tabPanel::setValue(std::int32_t value)
{
    if (value >= 0 && value < bar_->count())
        bar_->setCurrentIndex(value);
}

void tabPanel::showPage(int index)
{
    for (std::size_t i = 0; i < pages_.size(); ++i)
        pages_[i]->setVisible(static_cast<int>(i) == index);
}

void tabPanel::resizeEvent(QResizeEvent*)
{
    // The tabs stand centred on the body's top edge, as the desktop draws tab panels.
    const QSize tabs = bar_->sizeHint();
    bar_->setGeometry((width() - tabs.width()) / 2, 0, tabs.width(), tabs.height());
    // Pages fill the whole panel, not just the body below the tabs. That gives them the panel's
    // origin, on which the conversion from window to page coordinates relies.
    for (QWidget* page : pages_)
        page->setGeometry(rect());
}

void tabPanel::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    // The frame starts at half the bar's height, so the tabs straddle its top edge: for a bar 24
    // high it begins at y = 12. This has to follow initFrom, which sets the rectangle to the whole
    // widget.
    frame.rect = rect().adjusted(0, bar_->height() / 2, 0, 0);
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
}

paintCanvas::paintCanvas(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
}

// Without a Paint callback the canvas shows just its filled background. The painter lives for this
// one call, so a callback must not keep a reference to it.
void paintCanvas::paintEvent(QPaintEvent*)
{
    if (!Paint)
        return;
    QPainter painter(this);
    Paint(painter);
}

namespace {

constexpr unsigned LT = lockLeft | lockTop;
constexpr unsigned LTR = lockLeft | lockTop | lockRight;
constexpr unsigned LTRB = lockLeft | lockTop | lockRight | lockBottom;
constexpr unsigned LB = lockLeft | lockBottom;
constexpr unsigned RB = lockRight | lockBottom;

// Where the tab panel stands; its pages share its origin.
const QRect panelPlace{20, 17, 435, 302};

// Builds the controls in focus order, each on its page at its window place.
class formBuilder {
public:
    formBuilder(QWidget& window, tabPanel& panel, formAnchors& anchors, std::vector<QWidget*>& made,
                std::map<std::string, QCheckBox*>& boxes)
        : window_(window)
        , panel_(panel)
        , anchors_(anchors)
        , made_(made)
        , boxes_(boxes)
    {
    }

    template <class Control> Control* place(Control* control, QRect place, unsigned locks)
    {
        // A control whose parent is not the window is taken to be a direct child of a page. The
        // box placed at (54, 173) thus ends up at (34, 156) on its page; a control nested any
        // deeper would get a wrong offset.
        anchors_.add(control, place, locks, control->parentWidget() == &window_ ? QPoint{} : panelPlace.topLeft());
        made_.push_back(control);
        return control;
    }
    QWidget* page(std::int32_t tab) const { return panel_.page(tab); }

    QLabel* label(std::int32_t tab, const char* text, QRect where, unsigned locks, bool right = false,
                  bool small = false)
    {
        QLabel* l = plainLabel(*page(tab), QString::fromUtf8(text),
                               (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        if (small)
            l->setFont(systemFont(11));
        return place(l, where, locks);
    }
    QCheckBox* check(std::int32_t tab, const char* text, QRect where, unsigned locks)
    {
        return place(new QCheckBox(QString::fromUtf8(text), page(tab)), where, locks);
    }
    QPushButton* button(QWidget* parent, const char* text, QRect where, unsigned locks)
    {
        auto* b = new QPushButton(QString::fromUtf8(text), parent);
        // In a dialog an auto-default button takes over the Return key while it has the focus;
        // switched off, Return stays with the default button.
        b->setAutoDefault(false);
        return place(b, where, locks);
    }
    QComboBox* popup(std::int32_t tab, std::initializer_list<const char*> items, QRect where, unsigned locks)
    {
        auto* p = new QComboBox(page(tab));
        for (const char* item : items)
            p->addItem(QString::fromUtf8(item));
        // A popup made without items, such as the sound and font ones, starts at -1, with nothing
        // selected.
        p->setCurrentIndex(items.size() ? 0 : -1);
        return place(p, where, locks);
    }
    // No live scrolling: the value is reported once the thumb is let go.
    QSlider* slider(std::int32_t tab, int minimum, int maximum, int value, QRect where, unsigned locks)
    {
        auto* s = new QSlider(Qt::Horizontal, page(tab));
        // The range is set before the value, and Qt clamps the value into it. The volume sliders
        // ask for 0 in a range of 5 to 100 and start at 5; the speed slider asks for 1 in 10 to 40
        // and starts at 10.
        s->setRange(minimum, maximum);
        s->setSingleStep(1);
        s->setPageStep(20);
        s->setValue(value);
        s->setTracking(false);
        return place(s, where, locks);
    }
    editFieldKeyChecker* field(std::int32_t tab, QRect where, unsigned locks)
    {
        return place(new editFieldKeyChecker(page(tab)), where, locks);
    }
    paintCanvas* canvas(std::int32_t tab, QRect where, unsigned locks)
    {
        return place(new paintCanvas(page(tab)), where, locks);
    }
    // The plain checkboxes of the tab (settingcheckboxes.h), each kept by
    // its setting's key.
    void settingBoxes(std::int32_t tab)
    {
        // The boxes are created in table order, which therefore becomes their focus order within
        // the page. Keys have to be unique: a repeated one would leave the map pointing to the
        // later box alone.
        for (const settingCheckbox& box : settingCheckboxes())
            if (box.tab == tab)
                boxes_[box.key] = check(box.tab, box.label, box.place, LT);
    }

private:
    QWidget& window_;
    tabPanel& panel_;
    formAnchors& anchors_;
    std::vector<QWidget*>& made_;
    std::map<std::string, QCheckBox*>& boxes_;
};

QTreeWidget* makeUsersList(QWidget* page)
{
    auto* list = new QTreeWidget(page);
    list->setColumnCount(5);
    list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Version"),
                           QStringLiteral("Server"), QString()});
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setDragEnabled(false);
    list->setSortingEnabled(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // "200,*,0,0,0": the name 200 wide, the status the rest, the last three hidden.
    QHeaderView* header = list->header();
    // Tree views stretch their last column by default, which would give free width to a column
    // meant to be 0 wide.
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    // The style's minimum section width would otherwise keep the last three columns from shrinking
    // to 0.
    header->setMinimumSectionSize(0);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    list->setColumnWidth(0, 200);
    for (int column = 2; column < 5; ++column)
        list->setColumnWidth(column, 0);
    return list;
}

QListWidget* makeSampleList(QWidget* page)
{
    auto* list = new QListWidget(page);
    for (const char* name : {"Anna", "Ben", "Clara", "David", "Eva"})
        list->addItem(QString::fromUtf8(name));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Focus comes by click alone, so the Tab key passes over the sample list.
    list->setFocusPolicy(Qt::ClickFocus);
    return list;
}

QPlainTextEdit* makeLogField(QWidget* page)
{
    auto* log = new QPlainTextEdit(page);
    log->setReadOnly(true);
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is there from the start keeps the wrapping width constant, so lines do not
    // rewrap once the text outgrows the field.
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without an undo history the field does not keep a record of every change made to the log
    // text.
    log->setUndoRedoEnabled(false);
    return log;
}

// The controls of each page, in the page's focus order.

receivingControls receivingPage(formBuilder& b)
{
    // The struct's pointers have no initial values, so each field must be assigned before the
    // struct is returned; the same holds for the other page functions. The order of the calls is
    // the Tab key order, because Qt chains widgets as they are constructed, so moving a line
    // changes keyboard navigation.
    receivingControls c;
    c.icon_chk = b.check(0, "Flash taskbar entry", {54, 173, 163, 21}, LT);
    c.receiveSound_chk = b.check(0, "Sound", {54, 83, 63, 21}, LT);
    c.receiveSound_pop = b.popup(0, {}, {117, 83, 219, 21}, LTR);
    c.receiveVol_sldr = b.slider(0, 5, 100, 0, {174, 115, 100, 16}, LT);
    c.volume_lbl = b.label(0, "Volume:", {72, 112, 63, 21}, LT, true);
    c.receiveVol1_lbl = b.label(0, "Soft", {136, 112, 30, 20}, LT, true, true);
    c.receiveVol2_lbl = b.label(0, "Loud", {279, 112, 42, 20}, LT, false, true);
    c.autoSaveBrowse_but = b.button(b.page(0), "Browse...", {72, 259, 80, 22}, LT);
    b.settingBoxes(0);
    c.autoSave_lbl = b.label(0, "Save received files and folders to:", {54, 204, 351, 20}, LT);
    c.alert_chk = b.check(0, "Alert Window", {54, 143, 207, 20}, LT);
    c.autoSaveLocation_cnv = b.canvas(0, {72, 230, 370, 20}, LTR);
    c.receivingState_pop = b.popup(0, {"File", "Message", "File and Message"}, {411, 64, 31, 20}, lockNone);
    // Hidden explicitly, it stays out of sight when its page is shown, yet it is still placed and
    // listed among the form's controls.
    c.receivingState_pop->hide();
    return c;
}

usersControls usersPage(formBuilder& b)
{
    usersControls c;
    c.sortDests_chk = b.check(1, "Sort user list by last name", {212, 283, 228, 20}, RB);
    c.deleteUsers_but = b.button(b.page(1), "Delete", {38, 283, 69, 20}, LB);
    // The list takes up the growth in both directions while the controls below it move down by the
    // same amount, so the gap of 12 between its bottom edge (58 + 213 = 271) and their top (283)
    // is kept.
    c.users = b.place(makeUsersList(b.page(1)), {37, 58, 403, 213}, LTRB);
    b.settingBoxes(1);
    return c;
}

appearanceControls appearancePage(formBuilder& b)
{
    appearanceControls c;
    c.offlineColor_but = b.button(b.page(2), "Set...", {178, 106, 69, 20}, LT);
    c.onlineColor_lbl = b.label(2, "Online user color:", {44, 76, 114, 20}, LT);
    c.offlineColor_lbl = b.label(2, "Offline user color:", {44, 106, 110, 20}, lockNone);
    b.settingBoxes(2);
    c.sampleList = b.place(makeSampleList(b.page(2)), {310, 72, 122, 89}, LTR);
    c.StaticText = b.label(2, "Size:", {44, 201, 39, 20}, LT, true);
    c.textFont_pop = b.popup(2, {}, {85, 171, 237, 20}, LTR);
    c.bold_chk = b.check(2, "Bold", {157, 201, 60, 20}, LT);
    c.italic_chk = b.check(2, "Italic", {230, 201, 80, 20}, LT);
    c.textSize_txt = b.field(2, {90, 201, 30, 22}, LT);
    c.StaticText9 = b.label(2, "Less", {39, 256, 40, 20}, LT, true, true);
    c.StaticText10 = b.label(2, "More", {204, 256, 34, 20}, LT, false, true);
    c.homeColor_lbl = b.label(2, "Edge color:", {44, 136, 88, 20}, LT);
    c.transparent_sldr = b.slider(2, 0, 50, 0, {86, 260, 107, 16}, LT);
    c.speed_lbl = b.label(2, "Speed of hiding:", {259, 236, 125, 20}, lockNone);
    c.StaticText12 = b.label(2, "Slow", {250, 256, 40, 20}, LT, true, true);
    c.StaticText13 = b.label(2, "Fast", {420, 256, 21, 20}, LT, false, true);
    // This strip ends at 295 + 15 = 310, exactly where the sample list begins. The list widens to
    // the right with its left edge fixed, so the two stay joined.
    c.homeColor_cnv = b.canvas(2, {295, 72, 15, 89}, LT);
    c.transparency_lbl = b.label(2, "Transparency:", {44, 236, 162, 20}, LT);
    c.homeColor_but = b.button(b.page(2), "Set...", {178, 136, 69, 20}, LT);
    c.speed_sldr = b.slider(2, 10, 40, 1, {302, 260, 107, 16}, LT);
    c.onlineColor_but = b.button(b.page(2), "Set...", {178, 76, 69, 20}, LT);
    c.StaticText15 = b.label(2, "Font:", {44, 171, 39, 20}, lockNone);
    return c;
}

miscControls miscPage(formBuilder& b)
{
    miscControls c;
    c.quitConfirm_chk = b.check(3, "Ask before quitting Velloq!", {54, 166, 282, 20}, LT);
    c.launch_chk = b.check(3, "Start Velloq! when I log in", {54, 196, 282, 20}, LT);
    b.settingBoxes(3);
    c.sendVol_sldr = b.slider(3, 5, 100, 0, {182, 139, 192, 17}, LT);
    c.sendVol_lbl = b.label(3, "Volume:", {72, 135, 63, 21}, LT, true);
    c.sendVol2_lbl = b.label(3, "Loud", {382, 135, 42, 20}, LT, false, true);
    c.sendSound_chk = b.check(3, "Play sound on send", {54, 104, 143, 21}, LT);
    c.sendSound_pop = b.popup(3, {}, {217, 104, 187, 21}, LTR);
    c.sendVol1_lbl = b.label(3, "Soft", {144, 135, 28, 20}, lockNone, true, true);
    c.userName_lbl = b.label(3, "User Name:", {54, 72, 77, 20}, LT);
    c.userName_txt = b.field(3, {132, 70, 272, 22}, LTR);
    return c;
}

networkingControls networkingPage(formBuilder& b)
{
    networkingControls c;
    b.settingBoxes(4);
    c.useIPscanning_chk = b.check(4, "TCP/IP scanning", {54, 174, 127, 20}, LT);
    c.editScanList_but = b.button(b.page(4), "Edit Scan List...", {182, 174, 117, 21}, LT);
    c.Bonjour_chk = b.check(4, "Bonjour", {54, 199, 127, 20}, LT);
    c.server_chk = b.check(4, "Volunteer this computer as a server", {54, 248, 281, 20}, LT);
    c.directToServer_chk = b.check(4, "Route all network traffic through server", {54, 274, 281, 20}, LT);
    c.port_lbl = b.label(4, "Listen for connections on port:", {54, 62, 195, 20}, LT);
    c.listenPort_txt = b.field(4, {248, 62, 80, 22}, LT);
    c.netPass_lbl = b.label(4, "Network password:", {54, 92, 195, 20}, LT);
    // As wide as the page lets it be, and wider with the window: a password
    // too long for the field scrolls, and its first dot is then cut off.
    c.netPass_txt = b.field(4, {248, 91, 194, 22}, LTR);
    // Never shown: the field shows a dot for each character and neither
    // copies nor drags its text.
    c.netPass_txt->setEchoMode(QLineEdit::Password);
    c.StaticText1 = b.label(4, "Search for users with:", {54, 125, 232, 20}, LT);
    // The note fills the gap between the Bonjour box, which ends at 219, and the server box, which
    // starts at 248: 221 + 26 = 247. A taller note would run into the server box.
    c.netPassNote_lbl = b.label(4, "", {54, 221, 388, 26}, LTR, false, true);
    c.netPassNote_lbl->setWordWrap(true);
    // Replaces the vertical centring that label() sets, so a note of one line stands at the top of
    // its two-line space.
    c.netPassNote_lbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Starts just right of the server box (54 + 281 = 335) and ends at 442, in line with the
    // password field and the note above.
    c.serverNote_lbl = b.label(4, "", {336, 248, 106, 20}, LTR, false, true);
    return c;
}

logControls logPage(formBuilder& b)
{
    logControls c;
    b.settingBoxes(5);
    c.log_txt = b.place(makeLogField(b.page(5)), {37, 58, 403, 213}, LTRB);
    // The order of the items fixes their indexes, from 0 for "Off" to 4 for "Debugging"; inserting
    // or reordering entries shifts them.
    c.level_pop = b.popup(5, {"Off", "Errors", "Standard", "Detailed", "Debugging"}, {323, 283, 121, 20}, RB);
    c.clearLog_but = b.button(b.page(5), "Clear", {37, 283, 58, 18}, LB);
    c.scan_bvb = b.button(b.page(5), "Scan network", {107, 283, 101, 18}, LB);
    return c;
}

} // namespace

preferencesForm::preferencesForm(QWidget* parent)
    : QWidget(parent)
    , anchors_(QSize(designedWidth, designedHeight))
{
    // The minimum size keeps the window from getting smaller than the designed layout, which the
    // anchors can enlarge but not shrink.
    setMinimumSize(designedWidth, designedHeight);
    resize(designedWidth, designedHeight);
    setFont(systemFont(12));

    controlPanel =
        new tabPanel(this, {QStringLiteral("Receiving"), QStringLiteral("Users"), QStringLiteral("Appearance"),
                            QStringLiteral("Misc."), QStringLiteral("Networking"), QStringLiteral("Log")});
    // The builder holds references to the form's own lists and fills them as it goes; it is needed
    // during construction alone.
    formBuilder b(*this, *controlPanel, anchors_, controls_, settingBoxes);
    // The panel is registered before its contents, so it comes first in controls(). Being a child
    // of the form, it is placed without an offset.
    b.place(controlPanel, panelPlace, LTRB);
    receiving = receivingPage(b);
    users = usersPage(b);
    appearance = appearancePage(b);
    misc = miscPage(b);
    networking = networkingPage(b);
    log = logPage(b);

    // Below the panel: OK, Cancel, Factory Defaults (focus order 1, 2, 3).
    ok_but = b.button(this, "OK", {386, 337, 69, 20}, RB);
    ok_but->setDefault(true);
    cancel_but = b.button(this, "Cancel", {305, 337, 69, 20}, RB);
    factory_but = b.button(this, "Factory Defaults", {20, 337, 150, 20}, LB);
}

void preferencesForm::resizeEvent(QResizeEvent*)
{
    // Setting the panel's new geometry here triggers its own resize handling, which recentres the
    // tabs and stretches the pages, so neither needs an entry in the anchors.
    anchors_.layout(size());
}

} // namespace velloq
