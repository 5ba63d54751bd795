#pragma once
// The folder into which files that arrive with a message are saved. It lives
// inside the receiving action for files, which the user settings keep under
// File, and travels as an object with the type tag "autoSaveState": its
// payload is one typed-value line holding the folder's absolute path.
#include "foundation/serializable.h"
#include "platform/object.h"

#include <memory>
#include <string>

namespace velloq {

class autoSaveState : public Object, public Serializable {
public:
    // The folder "Velloq! Files" on the user's desktop, or in the home
    // folder where there is no desktop folder; the folder is neither made
    // nor looked for here.
    autoSaveState();
    explicit autoSaveState(std::string path);
    // Copies the other's location; NilObjectException when there is no other.
    explicit autoSaveState(const std::shared_ptr<autoSaveState>& other);
    autoSaveState(const autoSaveState&) = delete;
    autoSaveState& operator=(const autoSaveState&) = delete;

    std::string serialize() override;
    // Reads the location from the first typed-value line. A payload without a
    // line, or whose line is not an absolute path, is refused with a log line
    // and changes nothing: received files must never land in whatever folder
    // the program happens to run in.
    bool unserialize(const std::string& payload) override;
    std::string type() const override;

    // Absolute path of the folder for received files.
    std::string location;
    // Kept for the receiving action; no operation here sets or stores it.
    bool retainCopy = false;
};

using autoSaveStateRef = std::shared_ptr<autoSaveState>;

} // namespace velloq
