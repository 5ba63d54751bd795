/*
 * Lets the program use a class that lives in a plug-in library through plain C functions.
 * loadFromInstall finds a library, load opens it and bind copies its functions into one table for
 * the whole process, which is empty until a bind succeeds. A stream holds the raw storage of one
 * plug-in object, and its methods pass that storage to the table's functions. The table therefore
 * has to be filled before a stream is made and stay filled while its methods are called; only
 * destroying a stream works without it.
 */
#include "attachments/macbinarystream.h"

#include "foundation/qzstuff.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace velloq {
namespace {

using FolderFn = void (*)(void*, const char*);
using TwoFoldersFn = void (*)(void*, const char*, const char*);
using BytesFn = void (*)(void*, const char*, std::size_t);
using VoidFn = void (*)(void*);
using IntFn = std::int32_t (*)(void*);
using EncodeFn = std::size_t (*)(void*, std::int32_t, char*, std::size_t);
using TextFn = std::size_t (*)(void*, char*, std::size_t);

// The class as bound: every function the program calls.
struct BoundClass {
    // The bytes one object needs; bind refuses a class that gives 0.
    std::size_t recordSize = 0;
    // Readies raw storage for an object; fromFile or fromHeader then makes it an encoder or a
    // decoder.
    void (*constructor)(void*) = nullptr;
    void (*destructor)(void*) = nullptr;
    FolderFn fromFile = nullptr;
    BytesFn fromHeader = nullptr;
    VoidFn close = nullptr;
    EncodeFn encode = nullptr;
    IntFn lastError = nullptr;
    FolderFn setDestination = nullptr;
    BytesFn decode = nullptr;
    IntFn eof = nullptr;
    IntFn length = nullptr;
    TextFn originalFileName = nullptr;
    IntFn originalDFLength = nullptr;
    IntFn originalRFLength = nullptr;
};

// Made on first use, so it is ready whenever the first caller comes.
std::optional<BoundClass>& bound()
{
    static std::optional<BoundClass> theClass;
    return theClass;
}

// The largest piece one Encode may hand out for a count: the count and the
// padding of a fork's end, or a whole comment block.
constexpr std::size_t pieceCapacity(std::int32_t count)
{
    // The two sides meet at 129, where 129 + 127 is 256; 130 gives 257. Small, zero and negative
    // counts still get 256 bytes.
    return static_cast<std::size_t>(count > 129 ? count + 127 : 256);
}

// Looks a function up by its signature text and stores it as the type of the field into. The cast
// checks nothing: the text and the field's type have to agree, or the call passes the wrong
// arguments.
template <class F>
bool take(const std::map<std::string, VelloqPluginFunction>& table, const std::string& signature, F& into,
          std::string& missing)
{
    const auto found = table.find(signature);
    if (found == table.end() || !found->second) {
        // Collected rather than reported at once, so that one error names everything the plug-in
        // lacks.
        missing += (missing.empty() ? "" : ", ") + signature;
        return false;
    }
    into = reinterpret_cast<F>(found->second);
    return true;
}

} // namespace

bool MacBinaryStream::available()
{
    return bound().has_value();
}

MacBinaryStream::MacBinaryStream()
{
    // bound() has to hold a class here; encoder and decoder ask available() first.
    const BoundClass& c = *bound();
    // Rounds up to whole elements, which also gives the strictest ordinary alignment: where
    // max_align_t has 32 bytes, a record of 100 takes (100 + 31) / 32 = 4 elements, 128 bytes. The
    // storage is not cleared; the plug-in's constructor fills it.
    record_.reset(new std::max_align_t[(c.recordSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)]);
    c.constructor(record_.get());
    // The object's own copy, so that it can still be destroyed after unbind has emptied the table.
    destructor_ = c.destructor;
}

MacBinaryStream::~MacBinaryStream()
{
    // Runs before record_ frees the storage, which by itself would not end the plug-in's object in
    // it.
    destructor_(record_.get());
}

std::unique_ptr<MacBinaryStream> MacBinaryStream::encoder(const FolderItem& source)
{
    if (!available())
        return nullptr;
    // The constructor is private, so std::make_unique cannot call it.
    std::unique_ptr<MacBinaryStream> stream(new MacBinaryStream());
    // This call returns nothing, so a stream comes back even if the plug-in could not use the
    // file.
    bound()->fromFile(stream->record_.get(), source.pathText().c_str());
    return stream;
}

