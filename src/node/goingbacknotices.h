#pragma once
// What the user is told when a person's node no longer shows what it showed
// before, as a colleague's does who went back to an earlier build: this
// node refuses that person's messages in the earlier framing, or its mail
// to them cannot be delivered, since their node no longer proves the key in
// its replies or refuses the bound blocks it took. Mail and messages wait
// or come back for it; without a word the user would see only silence.
//
// The events come from what peers send, which a stranger can record and
// play again under a person's name: each person is told of once a run that
// their messages are refused and once that mail to them is not delivered,
// a bounded number of people is noted, and a person not told of yet comes
// at most once in a while whatever the peers send. A notice held back by
// the pace is not noted, so the person's next try tells it.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace velloq {

class GoingBackNotices {
public:
    enum class Kind {
        // name's messages came in the earlier framing and were refused.
        framingRefused,
        // Mail to name failed: their reply gave no proof of the key they
        // proved before.
        repliesUnproven,
        // Mail to name failed: their node refused bound blocks, which it
        // took before.
        boundRefused,
    };

    struct Notice {
        std::string title;
        std::string explanation;
    };

    // People noted at most; past it nobody new is told of in this run.
    static constexpr std::size_t maxPeople = 64;
    // At most one person not told of yet in this many seconds.
    static constexpr double secondsApart = 10;

    // The notice of kind about name at now (seconds), or none when it was
    // told already, the pace holds it back, or the bound is reached.
    std::optional<Notice> notice(Kind kind, const std::string& name, double now);

    // The kind of a failed send's result that says the person no longer
    // proves what they proved; none for any other failure. A refusal of
    // bound blocks is told where the node hears of it (BlockFramings), which
    // knows whether the person showed that they take them.
    static std::optional<Kind> kindOfFailure(const std::string& error);

    // The words of a notice, the same wherever it is shown.
    static Notice wordsOf(Kind kind, const std::string& name);
    // The user's act that has this node take name's build as it is now.
    static std::string liftingAct(const std::string& name);

private:
    // Whether it was mail not delivered (else messages refused), and the
    // folded name, of each notice told.
    std::set<std::pair<bool, std::string>> told;
    std::size_t people = 0;
    // When the last person new to the notices was told of.
    std::optional<double> lastAt;
};

} // namespace velloq
