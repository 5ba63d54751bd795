// Names that end in App, and a comment about App(), are no calls.
class MessengerApp {
public:
    virtual ~MessengerApp() = default;
    void theApp() {}
};
