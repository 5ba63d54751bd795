/*
 * Polls a client on a timer and shows its value in a bar. setMaximum fixes the divisor that
 * setValue then uses, so it has to come before the values of a new range. A change of the bar's
 * width does not alter the scale until the next setMaximum.
 */
#include "app/progressbars.h"

#include "foundation/exceptionreporter.h"

#include <cmath>
#include <limits>

namespace velloq {
namespace {

// The whole part, held within the bar's range of numbers.
std::int32_t wholeNumber(double value)
{
    // Written as a negation so that NaN, which is not greater than 0, also gives 0.
    if (!(value > 0))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::floor(value));
}

} // namespace

pollingProgress::pollingProgress(progressClient* polledClient, std::int32_t period,
                                 std::shared_ptr<progressBarControl> progressBar)
    : client(polledClient)
    , bar(std::move(progressBar))
{
    timer.setAction(betaStuff::atEdge("pollingProgress.getValue", [this] { getValue(); }));
    timer.setPeriod(period);
}

void pollingProgress::setMaximum(double maximum)
{
    const double width = bar->width();
    // With maximum 1000 and width 200 the divisor is 5, and a value of 999 shows as 199; maximum
    // 100 keeps divisor 1. The width test also prevents a division by 0.
    if (maximum > width && width > 0) {
        // maximum / valueDivisor is the width itself; set it as such, so that
        // no rounding of the division can make it a pixel short.
        valueDivisor = maximum / width;
        bar->setMaximum(bar->width());
    } else {
        valueDivisor = 1.0;
        bar->setMaximum(wholeNumber(maximum));
    }
}

void pollingProgress::setValue(double value)
{
    const std::int32_t shown = wholeNumber(value / valueDivisor);
    if (shown != bar->value())
        bar->setValue(shown);
}

void pollingProgress::start()
{
    getValue();
    timer.setMode(Timer::Multiple);
}

void pollingProgress::stop()
{
    timer.setMode(Timer::Off);
}

void pollingProgress::getValue()
{
    // A sendProgress starts without a client; until one is set, a poll leaves the bar as it is.
    if (client)
        setValue(client->ProgressClientGetValue());
}

void pollingProgress::setVisible(bool visible)
{
    bar->setVisible(visible);
}

bool pollingProgress::getVisible()
{
    return bar->visible();
}

sendProgress::sendProgress(std::shared_ptr<progressBarControl> progressBar,
                           std::shared_ptr<visibleControl> captionControl)
    : pollingProgress(nullptr, 250, std::move(progressBar))
    , caption(std::move(captionControl))
{
}

void sendProgress::setVisible(bool visible)
{
    pollingProgress::setVisible(visible);
    if (caption)
        caption->setVisible(visible);
}

} // namespace velloq
