#include "ui/dialogs/deliveryfailed.h"

#include "foundation/processdeclares.h"
#include "platform/dates.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "ui/controls/fixedcontrols.h"
#include "ui/dialogs/backdropcanvas.h"
#include "ui/dialogs/dialogcontrols.h"
#include "ui/dialogs/placeholdertext.h"

#include <algorithm>
#include <cmath>

namespace velloq {
namespace {

// The notice shows a few lines; a recipients text longer than this (it comes
// from the network) is cut before it is laid out.
constexpr qsizetype shownRecipientsLength = 1000;
// The items' names as the notice shows them: enough to tell two returns
// apart, in a line or two.
constexpr qsizetype shownItemsLength = 120;

// Seconds no calendar date can show (the reader answers infinity for a
// number too large) count as 0, like a text that is no number.
constexpr double latestShownSeconds = 1e12;

// The layout's explanation and the content's height, which a longer
// explanation makes taller.
constexpr int explanationWidth = 284;
constexpr int explanationHeight = 69;
constexpr int contentWidth = 402;
constexpr int contentHeight = 136;

// The cause as the notice's sentence: its words, ended with a full stop.
QString causeSentence(const std::string& cause)
{
    if (cause.empty())
        return {};
    QString sentence = QStringLiteral("  The reason given: ") + QString::fromStdString(cause);
    if (!sentence.endsWith(QChar('.')))
        sentence += QChar('.');
    return sentence;
}

} // namespace

QString deliveryFailedText(const std::string& recipients, const std::string& sentDate, const std::string& cause,
                           const std::string& items)
{
    double seconds = text::leadingNumber(sentDate);
    if (!std::isfinite(seconds) || std::fabs(seconds) > latestShownSeconds)
        seconds = 0;
    QString to = QString::fromStdString(recipients);
    if (to.size() > shownRecipientsLength)
        to = to.left(shownRecipientsLength) + QChar(0x2026);
    QString named = QString::fromStdString(items);
    if (named.size() > shownItemsLength)
        named = named.left(shownItemsLength) + QChar(0x2026);
    if (!named.isEmpty())
        named = QStringLiteral(" \u201C") + named + QStringLiteral("\u201D");
    return fillPlaceholders(QStringLiteral("The item(s)$5 sent to $1 at $2 on $3 could not be delivered.$4  Please see "
                                           "the Log tab of the Preferences Window for details."),
                            {{QStringLiteral("$5"), named},
                             {QStringLiteral("$3"), QString::fromStdString(dates::shortDate(seconds))},
                             {QStringLiteral("$2"), QString::fromStdString(dates::longTime(seconds))},
                             {QStringLiteral("$1"), to},
                             {QStringLiteral("$4"), causeSentence(cause)}});
}

WindowDeliveryFailed::WindowDeliveryFailed(std::shared_ptr<QImage> logo, showPreferencesTab showPreferences)
    : showPreferences_(std::move(showPreferences))
{
    setWindowTitle(QStringLiteral("Delivery Failed"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    content_ = contentUnderMenuBar(*this, contentWidth, contentHeight, true);

    auto* Canvas1 = new backdropCanvas(content_, std::move(logo));
    Canvas1->setGeometry(20, 7, 66, 64);
    explanation_lbl = staticText(*content_, {}, 98, 15, explanationWidth, explanationHeight, 13, true);
    log_but = pushButton(*content_, QStringLiteral("Open log"), 214, 96, 87, 20, 13);
    OK_but = pushButton(*content_, QStringLiteral("OK"), 313, 97, 69, 20, 12);
    setDefaultButton(OK_but);
    setTabOrder(OK_but, log_but);

    connect(OK_but, &QPushButton::clicked, this, [this] { close(); });
    connect(log_but, &QPushButton::clicked, this, [this] { log_but_Action(); });
}

void WindowDeliveryFailed::init(const std::string& recipients, const std::string& sentDate, const std::string& cause,
                                const std::string& items)
{
    explanation_lbl->setText(deliveryFailedText(recipients, sentDate, cause, items));
    fitExplanation();
    ProcessDeclares::ProcessBringAppToFront();
    show();
    raise();
    OK_but->setFocus();
}

void WindowDeliveryFailed::fitExplanation()
{
    const int taller = std::max(0, explanation_lbl->heightForWidth(explanationWidth) - explanationHeight);
    explanation_lbl->resize(explanationWidth, explanationHeight + taller);
    content_->setFixedSize(contentWidth, contentHeight + taller);
    log_but->move(214, 96 + taller);
    OK_but->move(313, 97 + taller);
}

void WindowDeliveryFailed::log_but_Action()
{
    if (showPreferences_)
        showPreferences_(5);
    ProcessDeclares::ProcessBringAppToFront();
}

WindowDeliveryFailed* showDeliveryFailed(std::shared_ptr<QImage> logo, showPreferencesTab showPreferences,
                                         const std::string& recipients, const std::string& sentDate,
                                         const std::string& cause, const std::string& items)
{
    auto* notice = new WindowDeliveryFailed(std::move(logo), std::move(showPreferences));
    notice->init(recipients, sentDate, cause, items);
    return notice;
}

} // namespace velloq
