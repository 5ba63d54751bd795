#include "app/desktopapplication.h"

#include <QApplication>
#include <QMessageBox>

namespace velloq {

DesktopApplication::DesktopApplication()
{
    setApp(this);
}

DesktopApplication::~DesktopApplication()
{
    setApp(nullptr);
}

void DesktopApplication::quit(int exitCode)
{
    quitting_ = true;
    QApplication::exit(exitCode);
}

void DesktopApplication::showMessageBox(const std::string& text)
{
    QMessageBox::warning(nullptr, QStringLiteral("Velloq!"), QString::fromStdString(text));
}

} // namespace velloq
