// The control-message operations that forwarding and peer status call on.
// Until control messages are built, a node neither asks for settings nor
// pushes its name list, and no message kind is handled apart.
#include "messenger/qzmessengerserver.h"

namespace velloq {

void QZmessengerServer::sendControlMailReqSettings(const std::string&, const listRef&, const std::string&) {}

void QZmessengerServer::sendEntireNameList(bool, const std::string&) {}

bool QZmessengerServer::handleMessageTypes(const QZmessageRef&, const std::string&, std::string&)
{
    return false;
}

} // namespace velloq
