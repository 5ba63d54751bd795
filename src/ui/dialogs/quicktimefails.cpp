/*
 * Builds the QuickTime notice and keeps at most one made through open. showQuickTimeNoticeWhenDue
 * tests both conditions, gets the notice from open and shows it. Closing the notice deletes it,
 * and its destructor clears made, so a later open builds a new one. A press on the link runs from
 * linkLabel through its callback to openURL_.
 */
#include "ui/dialogs/quicktimefails.h"

#include "ui/controls/fixedcontrols.h"
#include "ui/dialogs/backdropcanvas.h"
#include "ui/dialogs/dialogcontrols.h"

#include <QMouseEvent>

namespace velloq {
namespace {

// Set by open alone, so current does not find a notice that was constructed directly.
WindowQuickTimeFails* made = nullptr;

// A line of text that opens a page when pressed, with the pointing hand over it.
class linkLabel : public QLabel {
public:
    linkLabel(QWidget* parent, std::function<void()> pressed)
        : QLabel(parent)
        , pressed_(std::move(pressed))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Acts on the press of any mouse button, without waiting for the release; an empty
        // callback leaves the text without effect.
        if (pressed_)
            pressed_();
        QLabel::mousePressEvent(event);
    }

private:
    std::function<void()> pressed_;
};

} // namespace

WindowQuickTimeFails::WindowQuickTimeFails(std::shared_ptr<QImage> logo, std::function<void(const QUrl&)> openURL)
    : openURL_(std::move(openURL))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // An empty title would show the program's name instead.
    setWindowTitle(QStringLiteral(" "));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint);
    QWidget* content = contentUnderMenuBar(*this, 303, 129, true);

    // The "$" stands for the program's name. Only the first one is replaced below, so "within $,
    // please" becomes "within Velloq!, please".
    explanation_lbl = staticText(*content,
                                 QStringLiteral("In order to use Apple system sounds within $, please upgrade to "
                                                "QuickTime Player version 7.0.3 or better."),
                                 98, 14, 185, 64, 12, true);
    explanation_lbl->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The label's open event puts the program's name in.
    explanation_lbl->setText(
        explanation_lbl->text().replace(explanation_lbl->text().indexOf('$'), 1, QStringLiteral("Velloq!")));
    auto* Canvas1 = new backdropCanvas(content, std::move(logo));
    Canvas1->setGeometry(20, 14, 66, 64);

    quickTime_lbl = new linkLabel(content, [this] {
        if (openURL_)
            openURL_(QUrl(QString::fromLatin1(downloadPage)));
    });
    quickTime_lbl->setTextFormat(Qt::PlainText);
    quickTime_lbl->setText(QStringLiteral("Apple QuickTime Web site"));
    place(*quickTime_lbl, 20, 90, 180, 19, 13);
    // The font is read after place has run, so the underline is added to the font the label has by
    // then.
    QFont underlined = quickTime_lbl->font();
    underlined.setUnderline(true);
    quickTime_lbl->setFont(underlined);
    QPalette colours = quickTime_lbl->palette();
    colours.setColor(QPalette::WindowText, QColor(0x0C, 0x01, 0xC3));
    quickTime_lbl->setPalette(colours);
}

WindowQuickTimeFails::~WindowQuickTimeFails()
{
    // A notice made without open must not clear the pointer to the one that open made.
    if (made == this)
        made = nullptr;
}

WindowQuickTimeFails& WindowQuickTimeFails::open(std::shared_ptr<QImage> logo, std::function<void(const QUrl&)> openURL)
{
    // The arguments count only when a notice is made; one that exists keeps its own logo and
    // openURL.
    if (!made)
        made = new WindowQuickTimeFails(std::move(logo), std::move(openURL));
    return *made;
}

WindowQuickTimeFails* WindowQuickTimeFails::current()
{
    return made;
}

WindowQuickTimeFails* showQuickTimeNoticeWhenDue(bool firstLaunch, bool quickTimeFails, std::shared_ptr<QImage> logo,
                                                 std::function<void(const QUrl&)> openURL)
{
    if (!firstLaunch || !quickTimeFails)
        return nullptr;
    WindowQuickTimeFails& notice = WindowQuickTimeFails::open(std::move(logo), std::move(openURL));
    notice.show();
    return &notice;
}

} // namespace velloq
