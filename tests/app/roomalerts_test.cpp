// The alerts about mail refused for want of room: each names the sender,
// the items and where room is wanted; they ask one at a time, gathering
// what was told meanwhile, and never inside the arrival that told them.
#include "app/roomalerts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velloq {
namespace {

class RoomAlerts : public ::testing::Test {
protected:
    struct shownAlert {
        std::string message;
        std::string explanation;
    };

    // Runs what waits for the end of the event, as the event loop would.
    void runLater()
    {
        while (!later.empty()) {
            const std::function<void()> action = later.front();
            later.erase(later.begin());
            action();
        }
    }

    std::vector<shownAlert> shown;
    std::vector<std::function<void()>> later;
    // What the user's answer lets happen while an alert is open.
    std::function<void()> whileOpen;
    roomAlerts alerts{[this](const std::string& message, const std::string& explanation) {
                          shown.push_back({message, explanation});
                          if (whileOpen)
                              std::exchange(whileOpen, nullptr)();
                      },
                      [this](std::function<void()> action) { later.push_back(std::move(action)); }};
};

TEST_F(RoomAlerts, EachNamesTheSenderTheItemsTheirSizeAndWhereRoomIsWanted)
{
    alerts.noRoomForItems("bob", "note7.txt, photos", 3u << 20,
                          "the auto-save folder /home/ann/in has room for 2.1 MB beside the disk's reserve of 64 MiB, "
                          "and the items take 3.1 MB");
    EXPECT_TRUE(shown.empty()) << "not inside the arrival";
    runLater();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "Items could not be received.");
    EXPECT_EQ(shown[0].explanation,
              "\"bob\" sent \"note7.txt, photos\" of 3.1 MB, which could not be received: the auto-save folder "
              "/home/ann/in has room for 2.1 MB beside the disk's reserve of 64 MiB, and the items take 3.1 MB."
              "\r\rMake room there, and the items are taken when their senders try again.");
}

// Refusals told while an alert is open wait for it, and the next alert
// gathers them: one alert at a time, each saying what it is about.
TEST_F(RoomAlerts, TheyAskOneAtATimeAndTheNextGathersWhatCameMeanwhile)
{
    alerts.noRoomForItems("bob", "a.txt", 1000, "room wanted");
    alerts.noRoomForItems("cy", "b.txt", 1000, "room wanted");
    whileOpen = [this] {
        alerts.noRoomForItems("dee", "c.txt", 1000, "room wanted");
        alerts.dataFolderBelowReserve("eve", "the data folder /d has 1 MB free, less than the 64 MiB it keeps");
        EXPECT_TRUE(later.empty()) << "an alert is open: no second one is due";
    };
    runLater();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].message, "Items could not be received.");
    EXPECT_NE(shown[0].explanation.find("\"bob\" sent \"a.txt\""), std::string::npos);
    EXPECT_NE(shown[0].explanation.find("\"cy\" sent \"b.txt\""), std::string::npos);
    EXPECT_EQ(shown[1].message, "Items and messages could not be received.");
    EXPECT_NE(shown[1].explanation.find("\"dee\" sent \"c.txt\""), std::string::npos);
    EXPECT_NE(shown[1].explanation.find("A message from \"eve\" could not be received: the data folder /d"),
              std::string::npos);

    // Once all are answered, the next refusal asks again.
    alerts.dataFolderBelowReserve("eve", "still short");
    runLater();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].message, "Messages could not be received.");
}

// A flood of refusals makes one alert of a few lines; the log names the rest.
TEST_F(RoomAlerts, AnAlertNamesAFewAndCountsTheRest)
{
    for (int i = 0; i < 40; ++i)
        alerts.noRoomForItems("peer" + std::to_string(i), "", 1000, "room wanted");
    runLater();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].explanation.find("\"peer4\" sent items of"), std::string::npos);
    EXPECT_EQ(shown[0].explanation.find("\"peer5\""), std::string::npos);
    EXPECT_NE(shown[0].explanation.find("And 35 more, which the log names."), std::string::npos);
}

} // namespace
} // namespace velloq
