#pragma once
// The MacBinary plug-in's class MacBinaryStream as the program uses it. The
// plug-in is a library of its own: at start-up the program loads it from its
// install's library folder and binds each method by its signature text.
// Without it, MacBinary encoding and decoding are not available and the
// attachments go raw or are skipped with a log line.
#include "platform/folderitem.h"
#include "platform/pluginapi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velloq {

class logger;

class MacBinaryStream {
public:
    // Whether a plug-in class is bound.
    static bool available();
    // An encoder of the file's data fork, resource fork, Finder information,
    // dates and comment; nullptr without the plug-in.
    static std::unique_ptr<MacBinaryStream> encoder(const FolderItem& source);
    // A decoder from the first 128 bytes of a stream; nullptr without the plug-in.
    static std::unique_ptr<MacBinaryStream> decoder(std::string_view header);

    ~MacBinaryStream();
    MacBinaryStream(const MacBinaryStream&) = delete;
    MacBinaryStream& operator=(const MacBinaryStream&) = delete;

    // The plug-in's own names: each method is bound by its signature text.
    // NOLINTBEGIN(readability-identifier-naming)
    void Close();
    // The next piece of the encoded stream, count fork bytes at most.
    std::string Encode(std::int32_t count);
    std::int32_t LastError();
    void SetDecodeDesitination(const FolderItem& destination);
    void Decode(std::string_view data);
    // True once an encoder has handed out its last piece; always for a decoder.
    bool endOfStream();
    std::int32_t Length();
    std::string OriginalFileName();
    std::int32_t OriginalDFLength();
    std::int32_t OriginalRFLength();
    // NOLINTEND(readability-identifier-naming)

private:
    MacBinaryStream();
    std::unique_ptr<std::max_align_t[]> record_;
    // The class's destructor as bound when the object was made.
    void (*destructor_)(void*) = nullptr;
};

namespace macBinaryPlugin {

// Binds the class MacBinaryStream of a plug-in's description. False, with
// the reason in error, when the description lacks the class or one of the
// methods and properties the program uses, or is of an older interface.
bool bind(const VelloqPluginDescription* description, std::string& error);
// Loads the plug-in library from path (dlopen) and binds its class.
bool load(const std::string& path, std::string& error);
// Loads the plug-in from the plugins folder of the program's own library
// folder: the build tree's when the program runs from it, else <folder of
// the executable>/../lib/velloq.
// Logs the outcome to log, the application's.
bool loadFromInstall(logger* log);
// Forgets the bound class (the library stays loaded).
void unbind();

} // namespace macBinaryPlugin
} // namespace velloq