std::unique_ptr<MacBinaryStream> MacBinaryStream::decoder(std::string_view header)
{
    if (!available())
        return nullptr;
    std::unique_ptr<MacBinaryStream> stream(new MacBinaryStream());
    // Passed with its size, as a string_view need not end in a zero byte. The size is not checked
    // here.
    bound()->fromHeader(stream->record_.get(), header.data(), header.size());
    return stream;
}

void MacBinaryStream::Close()
{
    bound()->close(record_.get());
}

std::string MacBinaryStream::Encode(std::int32_t count)
{
    // The plug-in writes into this buffer and returns how much it wrote, to which the piece is
    // then cut. A piece may be longer than count, by padding or a comment block.
    std::string piece(pieceCapacity(count), '\0');
    piece.resize(bound()->encode(record_.get(), count, piece.data(), piece.size()));
    return piece;
}

std::int32_t MacBinaryStream::LastError()
{
    return bound()->lastError(record_.get());
}

void MacBinaryStream::SetDecodeDesitination(const FolderItem& destination)
{
    // An item without a path is passed as null, not as an empty string.
    bound()->setDestination(record_.get(), destination.pathText().empty() ? nullptr : destination.pathText().c_str());
}

void MacBinaryStream::Decode(std::string_view data)
{
    bound()->decode(record_.get(), data.data(), data.size());
}

bool MacBinaryStream::endOfStream()
{
    return bound()->eof(record_.get()) != 0;
}

std::int32_t MacBinaryStream::Length()
{
    return bound()->length(record_.get());
}

std::string MacBinaryStream::OriginalFileName()
{
    // The plug-in is given room for 64 bytes of name, and the string is then cut to the length it
    // returns.
    std::string name(64, '\0');
    name.resize(bound()->originalFileName(record_.get(), name.data(), name.size()));
    return name;
}

std::int32_t MacBinaryStream::OriginalDFLength()
{
    return bound()->originalDFLength(record_.get());
}

std::int32_t MacBinaryStream::OriginalRFLength()
{
    return bound()->originalRFLength(record_.get());
}

