#pragma once
// The window for a received file that the desktop found no program for:
// "Open" would otherwise do nothing a person sees. It names the file and its
// kind and offers to show the file in the file manager, where the person can
// open it with a program of their choice.
#include "foundation/application.h"

#include <functional>
#include <string>
#include <vector>

namespace velloq {

class noProgramNotice {
public:
    // The answer that asks for the file manager: the alert's second button.
    static constexpr int showInFileManager = 2;

    explicit noProgramNotice(std::string path);

    // The words and buttons: "OK", the default, also answers Escape.
    StandardAlert alert() const;
    // Shows the alert through ask; reveals the file when the answer asks for
    // the file manager.
    void run(const std::function<int(const StandardAlert&)>& ask,
             const std::function<void(const std::vector<std::string>&)>& reveal) const;

private:
    std::string path_;
};

} // namespace velloq
