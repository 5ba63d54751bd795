/*
 * Joins the main window's saved state, parking, fading and pulses, and passes on what its widget
 * reports. Pointer, move and menu events go to parking_, which holds the fader. Opacity goes the
 * other way, through the private transparentWindow face to the controls, and the end of a fade
 * comes back through fadingDone to parking_. At close the window is parked first and its state
 * saved after that.
 */
#include "ui/mainwindow/windowmain.h"

#include "foundation/application.h"
#include "foundation/exceptionreporter.h"
#include "platform/exceptions.h"

namespace velloq {

namespace {

using betaStuff::reporting;

// Levels of the window's transparency, in percent, and the fade speed in
// percent per millisecond.
constexpr double hiddenTransparency = 50;
// A fade across 50 percent takes 50 / 0.2 = 250 ms.
constexpr double fadeSpeed = 0.2;

} // namespace

// parking_ is built from *fader_, so fader_ must stay declared before it in the class: members are
// initialised in the order of their declaration.
WindowMain::WindowMain(mainWindowControls& windowControls, const ScreenLayout& screens, double shownTransparency,
                       std::function<Color()> onlineColor)
    : framedStateWindow(windowControls.frame())
    , pulses(windowControls, std::move(onlineColor))
    , controls(windowControls)
    , fader_(std::make_shared<TransparencyFader>(static_cast<transparentWindow&>(*this), shownTransparency,
                                                 hiddenTransparency, fadeSpeed))
    , parking_(*this, *this, *fader_, screens)
{
    myTransparencyHandler = fader_;
    parking_.setListRedraw([this] { this->controls.redrawList(); });
}

void WindowMain::open(std::shared_ptr<preferences> states)
{
    initWinStates(std::move(states), stateKey);
}

void WindowMain::makeNewWindowState()
{
    setLeft(100);
    homeEdge = static_cast<std::int32_t>(ScreenEdge::left);
    homeValue = 100;
    homeState = homeStateOut;
    homeOldSize = 200;
    // Made last, because it is constructed from this window, whose fields are set above.
    myState = std::make_shared<VelloqWinState>(*this);
}

bool WindowMain::sanityCheck()
{
    bool refused = true;
    refused = parking_.sanityCheck(*myState);
    return refused;
}

bool WindowMain::Moved()
{
    // Stays false when the body ends before parking_ has answered.
    bool veto = false;
    reporting("WindowMain:moved", [&] { veto = parking_.windowMoved(); });
    return veto;
}

bool WindowMain::Event_CancelClose(bool appQuitting)
{
    // An application that is already quitting is not asked again, so quitRequest cannot hold the
    // window open here.
    if (appQuitting)
        return false;
    bool keepOpen = false;
    reporting("WindowMain:cancelClose", [&] {
        keepOpen = quitRequest && quitRequest();
        if (!keepOpen)
            if (Application* app = App())
                app->quit(0);
    });
    return keepOpen;
}

void WindowMain::Event_Close()
{
    if (closed)
        return;
    // Set before the work, so that a second call returns at once, even one made while parkForClose
    // runs.
    closed = true;
    reporting("WindowMain:close", [this] {
        // Parking comes before setStateFromWindow, so that the state is taken from the window
        // after it has been parked.
        parking_.parkForClose();
        if (!myState || !winStates)
            return;
        myState->setStateFromWindow(*this);
        saveStates();
    });
}

void WindowMain::Event_MouseEnter()
{
    reporting("WindowMain:mouseEnter", [this] {
        if (releaseNotification)
            releaseNotification();
        parking_.pointerEntered();
    });
}

void WindowMain::Event_MouseExit()
{
    reporting("WindowMain:mouseExit", [this] { parking_.pointerLeft(); });
}

void WindowMain::Event_MouseDown()
{
    reporting("WindowMain:mouseDown", [this] {
        if (releaseNotification)
            releaseNotification();
    });
}

void WindowMain::edge_cnv_DragEnter()
{
    parking_.dragEnteredStrip();
}

void WindowMain::menuOpened()
{
    reporting("WindowMain:menuOpened", [this] { parking_.menuOpened(); });
}

void WindowMain::menuClosed(bool pointerInside)
{
    reporting("WindowMain:menuClosed", [&] { parking_.menuClosed(pointerInside); });
}

void WindowMain::HomePopOut()
{
    parking_.HomePopOut();
}

void WindowMain::homeGoHome()
{
    parking_.homeGoHome();
}

void WindowMain::homeGoToEdge(bool popping)
{
    parking_.homeGoToEdge(popping);
}

void WindowMain::controlPulseTimer(bool sending, bool start, const std::string& name)
{
    pulses.controlPulseTimer(sending, start, name);
}

void WindowMain::setUserListTextAttributes(const TextAttributesRef& style)
{
    // A null style keeps the last one, which is applied again. The style must be set before the
    // height is measured, and the redraw comes last because a new row height counts from the next
    // redraw on.
    if (style)
        myUserListTextAttributes = style;
    if (myUserListTextAttributes)
        myUserListTextAttributes->setListBoxStyle(controls.listStyle());
    userListRowHeight = controls.listTextHeight();
    controls.setListRowHeight(userListRowHeight);
    controls.redrawList();
}

void WindowMain::setHomeColor(Color colour)
{
    homeColor = colour;
    controls.setStripColor(colour);
}

void WindowMain::transparencyPrefChanged(double percent)
{
    parking_.transparencyPrefChanged(percent);
}

void WindowMain::setHomeHideSpeed(std::int32_t speed)
{
    parking_.setHomeHideSpeed(speed);
}

void WindowMain::homeSetCanvas(bool parked)
{
    // Parking hides the dots and the sending text; leaving the strip does not show them here, it
    // just gives the pulse timer its new hide state.
    pulses.myPulseTimer.setHideState(parked);
    if (parked) {
        for (std::int32_t dot = pulseTimer::kDotCount - 1; dot >= 0; --dot)
            controls.setDotVisible(dot, false);
        controls.setSendingTextVisible(false);
    }
    controls.setStripLook(parked);
}

void WindowMain::fadingDone(std::int32_t direction)
{
    parking_.fadingDone(direction);
}

} // namespace velloq
