// A window that holds the body reaches every part.
void showPort(NodeAssembly& parts)
{
    show(parts.server().listenPort());
}

// One that holds the node's own face reaches the writable list.
void forget(QZnodePeople& node, const std::string& name)
{
    node.destinations()->deleteKey(name, 0, true, proof);
}
