#include "foundation/qzstuff.h"

#include "foundation/logger.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>

namespace velloq::QZstuff {
namespace {

// The colours given to newly known people. Two pairs of rows repeat a
// colour; the pick works on all 21 rows all the same, so every node keeps
// giving one name the same colour.
constexpr std::array<Color, 21> userColorTable{{
    {127, 0, 0},   {0, 127, 0},  {0, 0, 127},   {127, 63, 0},  {127, 0, 63},  {63, 127, 0},  {0, 127, 63},
    {63, 0, 127},  {0, 63, 127}, {127, 127, 0}, {127, 0, 127}, {127, 127, 0}, {0, 127, 255}, {127, 0, 127},
    {0, 127, 127}, {190, 63, 0}, {190, 0, 63},  {63, 190, 0},  {0, 190, 63},  {63, 0, 190},  {0, 63, 190},
}};

} // namespace

void QZNlog(logger* log, std::int32_t level, const std::string& source, const std::string& text)
{
    if (log)
        log->log(level, source, text);
}

bool QZNhasNodeFlag(const std::string& flags, const std::string& flag)
{
    return !flag.empty() && text::findIgnoringCase(flags, flag) != std::string::npos;
}

Color QZNuserColorPickRandom(const std::string& name)
{
    std::uint64_t b = 19;
    // By characters, each weighing its Unicode code point.
    for (const char32_t code : QString::fromStdString(name).toUcs4()) {
        b = b * code % userColorTable.size() + 1;
        yieldToOtherThreads();
    }
    return userColorTable[b - 1];
}

} // namespace velloq::QZstuff
