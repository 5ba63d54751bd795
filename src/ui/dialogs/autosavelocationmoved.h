#pragma once
// The notice that the folder for received files was gone and has been made
// again at the same place: it shows the folder's path, cut with an ellipsis
// to fit, and offers the preferences window's Receiving tab, where the
// folder can be changed. Nothing waits for it; there is at most one.
#include "ui/dialogs/noticewindow.h"

#include <QLabel>
#include <QPushButton>

#include <functional>
#include <string>

namespace velloq {

// The longest leading part of path, followed by "…", whose width (as
// widthOf measures it) fits in available. The whole path when it fits, or
// when not even "…" fits; the first two characters when "…" fits but no
// character with it does.
QString cutPathToFit(const QString& path, int available, const std::function<int(const QString&)>& widthOf);

// The canvas that draws the path on one line.
class autoSaveLocationCanvas : public QWidget {
public:
    explicit autoSaveLocationCanvas(QWidget* parent);
    void setPath(const QString& path) { path_ = path; }
    // The text the next paint draws.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
};

class WindowAutoSaveLocationMoved : public noticeWindow {
public:
    WindowAutoSaveLocationMoved(showPreferencesTab showPreferences);
    ~WindowAutoSaveLocationMoved() override;

    // The notice on screen, or a new one.
    static WindowAutoSaveLocationMoved& open(const showPreferencesTab& showPreferences);
    static WindowAutoSaveLocationMoved* current();

    // Shows the folder's path (the canvas draws it at its next paint; the
    // help tag holds it whole) and brings the notice to the front.
    void init(const std::string& path);

    QPushButton* OK_but;
    QLabel* explanation_lbl;
    QPushButton* pref_but;
    autoSaveLocationCanvas* autoSaveLocation_cnv;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void pref_but_Open();
    void pref_but_Action();

    showPreferencesTab showPreferences_;
    QWidget* content_;
};

// Tells the user that the folder at path had to be made again.
void showAutoSaveLocationMoved(const showPreferencesTab& showPreferences, const std::string& path);

} // namespace velloq
