/*
 * Works out how wide the scan-range fields and the list's address column must be for their longest
 * texts in the font and style in use. Sample texts are built from the font's widest digit, then
 * measured with the style's or the tree's own sizing, and the result is never below the width the
 * caller passes.
 */
#include "ui/dialogs/scanrangewidths.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <memory>

namespace velloq::scanRangeWidths {
namespace {

// Digits may differ in width in a proportional font; among equals the lowest is kept.
QChar widestDigit(const QFontMetrics& metrics)
{
    QChar widest = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    return widest;
}

QString digits(const QFontMetrics& metrics, int count)
{
    return QString(count, widestDigit(metrics));
}

// Room a line edit keeps beside its text on each side, and for the cursor.
constexpr int textMargin = 2;
constexpr int cursorRoom = 1;

} // namespace

QString widestAddress(const QFontMetrics& metrics)
{
    const QString part = digits(metrics, 3);
    return part + QLatin1Char('.') + part + QLatin1Char('.') + part + QLatin1Char('.') + part;
}

QString widestRange(const QFontMetrics& metrics)
{
    return widestAddress(metrics) + QLatin1Char('-') + widestNumber(metrics);
}

QString widestNumber(const QFontMetrics& metrics)
{
    return digits(metrics, 3);
}

int fieldWidth(const QLineEdit& field, const QString& text, int width)
{
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.rect = field.rect();
    option.lineWidth = field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    const QMargins margins = field.textMargins();
    const int textWidth =
        field.fontMetrics().horizontalAdvance(text) + 2 * textMargin + cursorRoom + margins.left() + margins.right();
    // The style adds its frame and padding to the text width, so the option describes the field as
    // it is drawn.
    const QSize needed =
        field.style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(textWidth, field.height()), &field);
    return std::max(width, needed.width());
}

int checkedColumnWidth(QTreeWidget& list, const QString& text, int width)
{
    // The list's own measure of a row that holds the text, taken on a row
    // that is there only for the measure.
    const int kept = list.columnWidth(0);
    auto probe = std::make_unique<QTreeWidgetItem>(QStringList{text});
    // Makes the check box count in the measured width.
    probe->setCheckState(0, Qt::Checked);
    list.insertTopLevelItem(0, probe.get());
    list.resizeColumnToContents(0);
    const int needed = list.columnWidth(0);
    // Takes the row out again while probe still owns it, so the list keeps no pointer to an item
    // about to be destroyed.
    list.takeTopLevelItem(0);
    list.setColumnWidth(0, kept);
    return std::max(width, needed);
}

} // namespace velloq::scanRangeWidths
