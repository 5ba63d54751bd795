#include "app/messageheader.h"

#include "messages/qzenvelopedelivery.h"
#include "platform/dates.h"
#include "platform/text.h"

namespace velloq::messageHeader {
namespace {

// The shown name of a kind; kinds without one give the empty text.
std::string kindName(const std::string& kind)
{
    static const struct {
        const char* kind;
        const char* name;
    } names[] = {{"mail", "Mail"},
                 {"alert", "Oxlo"},
                 {"ret", "Return Mail"},
                 {"rr", "Return Reciept"},
                 {"ctrl", "Control message"}};
    for (const auto& n : names)
        if (text::equalsIgnoringCase(kind, n.kind))
            return n.name;
    return {};
}

} // namespace

std::string makeMessageHeader(const headerFields& f, const std::string& ownName, hash* envelopes)
{
    std::string header;
    // Put together rather than filled into a template, so that a sender's
    // name holding a placeholder cannot take the date's place.
    std::string h = kindName(f.kind) + " From: " + f.from;
    if (f.date)
        h += " at " + dates::longTime(*f.date) + " "
             + (f.shortDate ? dates::shortDate(*f.date) : dates::longDate(*f.date));
    if (!f.to.empty())
        h += "\rTo: " + f.to;
    if (!f.cc.empty())
        h += "\rcc: " + f.cc;
    if (text::equalsIgnoringCase(f.from, ownName) && !f.bcc.empty())
        h += "\rbcc:  " + f.bcc;
    if (!f.attachments.empty())
        h += (f.attachments.find(',') == std::string::npos ? "\rAttachment: " : "\rAttachments:  ") + f.attachments;
    if (!f.id.empty() && envelopes) {
        if (const auto delivery = envelopes->get(f.id).objectAs<QZenvelopeDelivery>()) {
            if (h.empty() || h.back() != '\r')
                h += '\r';
            h += delivery->getDeliveryStatusAsString();
        }
    }
    header = std::move(h);
    return header;
}

} // namespace velloq::messageHeader
