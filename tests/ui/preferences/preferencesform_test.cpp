// The preferences window's form: every control at its place when made, what
// follows which edge when the window grows, the panel's pages and values,
// and the keyboard order within a page.
#include "ui/preferences/preferencesform.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QStyle>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velloq {
namespace {

// A page control's place in window coordinates.
QRect windowPlace(const preferencesForm& form, const QWidget* control)
{
    return QRect(control->mapTo(&form, QPoint(0, 0)), control->size());
}

// What a page control covers in window coordinates: a label covers only its
// text, placed by its alignment, since its place may reach under the field
// it names (the port's and the password's labels end a pixel inside theirs).
QRect coveredPlace(const preferencesForm& form, const QWidget* control)
{
    const auto* label = qobject_cast<const QLabel*>(control);
    if (!label)
        return windowPlace(form, control);
    const QSize textSize = label->fontMetrics().boundingRect(label->text()).size();
    const QRect inLabel =
        QStyle::alignedRect(label->layoutDirection(), label->alignment(), textSize, label->contentsRect());
    return inLabel.translated(label->mapTo(&form, QPoint(0, 0)));
}

std::string text(QRect place)
{
    return std::to_string(place.x()) + "," + std::to_string(place.y()) + " " + std::to_string(place.width()) + "x"
           + std::to_string(place.height());
}

struct placeCase {
    const char* name;
    std::function<QWidget*(preferencesForm&)> control;
    QRect place;
    // What a window larger by 100 across and 50 down does to it.
    QRect enlarged;
};

#define CONTROL(name) #name, [](preferencesForm & f) -> QWidget* { return f.name; }

TEST(PreferencesFormTest, ControlsStandAtTheirPlacesAndFollowTheirEdges)
{
    const std::vector<placeCase> cases = {
        {CONTROL(controlPanel), {20, 17, 435, 302}, {20, 17, 535, 352}},
        {CONTROL(users.users), {37, 58, 403, 213}, {37, 58, 503, 263}},
        {CONTROL(log.log_txt), {37, 58, 403, 213}, {37, 58, 503, 263}},
        {CONTROL(receiving.receiveSound_pop), {117, 83, 219, 21}, {117, 83, 319, 21}},
        {CONTROL(receiving.autoSaveLocation_cnv), {72, 230, 370, 20}, {72, 230, 470, 20}},
        {CONTROL(appearance.sampleList), {310, 72, 122, 89}, {310, 72, 222, 89}},
        {CONTROL(appearance.textFont_pop), {85, 171, 237, 20}, {85, 171, 337, 20}},
        {CONTROL(misc.userName_txt), {132, 70, 272, 22}, {132, 70, 372, 22}},
        {CONTROL(misc.sendSound_pop), {217, 104, 187, 21}, {217, 104, 287, 21}},
        {CONTROL(ok_but), {386, 337, 69, 20}, {486, 387, 69, 20}},
        {CONTROL(cancel_but), {305, 337, 69, 20}, {405, 387, 69, 20}},
        {CONTROL(users.sortDests_chk), {212, 283, 228, 20}, {312, 333, 228, 20}},
        {CONTROL(log.level_pop), {323, 283, 121, 20}, {423, 333, 121, 20}},
        {CONTROL(factory_but), {20, 337, 150, 20}, {20, 387, 150, 20}},
        {CONTROL(users.deleteUsers_but), {38, 283, 69, 20}, {38, 333, 69, 20}},
        {CONTROL(log.clearLog_but), {37, 283, 58, 18}, {37, 333, 58, 18}},
        {CONTROL(log.scan_bvb), {107, 283, 101, 18}, {107, 333, 101, 18}},
        {CONTROL(receiving.receivingState_pop), {411, 64, 31, 20}, {411, 64, 31, 20}},
        {CONTROL(appearance.offlineColor_lbl), {44, 106, 110, 20}, {44, 106, 110, 20}},
        {CONTROL(receiving.icon_chk), {54, 173, 163, 21}, {54, 173, 163, 21}},
        {CONTROL(networking.listenPort_txt), {248, 62, 80, 22}, {248, 62, 80, 22}},
        {CONTROL(networking.netPass_txt), {248, 91, 194, 22}, {248, 91, 294, 22}},
        {CONTROL(networking.directToServer_chk), {54, 274, 281, 20}, {54, 274, 281, 20}},
        {CONTROL(networking.netPassNote_lbl), {54, 221, 388, 26}, {54, 221, 488, 26}},
        {CONTROL(networking.serverNote_lbl), {336, 248, 106, 20}, {336, 248, 206, 20}},
        {CONTROL(appearance.StaticText13), {420, 256, 21, 20}, {420, 256, 21, 20}},
    };
    preferencesForm form;
    form.show();
    EXPECT_EQ(form.size(), QSize(475, 377));
    EXPECT_EQ(form.minimumSize(), QSize(475, 377));
    EXPECT_EQ(form.controls().size(), 68u);
    for (const placeCase& c : cases)
        EXPECT_EQ(windowPlace(form, c.control(form)), c.place) << c.name;

    form.resize(575, 427);
    for (const placeCase& c : cases)
        EXPECT_EQ(windowPlace(form, c.control(form)), c.enlarged) << c.name << " enlarged";
}

// No two controls of one page cover each other (a label by its text), as
// made and in a larger window, where some stretch and some move with the
// edges.
TEST(PreferencesFormTest, NoTwoControlsOfAPageOverlap)
{
    preferencesForm form;
    form.show();
    for (const QSize size : {QSize(475, 377), QSize(575, 427), QSize(875, 677)}) {
        form.resize(size);
        for (std::int32_t tab = 0; tab < form.controlPanel->tabs()->count(); ++tab) {
            const QWidget* page = form.controlPanel->page(tab);
            // Each shown control of the page with its number in creation order.
            std::vector<std::pair<std::size_t, QRect>> shown;
            for (std::size_t n = 0; n < form.controls().size(); ++n) {
                const QWidget* control = form.controls()[n];
                if (page->isAncestorOf(control) && control->isVisibleTo(page))
                    shown.emplace_back(n, coveredPlace(form, control));
            }
            EXPECT_FALSE(shown.empty()) << "tab " << tab;
            for (std::size_t i = 0; i < shown.size(); ++i)
                for (std::size_t j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(shown[i].second.intersects(shown[j].second))
                        << "tab " << tab << " at " << size.width() << "x" << size.height() << ": controls "
                        << shown[i].first << " and " << shown[j].first << " at " << text(shown[i].second) << " and "
                        << text(shown[j].second);
        }
    }
}

TEST(PreferencesFormTest, PanelShowsOnePageAndRaisesChangeForEveryNewValue)
{
    preferencesForm form;
    form.show();
    EXPECT_EQ(form.controlPanel->value(), 0);
    EXPECT_EQ(form.controlPanel->tabs()->count(), 6);
    EXPECT_EQ(form.controlPanel->tabs()->tabText(3), "Misc.");
    EXPECT_TRUE(form.receiving.icon_chk->isVisible());
    EXPECT_FALSE(form.receiving.receivingState_pop->isVisible());
    EXPECT_FALSE(form.log.log_txt->isVisible());

    int changes = 0;
    form.controlPanel->Change = [&] { ++changes; };
    form.controlPanel->setValue(5);
    form.controlPanel->setValue(5);
    form.controlPanel->setValue(9);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(form.log.log_txt->isVisible());
    EXPECT_FALSE(form.users.users->isVisible());
    EXPECT_FALSE(form.receiving.icon_chk->isVisible());
}

TEST(PreferencesFormTest, ControlsCarryTheirTextsRangesAndItems)
{
    preferencesForm form;
    EXPECT_EQ(form.receiving.receiveVol_sldr->minimum(), 5);
    EXPECT_EQ(form.receiving.receiveVol_sldr->maximum(), 100);
    EXPECT_EQ(form.receiving.receiveVol_sldr->pageStep(), 20);
    EXPECT_FALSE(form.receiving.receiveVol_sldr->hasTracking()) << "the value is reported when the thumb is let go";
    EXPECT_EQ(form.appearance.speed_sldr->minimum(), 10);
    EXPECT_EQ(form.appearance.transparent_sldr->maximum(), 50);
    EXPECT_EQ(form.log.level_pop->count(), 5);
    EXPECT_EQ(form.log.level_pop->itemText(4), "Debugging");
    EXPECT_EQ(form.receiving.receivingState_pop->itemText(2), "File and Message");
    EXPECT_EQ(form.receiving.receiveSound_pop->count(), 0);
    EXPECT_EQ(form.users.users->columnCount(), 5);
    EXPECT_EQ(form.users.users->headerItem()->text(3), "Server");
    EXPECT_EQ(form.users.users->columnWidth(0), 200);
    EXPECT_EQ(form.users.users->columnWidth(4), 0);
    EXPECT_TRUE(form.log.log_txt->isReadOnly());
    EXPECT_EQ(form.receiving.receiveVol1_lbl->font().pixelSize(), 11);
    EXPECT_EQ(form.receiving.volume_lbl->font().pixelSize(), 12);
    EXPECT_TRUE(form.ok_but->isDefault());
    EXPECT_EQ(form.misc.quitConfirm_chk->text(), "Ask before quitting Velloq!");
    EXPECT_EQ(form.networking.netPass_lbl->text(), "Network password:");
    EXPECT_EQ(form.networking.netPass_txt->echoMode(), QLineEdit::Password) << "the password is never shown";
}

// How many characters of a password the field shows whole: with more, the
// field scrolls its dots and the first is cut at its left edge, so that the
// person counts one dot less than they typed.
int passwordShownWhole(QLineEdit& field)
{
    // The cursor's place as the field last painted itself, scrolled or not.
    const auto cursorAfterPaint = [&field](const QString& text) {
        field.setText(text);
        field.end(false);
        field.grab();
        return field.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    const int start = cursorAfterPaint(QString());
    int shown = 0;
    for (int length = 1; length <= 64; ++length) {
        const int end = cursorAfterPaint(QString(length, QLatin1Char('p')));
        const int width = qRound(QFontMetricsF(field.font()).horizontalAdvance(field.displayText()));
        if (end - start < width - 1)
            break;
        shown = length;
    }
    return shown;
}

TEST(PreferencesFormTest, ThePasswordFieldShowsEveryDotOfAPasswordOfSixteenCharacters)
{
    preferencesForm form;
    form.show();
    form.controlPanel->setValue(4);
    EXPECT_GE(passwordShownWhole(*form.networking.netPass_txt), 16);
    // A window made wider shows a longer one whole.
    const int shown = passwordShownWhole(*form.networking.netPass_txt);
    form.resize(575, 427);
    EXPECT_GT(passwordShownWhole(*form.networking.netPass_txt), shown);
}

TEST(PreferencesFormTest, FocusFollowsTheOrderNotThePlaces)
{
    preferencesForm form;
    form.show();
    // On the Receiving page the Bounce box (0) comes before the Sound box (1)
    // though it stands lower.
    QWidget* next = form.receiving.icon_chk->nextInFocusChain();
    while (next && next != form.receiving.receiveSound_chk && next->focusPolicy() == Qt::NoFocus)
        next = next->nextInFocusChain();
    EXPECT_EQ(next, form.receiving.receiveSound_chk);
    EXPECT_EQ(form.receiving.autoSaveLocation_cnv->focusPolicy(), Qt::NoFocus);
}

TEST(PreferencesFormTest, AnchorsMoveResizeOrKeep)
{
    const QSize designed(475, 377), bigger(575, 427);
    const QRect r(10, 20, 30, 40);
    EXPECT_EQ(formAnchors::placed(r, lockLeft | lockTop, designed, bigger), r);
    EXPECT_EQ(formAnchors::placed(r, lockNone, designed, bigger), r);
    EXPECT_EQ(formAnchors::placed(r, lockRight, designed, bigger), QRect(110, 20, 30, 40));
    EXPECT_EQ(formAnchors::placed(r, lockBottom, designed, bigger), QRect(10, 70, 30, 40));
    EXPECT_EQ(formAnchors::placed(r, lockLeft | lockRight | lockTop | lockBottom, designed, bigger),
              QRect(10, 20, 130, 90));
    EXPECT_EQ(formAnchors::placed(r, lockRight | lockBottom, designed, QSize(400, 300)), r)
        << "never placed for a window below its minimum";
}

} // namespace
} // namespace velloq
