/*
 * Turns stored seconds into text for the user: each formatter goes through local() and lets the
 * system locale write the date or time part, while now() asks the installed Clock.
 */
#include "platform/dates.h"

#include "platform/clock.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace velloq::dates {
namespace {
QDateTime local(double seconds)
{
    // Rounded to the nearest millisecond: 2082844800.0 gives 0, the Unix epoch, and earlier
    // moments give negative counts.
    auto ms = static_cast<qint64>(std::llround((seconds - kSecondsFrom1904To1970) * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}
} // namespace

double now()
{
    return Clock::current().now();
}

std::string shortDate(double seconds)
{
    return QLocale::system().toString(local(seconds).date(), QLocale::ShortFormat).toStdString();
}

std::string longDate(double seconds)
{
    return QLocale::system().toString(local(seconds).date(), QLocale::LongFormat).toStdString();
}

std::string longTime(double seconds)
{
    return QLocale::system().toString(local(seconds).time(), QLocale::LongFormat).toStdString();
}

} // namespace velloq::dates
