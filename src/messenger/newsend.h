#pragma once
// A message the user sends, as one value from the window that starts it to
// the messenger that sends it: its kind ("file", "message" or
// "FileMessage"), its text, the names it goes to, the progress that shows
// it and the source of its items (nullptr: none).
#include "foundation/list.h"
#include "transport/qztransferprogress.h"

#include <memory>
#include <string>

namespace velloq {

class QZattachmentsSource;

struct NewSend {
    std::string kind;
    std::string text;
    listRef destinations;
    QZtransferProgressRef progress;
    std::shared_ptr<QZattachmentsSource> attacher;
};

// Where a window hands the user's new sends; each returns at once.
class NewSends {
public:
    virtual ~NewSends() = default;
    virtual void send(const NewSend& message) = 0;
};

} // namespace velloq
