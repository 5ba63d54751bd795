#pragma once
// The menu bar: the File, Edit and Help menus built from the item table.
// There is one set of menus and items; every window that has a menu bar
// shows the same menus, so an item found by its name is the same item in
// every window, and enabling it enables it everywhere.
//
// Before a menu shows, and whenever another window comes to the front, the
// items are enabled afresh (menuCommands). A chosen item reaches the front
// window or the application's handler; the Edit items that nothing took act
// on the text field or list that has the keyboard focus.
#include "app/menucommands.h"

#include <QMenu>
#include <QMenuBar>
#include <QObject>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velloq {

class Menu : public QObject {
public:
    // Builds the menus; the program makes one, after the Qt application.
    Menu();
    ~Menu() override;
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    // The menu bar of the run, or nullptr when none exists.
    static Menu* instance();

    // The application's handlers and enabling rule.
    menuCommands commands;

    // A new bar over the shared menus, for the window parent (which owns it).
    QMenuBar* newMenuBar(QWidget* parent) const;

    // The item of that name (letter case does not count), or nullptr.
    QAction* item(const std::string& name) const;

    // Enables the items as they are to be now.
    void enableMenuItems();

private:
    void chosen(const std::string& name);

    std::vector<std::unique_ptr<QMenu>> menus_;
    std::vector<std::pair<std::string, QAction*>> items_;
};

// The items that windows reach by name.
QAction* FileBringToFront();
QAction* fileCloseWindow();
QAction* EditSelectAll();

} // namespace velloq
