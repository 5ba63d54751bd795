#pragma once
// What the people list tests share: the destination list tests' node "me"
// with its list over scratch files, a people list box filled by its handler,
// pictures told apart by their size, and a window that writes down what the
// pulse shows.
#include "destinations/windowpeople.h"
#include "support/destinationsfixture.h"
#include "support/testproofs.h"
#include "transport/qznode.h"
#include "ui/listboxes/peoplelistboxhandler.h"
#include "ui/listboxes/selectablelistbox.h"
#include "ui/mainwindow/pulsingnames.h"

#include <QImage>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing {

class FakePictures : public destStatusPictures {
public:
    std::shared_ptr<QImage> destOn() override { return on; }
    std::shared_ptr<QImage> destOff() override { return off; }
    std::shared_ptr<QImage> destDash() override { return dash; }

    std::shared_ptr<QImage> on = std::make_shared<QImage>(1, 1, QImage::Format_ARGB32);
    std::shared_ptr<QImage> off = std::make_shared<QImage>(2, 2, QImage::Format_ARGB32);
    std::shared_ptr<QImage> dash = std::make_shared<QImage>(3, 3, QImage::Format_ARGB32);
};

class FakePulseWindow : public pulseWindow {
public:
    void redrawList() override { ++repaints; }
    void setSendingTextVisible(bool visible) override { sendingVisible = visible; }
    void setSendingWord(const std::string& word) override { sendingWord = word; }
    void setDotVisible(std::int32_t index, bool visible) override { dots[index] = visible; }

    // The dots shown, as the strip reads: "..." for three.
    std::string shownDots() const
    {
        std::string shown;
        for (const auto& [index, visible] : dots)
            shown += visible ? "." : "";
        return shown;
    }

    int repaints = 0;
    bool sendingVisible = false;
    std::string sendingWord = "Sending";
    std::map<std::int32_t, bool> dots;
};

class PeopleListTest : public DestinationsTestOf<QZnode> {
protected:
    PeopleListTest()
        : people(openList())
    {
        node.setDestinations(people);
    }
    ~PeopleListTest() override
    {
        if (handler)
            handler->cleanup();
        node.setDestinations(nullptr);
    }

    // A person known at a loopback address, reachable or not.
    void know(const std::string& name, bool available)
    {
        people->addTCPIP(name, "127.0.0.2", available, "", "", "", true, TestProofs::trusted());
    }
    void hide(const std::string& name) { people->changeDataNoRefreshSave(name, "h", "1", ""); }
    QZdestinationConstRef record(const std::string& name) { return people->record(name); }

    QZdestsListBoxHandler& open(bool showOnOff = false, bool sortByLastName = false)
    {
        handler = QZdestsListBoxHandler::make(listBox, nodePeople, pictures, showOnOff, sortByLastName);
        return *handler;
    }

    // Every row as "name status", a "*" after a selected one.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> shown;
        for (std::int32_t row = 0; row < listBox.rowCount(); ++row)
            shown.push_back(listBox.cell(row, 0) + " " + listBox.cellTag(row, 0) + (listBox.selected(row) ? "*" : ""));
        return shown;
    }

    std::shared_ptr<QZdestinationList> people;
    // What the list box reads of the node's people.
    WindowPeople nodePeople{node};
    destsListBox listBox;
    FakePictures pictures;
    std::shared_ptr<QZdestsListBoxHandler> handler;
};

} // namespace velloq::testing
