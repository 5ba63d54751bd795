/*
 * Puts the application's questions, internal errors and log on standard Qt widgets. The two
 * dialogs block their caller until the user answers, and both reach the program through
 * VelloqApp::instance(), which may be null. The log field is filled from the log file once, at
 * construction; later changes go through QtLogField, which edits the text document directly.
 */
#include "app/qtshellwindows.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTextCursor>

#include <fstream>
#include <iterator>

namespace velloq {

bool QtWelcomePrompt::init(std::string& name)
{
    QString proposed = QString::fromStdString(name);
    for (;;) {
        bool ok = false;
        const QString answer = QInputDialog::getText(nullptr, QStringLiteral("Welcome to Velloq!"),
                                                     QStringLiteral("Your name as the others will see it:"),
                                                     QLineEdit::Normal, proposed, &ok);
        // Cancelling leaves the caller's name untouched.
        if (!ok)
            return false;
        const std::string chosen = answer.toStdString();
        VelloqApp* app = VelloqApp::instance();
        // Without an application object there is no router to ask, so any name passes.
        if (!app || app->router->validateName(chosen, true)) {
            name = chosen;
            return true;
        }
        QApplication::beep();
        // The next round offers the refused answer for correction instead of the first proposal.
        proposed = answer;
    }
}

void QtInternalErrorWindow::init(const std::string& name)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Velloq!"),
                    QStringLiteral("Internal Error: %1").arg(QString::fromStdString(name)));
    box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    QPushButton* quit = box.addButton(QStringLiteral("Quit"), QMessageBox::DestructiveRole);
    box.exec();
    // Any other way of closing the box lets the program go on.
    if (box.clickedButton() == quit)
        if (VelloqApp* app = VelloqApp::instance())
            app->quit(0);
}

std::size_t QtLogField::characterCount() const
{
    // Qt counts the closing paragraph separator too: an empty document reports 1, which gives 0
    // here.
    return static_cast<std::size_t>(field.document()->characterCount() - 1);
}

void QtLogField::removeLeadingCharacters(std::size_t count)
{
    QTextCursor cursor(field.document());
    cursor.movePosition(QTextCursor::Start);
    // KeepAnchor holds the start in place, so the move selects the first count characters for
    // removal.
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, static_cast<int>(count));
    cursor.removeSelectedText();
}

void QtLogField::appendText(const std::string& line)
{
    QTextCursor cursor(field.document());
    // A cursor of its own leaves the user's selection alone; no line break is added.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdString(line));
}

QtPreferencesWindow::QtPreferencesWindow(const FolderItem& logFile)
{
    // A file that cannot be opened reads as empty text, so the log starts blank.
    std::ifstream in(logFile.path(), std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    log_.field.setPlainText(QString::fromStdString(saved));
}

} // namespace velloq