namespace macBinaryPlugin {

bool bind(const VelloqPluginDescription* description, std::string& error)
{
    // load passes on what the library's entry returns, which may be null.
    if (!description) {
        error = "the plug-in offers nothing to this program's interface version "
                + std::to_string(VELLOQ_PLUGIN_INTERFACE_VERSION);
        return false;
    }
    // Only an older interface is refused; an equal or newer one is accepted.
    if (description->interfaceVersion < VELLOQ_PLUGIN_INTERFACE_VERSION) {
        error =
            "the plug-in was built for the older interface version " + std::to_string(description->interfaceVersion);
        return false;
    }
    const VelloqPluginClass* theClass = nullptr;
    // The loop does not stop at a match, so of several classes with this name the last one counts.
    for (std::size_t i = 0; i < description->classCount; ++i)
        if (description->classes[i].name && std::string(description->classes[i].name) == "MacBinaryStream")
            theClass = &description->classes[i];
    if (!theClass || !theClass->constructor || !theClass->destructor || theClass->recordSize == 0) {
        error = "the plug-in has no usable class MacBinaryStream";
        return false;
    }
    std::map<std::string, VelloqPluginFunction> table;
    // emplace keeps the first entry of a signature, so a repeated one changes nothing.
    for (std::size_t i = 0; i < theClass->methodCount; ++i)
        if (theClass->methods[i].signature)
            table.emplace(theClass->methods[i].signature, theClass->methods[i].function);
    // A property is filed as its name, " As " and its type: Length of type Integer becomes "Length
    // As Integer", the text looked up below.
    for (std::size_t i = 0; i < theClass->propertyCount; ++i)
        if (theClass->properties[i].name && theClass->properties[i].type)
            table.emplace(std::string(theClass->properties[i].name) + " As " + theClass->properties[i].type,
                          theClass->properties[i].getter);

    // Filled aside and copied to bound() only when complete, so a failed bind leaves the class
    // bound before in place.
    BoundClass c;
    c.recordSize = theClass->recordSize;
    c.constructor = theClass->constructor;
    c.destructor = theClass->destructor;
    std::string missing;
    // These texts have to match the plug-in's letter for letter, blanks and odd spellings
    // included.
    take(table, "Constructor(source As FolderItem)", c.fromFile, missing);
    take(table, "Constructor(macBinaryHeader As String)", c.fromHeader, missing);
    take(table, "Close()", c.close, missing);
    take(table, "Encode(count As Integer) As String", c.encode, missing);
    take(table, "LastError() As Integer", c.lastError, missing);
    take(table, "SetDecodeDesitination(dst As FolderItem)", c.setDestination, missing);
    take(table, "Decode(data As String)", c.decode, missing);
    take(table, "EOF() As Boolean", c.eof, missing);
    take(table, "Length As Integer", c.length, missing);
    take(table, "OriginalFileName As String", c.originalFileName, missing);
    take(table, "OriginalDFLength As Integer", c.originalDFLength, missing);
    take(table, "OriginalRFLength As Integer", c.originalRFLength, missing);
    if (!missing.empty()) {
        error = "the plug-in's MacBinaryStream lacks " + missing;
        return false;
    }
    bound() = c;
    return true;
}

bool load(const std::string& path, std::string& error)
{
    // RTLD_NOW resolves the library's symbols at once, so one that cannot be resolved fails here
    // and not in a later call. RTLD_LOCAL keeps its names from serving libraries loaded
    // afterwards.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Read once and kept, because dlerror clears its message when it is called.
        const char* reason = ::dlerror();
        error = "cannot load " + path + ": " + (reason ? reason : "unknown reason");
        return false;
    }
    auto entry = reinterpret_cast<VelloqPluginEntryFunction>(::dlsym(library, VELLOQ_PLUGIN_ENTRY_NAME));
    if (!entry) {
        error = path + " has no entry " VELLOQ_PLUGIN_ENTRY_NAME;
        ::dlclose(library);
        return false;
    }
    // A failed bind stores no function of this library, so it can be closed again.
    if (!bind(entry(VELLOQ_PLUGIN_INTERFACE_VERSION), error)) {
        error = path + ": " + error;
        ::dlclose(library);
        return false;
    }
    // Bound objects call into the library until the program ends.
    return true;
}

// Tries the candidates in order and stops at the first that loads; one that fails adds its reason
// and the next gets its turn.
bool loadFromInstall(logger* log)
{
    std::vector<std::filesystem::path> candidates;
    std::error_code ec;
    // The link leads to the running executable. If it cannot be read, there are no candidates and
    // only the log line below remains.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
#ifdef VELLOQ_BUILD_LIBRARY_FOLDER
    // A program run from the build tree takes the plug-in built beside it.
    const std::filesystem::path buildTree =
        std::filesystem::path(VELLOQ_BUILD_LIBRARY_FOLDER).parent_path().parent_path();
    // The added "/" keeps a neighbour out: with the build tree /src/build, a program in
    // /src/build2 does not match.
    if (!ec && executable.string().starts_with(buildTree.string() + "/"))
        candidates.emplace_back(std::filesystem::path(VELLOQ_BUILD_LIBRARY_FOLDER) / "plugins" / "libmacbinary.so");
#endif
    // Up from the file to its folder and to the folder above: /usr/bin/app gives
    // /usr/lib/velloq/plugins/libmacbinary.so.
    if (!ec)
        candidates.push_back(executable.parent_path().parent_path() / "lib" / "velloq" / "plugins" / "libmacbinary.so");
    std::string reasons;
    for (const auto& candidate : candidates) {
        // A plug-in that is not there is no error and adds no reason to the log line.
        if (!std::filesystem::exists(candidate, ec))
            continue;
        std::string error;
        if (load(candidate.string(), error)) {
            QZstuff::QZNlog(log, 5, "MacBinary", "plug-in loaded from " + candidate.string());
            return true;
        }
        reasons += " " + error;
    }
    QZstuff::QZNlog(log, 3, "MacBinary",
                    "no MacBinary plug-in: MacBinary items cannot be decoded"
                        + (reasons.empty() ? std::string() : ":" + reasons));
    return false;
}

// Afterwards available() is false, and encoder and decoder return nullptr. Streams still alive may
// only be destroyed: their other methods read the table emptied here.
void unbind()
{
    bound().reset();
}

} // namespace macBinaryPlugin
} // namespace velloq
