/*
 * Shows a single application-modal notice that the folder for received files is being made again,
 * with its path cut to the width at hand. showAutoSaveLocationMoved fetches the window through
 * open, which creates it if there is none, and init then sets the path and brings the notice to
 * the front. The constructor places the controls for a fixed layout, and resizeEvent works out
 * their places afresh from the same numbers.
 */
#include "ui/dialogs/autosavelocationmoved.h"

#include "foundation/processdeclares.h"
#include "platform/exceptions.h"
#include "ui/controls/fixedcontrols.h"
#include "ui/dialogs/dialogcontrols.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace velloq {
namespace {

// The one notice that exists, or null: open sets it and the destructor clears it.
WindowAutoSaveLocationMoved* shown = nullptr;

const QChar ellipsis(0x2026);

constexpr int layoutWidth = 402;
constexpr int layoutHeight = 158;
// The path is drawn smaller than the other texts.
constexpr int pathPixelSize = 11;

// The text without its last character (a character outside the basic plane
// is two units of a QString, and goes whole).
QString withoutLastCharacter(const QString& text)
{
    // For "ab" followed by an emoji the size is 4 and cut starts at 3; units 3 and 2 form a pair,
    // so cut drops to 2 and "ab" remains. Empty text gives -1, which is raised to 0 below.
    qsizetype cut = text.size() - 1;
    if (cut > 0 && text[cut].isLowSurrogate() && text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(std::max<qsizetype>(cut, 0));
}

} // namespace

// Shortens from the end until text and ellipsis fit. With every character 10 wide and 40
// available, "abcdef" is tried as "abcde…" (60), "abcd…" (50) and "abc…" (40), which is returned.
// The path comes back whole if it fits already, or if the ellipsis alone would not be narrower
// than the space.
QString cutPathToFit(const QString& path, int available, const std::function<int(const QString&)>& widthOf)
{
    if (!(available < widthOf(path) && widthOf(QString(ellipsis)) < available))
        return path;
    QString kept = path;
    while (!kept.isEmpty()) {
        kept = withoutLastCharacter(kept);
        // Stopping here keeps a bare ellipsis from being returned.
        if (kept.isEmpty())
            break;
        if (widthOf(kept + ellipsis) <= available)
            return kept + ellipsis;
    }
    // Not even one character fits with the ellipsis.
    return path.left(2);
}

autoSaveLocationCanvas::autoSaveLocationCanvas(QWidget* parent)
    : QWidget(parent)
{
    setFont(systemFont(pathPixelSize));
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
}

QString autoSaveLocationCanvas::shownText() const
{
    const QFontMetrics metrics(font());
    // The text starts at x 0, so the 6 pixels stay free at the right. The cut is worked out on
    // every call, so a wider window shows more of the path.
    return cutPathToFit(path_, width() - 6,
                        [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
}

void autoSaveLocationCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    // The 10 is the text's baseline, not its top edge.
    painter.drawText(0, 10, shownText());
}

WindowAutoSaveLocationMoved::WindowAutoSaveLocationMoved(showPreferencesTab showPreferences)
    : showPreferences_(std::move(showPreferences))
{
    setWindowTitle(QStringLiteral("Velloq!"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    content_ = contentUnderMenuBar(*this, layoutWidth, layoutHeight, false);

    OK_but = pushButton(*content_, QStringLiteral("OK"), 313, 118, 69, 20, 12);
    setDefaultButton(OK_but);
    explanation_lbl = staticText(
        *content_,
        QStringLiteral(
            "The folder which is used to save incoming files no longer exists.  This folder will be recreated "
            "and incoming files will be saved there.  If you would like to change this location, you may do "
            "so in the Preferences Window.  \n"),
        20, 14, 362, 66, 12, true);
    pref_but = pushButton(*content_, QStringLiteral("Caption"), 171, 117, 130, 20, 12);
    // Replaces the provisional caption and width; it reads the position of OK, which must be
    // placed before.
    pref_but_Open();
    autoSaveLocation_cnv = new autoSaveLocationCanvas(content_);
    autoSaveLocation_cnv->setGeometry(20, 85, 362, 20);

    connect(OK_but, &QPushButton::clicked, this, [this] { close(); });
    connect(pref_but, &QPushButton::clicked, this, [this] { pref_but_Action(); });

    // As wide as the user likes, never taller or shorter.
    adjustSize();
    setMinimumSize(size());
    setMaximumSize(32000, height());
}

WindowAutoSaveLocationMoved::~WindowAutoSaveLocationMoved()
{
    if (shown == this)
        shown = nullptr;
}

WindowAutoSaveLocationMoved& WindowAutoSaveLocationMoved::open(const showPreferencesTab& showPreferences)
{
    // The callback counts only when the window is created; a notice already open keeps the one it
    // was given first.
    if (!shown)
        shown = new WindowAutoSaveLocationMoved(showPreferences);
    return *shown;
}

WindowAutoSaveLocationMoved* WindowAutoSaveLocationMoved::current()
{
    return shown;
}

void WindowAutoSaveLocationMoved::init(const std::string& path)
{
    const QString folder = QString::fromStdString(path);
    autoSaveLocation_cnv->setPath(folder);
    // The tag makes Qt treat the tooltip as rich text, and escaping makes characters such as "<"
    // or "&" in the path appear as themselves.
    autoSaveLocation_cnv->setToolTip(QStringLiteral("<qt>") + folder.toHtmlEscaped() + QStringLiteral("</qt>"));
    ProcessDeclares::ProcessBringAppToFront();
    show();
    raise();
    activateWindow();
}

void WindowAutoSaveLocationMoved::pref_but_Open()
{
    // The caption decides the width; the button ends 12 pixels left of OK.
    pref_but->setText(QStringLiteral("Open Preferences Window"));
    // The 40 leaves room around the caption. With OK at 313, a caption 150 wide gives a button 190
    // wide that starts at 111 and ends at 301.
    const int width = QFontMetrics(pref_but->font()).horizontalAdvance(pref_but->text()) + 40;
    pref_but->setGeometry(OK_but->x() - 12 - width, 117, width, 20);
}

void WindowAutoSaveLocationMoved::pref_but_Action()
{
    // With no callback the button merely closes the notice.
    if (showPreferences_)
        showPreferences_(0);
    ProcessDeclares::ProcessBringAppToFront();
    close();
}

void WindowAutoSaveLocationMoved::resizeEvent(QResizeEvent* event)
{
    // The buttons keep their distance to the right edge; the text and the
    // path widen with the window.
    const int dx = content_->width() - layoutWidth;
    // Places are computed from the original layout, not from the previous position, so repeated
    // resizing adds up no error. With the content 502 wide, dx is 100 and OK moves to 413.
    OK_but->move(313 + dx, OK_but->y());
    // Needs the new position of OK, so it must follow the move above.
    pref_but->move(OK_but->x() - 12 - pref_but->width(), pref_but->y());
    explanation_lbl->resize(362 + dx, explanation_lbl->height());
    autoSaveLocation_cnv->resize(362 + dx, autoSaveLocation_cnv->height());
    noticeWindow::resizeEvent(event);
}

void showAutoSaveLocationMoved(const showPreferencesTab& showPreferences, const std::string& path)
{
    // If the notice is already open, it is given the new path and brought forward again.
    WindowAutoSaveLocationMoved::open(showPreferences).init(path);
}

} // namespace velloq
