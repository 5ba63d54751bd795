/*
 * Decides whether a notice about a person is due and composes its words. A notice has to pass
 * three tests: not told already and, for a person new to the notices, room under the bound and
 * enough time since the last new person. Only one that passes is recorded. Turning a send's
 * failure text into a kind is a separate step that reads no state.
 */
#include "node/goingbacknotices.h"

#include "messages/namecheck.h"
#include "platform/text.h"
#include "transport/sendresults.h"

#include <algorithm>

namespace velloq {

std::optional<GoingBackNotices::Notice> GoingBackNotices::notice(Kind kind, const std::string& name, double now)
{
    const std::string folded = text::fold(name);
    // Mail to a person is not delivered for one cause or the other, often
    // both at once: the user hears it once.
    const bool undelivered = kind != Kind::framingRefused;
    // Once repliesUnproven was told of a name, boundRefused for it stops here, while
    // framingRefused still gets through, its pair holding false.
    if (told.contains({undelivered, folded}))
        return std::nullopt;
    // Only a person not told of yet waits for the pace, and counts toward
    // the bound: the other kinds of one person are few.
    const bool known = std::ranges::any_of(told, [&](const auto& entry) { return entry.second == folded; });
    if (!known) {
        // A clock that was set back must not hold people up: with lastAt at 100, a now of 105
        // waits and 110 passes, and so does 40, where the difference of -60 alone would count as
        // too soon.
        if (people >= maxPeople || (lastAt && now - *lastAt < secondsApart && now >= *lastAt))
            return std::nullopt;
        // Moved on only when a new person is told of, so tries that are held back cannot push the
        // next notice further away.
        lastAt = now;
        ++people;
    }
    told.insert({undelivered, folded});
    return wordsOf(kind, name);
}

std::optional<GoingBackNotices::Kind> GoingBackNotices::kindOfFailure(const std::string& error)
{
    // The whole text has to match; an error that merely contains it gives no kind.
    if (error == sendResult::unprovenReplyText)
        return Kind::repliesUnproven;
    return std::nullopt;
}

std::string GoingBackNotices::liftingAct(const std::string& name)
{
    return "delete " + nameCheck::quoted(name)
           + " in the Users tab of Preferences: the person is listed again from their next proven answer, and"
             " their node is then taken as it is now";
}

GoingBackNotices::Notice GoingBackNotices::wordsOf(Kind kind, const std::string& name)
{
    const std::string who = nameCheck::quoted(name);
    const std::string lifted = " If " + who + " went back to an earlier build of Velloq, " + liftingAct(name) + ".";
    switch (kind) {
    case Kind::framingRefused:
        return {"Messages from " + who + " were refused.",
                "A message under the name " + who
                    + " came in the form of an earlier build of Velloq, which any listener on the network can"
                      " record and play again. This computer refuses it from "
                    + who
                    + ", whose node sent messages in the newer form before: their messages and receipts are refused"
                      " until you act."
                    + lifted};
    case Kind::repliesUnproven:
        return {"Mail to " + who + " could not be delivered.",
                "The node that answers for " + who
                    + " no longer proves the network password in its replies, as it did before: an earlier build, or"
                      " another computer at its address. The mail waits and comes back at the end of its delivery"
                      " period; it is not counted delivered on an answer that proves nothing."
                    + lifted};
    case Kind::boundRefused:
        return {"Mail to " + who + " could not be delivered.",
                "The node that answers for " + who
                    + " refuses mail in the newer form it took before: an earlier build, or another computer at its"
                      " address. Mail to it is not sent in the earlier form, which any listener on the network can"
                      " record and play again; it waits and comes back at the end of its delivery period."
                    + lifted};
    }
    // Reached only with a value outside the enumeration, which gives a notice with both texts
    // empty.
    return {};
}

} // namespace velloq
