// The people list on screen (offscreen): a name wider than the list ends in
// "…", and the pointer resting on its row shows it whole, as plain text.
#include "ui/mainwindow/peoplelistwidget.h"

#include "ui/mainwindow/peoplelistfixture.h"
#include "ui/mainwindow/peoplelistlook.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

#include <gtest/gtest.h>

namespace velloq {
namespace {

constexpr Color kBlack{0x00, 0x00, 0x00};

class PeopleListWidget : public testing::PeopleListTest {
protected:
    PeopleListWidget()
        : pulses(window, [] { return kBlack; })
    {
        know("Al", true);
        know(longName, true);
        know(markupName, false);
        open();
        look = std::make_unique<peopleListLook>(listBox, *handler, pulses);
        look->dests_lb_Open();
        look->userListRowHeight = 16;
        widget = std::make_unique<peopleListWidget>(listBox, *look);
        widget->resize(120, 200);
        widget->show();
        QApplication::processEvents();
    }

    std::int32_t rowOf(const std::string& name) const
    {
        for (std::int32_t row = 0; row < listBox.rowCount(); ++row)
            if (listBox.cell(row, 0) == name)
                return row;
        return -1;
    }

    // The tooltip the pointer resting on the row brings up; empty for none.
    QString toolTipAt(std::int32_t row)
    {
        QToolTip::hideText();
        const QPoint at(20, row * 16 + 8);
        QHelpEvent help(QEvent::ToolTip, at, widget->viewport()->mapToGlobal(at));
        QApplication::sendEvent(widget->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    const std::string longName = "Bartholomew Fitzgerald-Worthington the Third";
    const std::string markupName = "<b>Zed</b> Ypsilon-Xavier-Wolfgang-Vladimir";
    testing::FakePulseWindow window;
    pulsingNames pulses;
    std::unique_ptr<peopleListLook> look;
    std::unique_ptr<peopleListWidget> widget;
};

TEST_F(PeopleListWidget, ALongNameEndsInAnEllipsisAndItsTooltipShowsItWhole)
{
    const std::int32_t row = rowOf(longName);
    ASSERT_GE(row, 0);
    const QString shown = widget->shownName(row);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(QString::fromStdString(longName).startsWith(shown.chopped(1)));
    EXPECT_LE(widget->viewport()->fontMetrics().horizontalAdvance(shown), widget->viewport()->width());
    EXPECT_EQ(widget->tipFor(row).lines(), std::vector<std::string>{longName});
    EXPECT_TRUE(toolTipAt(row).contains(QString::fromStdString(longName)));

    // A name that fits is drawn as it is and brings up no tooltip.
    const std::int32_t shortRow = rowOf("Al");
    EXPECT_EQ(widget->shownName(shortRow), "Al");
    EXPECT_TRUE(widget->tipFor(shortRow).lines().empty());

    // Wide enough, the long name fits too.
    widget->resize(600, 200);
    QApplication::processEvents();
    EXPECT_EQ(widget->shownName(row).toStdString(), longName);
    EXPECT_TRUE(widget->tipFor(row).lines().empty());
}

TEST_F(PeopleListWidget, ATooltipShowsANameAsPlainText)
{
    const std::int32_t row = rowOf(markupName);
    ASSERT_GE(row, 0);
    const QString tip = widget->tipFor(row).text();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Zed&lt;/b&gt;"))) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
}

} // namespace
} // namespace velloq
