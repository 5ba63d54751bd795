#include "messages/qzenvelopestuff.h"

#include "messages/messagekeys.h"
#include "messages/qzmessage.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <string_view>

namespace velloq::QZenvelopeStuff {
namespace {
constexpr std::size_t longestSubject = 127;
constexpr std::string_view subjectPrefix = "Subject:";
} // namespace

std::string envelopeGetSubject(QZmessage& msg)
{
    std::string subject = msg.get(messageKey::text).textValue();
    envelopeRemoveSubjectPrefix(subject);
    // Only CR ends the first line. CR is one byte, so the bytes before it are
    // whole characters.
    const std::size_t cr = subject.find('\r');
    if (cr != std::string::npos && cr > 0)
        return subject.substr(0, cr);
    return text::characterSlice(subject, 0, longestSubject);
}

void envelopeRemoveSubjectPrefix(std::string& subject)
{
    const std::string head = text::characterSlice(subject, 0, subjectPrefix.size());
    if (!text::equalsIgnoringCase(head, subjectPrefix))
        return;
    // The head's own length: a letter that folds to ASCII may take more bytes.
    std::size_t start = head.size();
    while (start < subject.size() && subject[start] == ' ') {
        ++start;
        yieldToOtherThreads();
    }
    subject.erase(0, start);
}

} // namespace velloq::QZenvelopeStuff
