#pragma once
// The welcome window as the identity settings see it: asked once, on the
// first start, for the user's name on the network. The window implements
// this; tests give answers of their own.
#include <string>

namespace velloq {

class WelcomePrompt {
public:
    virtual ~WelcomePrompt() = default;
    // Shows name in the window's name field, all of it selected, and waits
    // for the user. Confirmed: name becomes the field's text and the answer
    // is true. Cancelled: the answer is false and name is unchanged.
    virtual bool init(std::string& name) = 0;
};

} // namespace velloq
