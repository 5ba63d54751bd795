/*
 * Asks the user for a folder, a colour or scan settings in dialogs over the active window, and
 * converts folders and colours between Qt's types and the program's own. A cancelled folder or
 * colour dialog gives an empty optional, which callers must tell from a choice.
 */
#include "ui/preferences/apppreferencesservices.h"

#include "platform/exceptions.h"
#include "ui/dialogs/scanrangelistwindow.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>

namespace velloq {

bool appPreferencesServices::editScanList(std::string& ranges, std::int32_t& timeout, std::int32_t& maxConnections)
{
    OXnetworking* networking = app_.networkingSettings();
    if (!networking)
        throw NilObjectException("no networking settings for the scan-range list window");
    // The address goes in as a function, so it is looked up when called for and not up front.
    return editScanRanges(
        QApplication::activeWindow(), *networking, [this] { return app_.localIPaddress(); }, ranges, timeout,
        maxConnections);
}

std::optional<std::string> appPreferencesServices::chooseFolder(const std::string& start)
{
    // A start folder that does not exist is replaced by an empty path, which leaves the starting
    // place to Qt.
    const QString startFolder =
        QDir(QString::fromStdString(start)).exists() ? QString::fromStdString(start) : QString();
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), QString(), startFolder);
    if (chosen.isEmpty())
        return std::nullopt;
    return QDir(chosen).absolutePath().toStdString();
}

std::optional<Color> appPreferencesServices::chooseColor(Color start, const std::string& prompt)
{
    const QColor chosen = QColorDialog::getColor(QColor(start.red, start.green, start.blue),
                                                 QApplication::activeWindow(), QString::fromStdString(prompt));
    // Cancelling gives an invalid colour, not the start colour.
    if (!chosen.isValid())
        return std::nullopt;
    return Color{static_cast<std::uint8_t>(chosen.red()), static_cast<std::uint8_t>(chosen.green()),
                 static_cast<std::uint8_t>(chosen.blue())};
}

void appPreferencesServices::beep()
{
    QApplication::beep();
}

} // namespace velloq
