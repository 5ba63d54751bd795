#pragma once
// A node whose identity a test writes as it likes. Only the node writes who
// it is (from its parameters, its renames and its flags); a test that
// stands for those writes it here instead.
#include "messages/qznodeinfo.h"

namespace velloq::testing {

template <class Node> class WrittenIdentity : public Node {
public:
    using Node::Node;
    using QZnodeInfo::setAttachmentsFolder;
    using QZnodeInfo::setLocalAddress;
    using QZnodeInfo::setLog;
    using QZnodeInfo::setMyFlags;
    using QZnodeInfo::setMyname;
    using QZnodeInfo::setPort;
    using QZnodeInfo::setVersion;
};

} // namespace velloq::testing
