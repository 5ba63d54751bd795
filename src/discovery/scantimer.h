#pragma once
// Scans that nobody asked for. The scan timer ticks once a minute while the
// networking setting of scanning on a schedule is on and asks for a scan when
// more than the schedule's length has passed since its last one, counted in
// minutes, hours or days as the schedule's unit setting says (0, 1 or 2); it
// learns the three settings as a client of the networking settings. The scan
// starter asks for the first scan one second after start-up. Both only ask:
// the messenger starts a scan unless one runs.
#include "platform/clock.h"
#include "settings/preferences.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace velloq {

class scanTimer : public prefsClient, public std::enable_shared_from_this<scanTimer> {
public:
    static constexpr int tickMilliseconds = 60000;

    // Off until scanning on a schedule is set; registered with networking
    // for the three keys. scanNetwork asks the messenger for a scan.
    static std::shared_ptr<scanTimer> make(preferences& networking, std::function<void()> scanNetwork);

    void prefChanged(const std::string& key, const Variant& newValue, const Variant& oldValue) override;
    // The length and unit, and whether the timer ticks.
    bool getValues(std::int32_t& length, std::int32_t& unit) const;
    // One tick.
    void Event_Action();

private:
    explicit scanTimer(std::function<void()> scanNetwork);
    void doRegistration(preferences& networking);

    std::int32_t myTimeLength = 0;
    std::int32_t myTimeUnit = 0;
    double lastScanTotalSeconds = 0;
    std::function<void()> scanNetwork_;
    Timer timer_;
};

class scanStarter {
public:
    // Fires once, one second after it was made.
    explicit scanStarter(std::function<void()> scanNetwork);

private:
    void Event_Action();

    std::function<void()> scanNetwork_;
    Timer timer_;
};

} // namespace velloq
