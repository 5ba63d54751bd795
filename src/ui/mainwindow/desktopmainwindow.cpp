/*
 * Assembles the main window and takes it apart again. The constructor joins the list of people,
 * the handler that fills it, its look, the sending part, the transfer progress and the menu,
 * handing the later ones references to those made before; clicks and drops on rows then go from
 * the widget's list to the sending part. Those references fix the order of construction, and the
 * destructor cuts the widget's links before the members go.
 */
#include "ui/mainwindow/desktopmainwindow.h"

#include "app/qtprogresscontrols.h"
#include "destinations/windowpeople.h"
#include "platform/exceptions.h"
#include "settings/settingkeys.h"

namespace velloq {

namespace {

// The transfer progress's caption as a label of the window.
class labelCaption : public captionLabel {
public:
    explicit labelCaption(QLabel& qtLabel)
        : label(&qtLabel)
    {
    }
    std::string text() const override { return label ? label->text().toStdString() : std::string(); }
    void setText(const std::string& text) override
    {
        if (label)
            label->setText(QString::fromStdString(text));
    }

private:
    // A QPointer turns null when Qt deletes the label, so a progress that is still held elsewhere
    // then reads an empty text and writes nothing.
    QPointer<QLabel> label;
};

double shownTransparency(mainWindowServices& app)
{
    const std::shared_ptr<preferences> prefs = app.userSettings();
    return prefs ? prefs->get(settingKey::trans).doubleValue() : 0;
}

} // namespace

desktopMainWindow::desktopMainWindow(mainWindowServices& app, menuCommands& commands)
    : desktopMainWindow(app, commands, std::make_unique<mainWindowWidget>())
{
}

// The base is initialised before the members, so *widget is read before std::move empties the
// pointer. The move leaves the widget at the same address, so what the base was given stays valid.
desktopMainWindow::desktopMainWindow(mainWindowServices& app, menuCommands& commands,
                                     std::unique_ptr<mainWindowWidget> widget)
    : WindowMain(*widget, applicationScreens(), shownTransparency(app),
                 [&app] {
                     // Looked up at each call, not once at construction; without user settings the
                     // answer is a default Color.
                     const std::shared_ptr<preferences> prefs = app.userSettings();
                     return prefs ? prefs->get(settingKey::onlineColor).colorValue() : Color{};
                 })
    , mainWidget(std::move(widget))
    , pictures(app.pictures())
    , menu(app, commands)
{
    const std::shared_ptr<preferences> states = app.windowStates();
    // Throwing here leaves the object unfinished, so the destructor, with its Event_Close, does
    // not run.
    if (!app.node() || !states)
        throw NilObjectException("the main window is made before the node and the window states");
    mainWindowWidget& window = *mainWidget;

    destsHandler = QZdestsListBoxHandler::make(listBox, *app.node(), pictures, false, false);
    look = std::make_unique<peopleListLook>(listBox, *destsHandler, pulses);
    look->releaseNotification = [&app] { app.releaseNotification(); };
    pulses.askUnderWay([&app](const std::string& name) { return app.mailUnderWayTo(name); });
    peopleListWidget& list = window.placeList(listBox, *look);
    look->dests_lb_Open();

    // The transfer progress, whose bar and caption never show.
    auto bar = std::make_shared<VLQsendProgress>(std::make_shared<QtProgressBarControl>(&window.transferProgressBar()),
                                                 std::make_shared<QtVisibleControl>(&window.transferProgressCaption()));
    transferProgress =
        std::make_shared<QZtransferProgress>(bar, std::make_shared<labelCaption>(window.transferProgressCaption()));
    sending = std::make_unique<mainWindowSending>(listBox, *destsHandler, pulses, services, app, transferProgress,
                                                  app.node()->log());
    list.cellClick = [this](std::int32_t row) { sending->dests_lb_CellClick(row); };
    list.dropObject = [this](const std::vector<dragItem>& drag, std::int32_t row) {
        sending->dests_lb_DropObject(drag, row);
    };

    if (bundleResources* bundle = app.pictures())
        menu.hook(window.menu_cnv(), *bundle);

    quitRequest = [&app] { return app.quitRequest(); };
    releaseNotification = [&app] { app.releaseNotification(); };
    window.owner = this;
    open(states);
    // Shown once made; the start-up shows it again on the first launch.
    window.show();
}

desktopMainWindow::~desktopMainWindow()
{
    // Closing comes first, while the widget is still linked to its owner and list. The widget,
    // declared first, is destroyed last of the members, so it must let go of the list before the
    // list box and its look are gone.
    Event_Close();
    mainWindowWidget& window = *mainWidget;
    window.owner = nullptr;
    window.dropList();
    if (destsHandler)
        destsHandler->cleanup();
}

void desktopMainWindow::show()
{
    mainWindowWidget& window = *mainWidget;
    window.show();
    window.raise();
}

void desktopMainWindow::setSortByLastName(bool byLastName)
{
    destsHandler->setSortByLastName(byLastName);
}

void desktopMainWindow::setOnLineUsersColor(Color colour)
{
    look->onLineUsersColor = colour;
}

void desktopMainWindow::setOffLineUsersColor(Color colour)
{
    look->offLineUsersColor = colour;
}

} // namespace velloq
