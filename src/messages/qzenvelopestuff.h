#pragma once
// The subject line of a new envelope, taken from the message text.
#include <string>

namespace velloq {

class QZmessage;

namespace QZenvelopeStuff {

// The subjects given to control messages and to return receipts instead of
// one taken from their text.
inline constexpr const char* controlMessageSubject = "< control message >";
inline constexpr const char* returnReceiptSubject = "< return-reciept >";

// The message's "text" without a leading "Subject:", up to its first CR; the
// first 127 characters when it has no CR or begins with one. LF does not end
// the line.
std::string envelopeGetSubject(QZmessage& msg);
// Removes a leading "Subject:" (any case) and the spaces after it.
void envelopeRemoveSubjectPrefix(std::string& subject);

} // namespace QZenvelopeStuff
} // namespace velloq
