// A window that holds the body reaches every part.
void showPort(NodeAssembly& parts)
{
    show(parts.server().listenPort());
}
