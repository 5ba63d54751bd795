/*
 * Joins the platform's date and time texts for one moment.
 */
#include "foundation/dateutilities.h"

#include "platform/dates.h"

namespace velloq::dateUtilities {

std::string dateToString(double seconds, bool longDate)
{
    // One clock reading serves both parts, so midnight cannot fall between them.
    const double moment = seconds != 0 ? seconds : dates::now();
    const std::string date = longDate ? dates::longDate(moment) : dates::shortDate(moment);
    return date + " " + dates::longTime(moment);
}

} // namespace velloq::dateUtilities
