#pragma once
// How wide the scan-range windows' address fields and list column must be to
// show the longest address and the longest range whole, in the windows' own
// font: a field that scrolls hides an address's first digit, a column that
// cuts hides a range's end.
#include <QLineEdit>
#include <QString>
#include <QTreeWidget>

namespace velloq::scanRangeWidths {

// The longest address, and the longest range, written with the font's
// widest digit ("888.888.888.888", "888.888.888.888-888").
QString widestAddress(const QFontMetrics& metrics);
QString widestRange(const QFontMetrics& metrics);
// "888": the longest last number of a range.
QString widestNumber(const QFontMetrics& metrics);

// The width a field needs to show text whole, its frame and margins
// included; never less than width.
int fieldWidth(const QLineEdit& field, const QString& text, int width);

// The width the list's first column needs for a checked row of text; never
// less than width.
int checkedColumnWidth(QTreeWidget& list, const QString& text, int width);

} // namespace velloq::scanRangeWidths
