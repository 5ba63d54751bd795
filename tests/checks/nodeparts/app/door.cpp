// The door is for tests and the node runner.
void closeTheNode(appParts& parts)
{
    NodeParts::of(*parts.running).node().close();
}
