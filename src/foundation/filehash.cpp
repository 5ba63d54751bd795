#include "foundation/filehash.h"

#include "foundation/filetypes.h"
#include "foundation/secretmemory.h"
#include "foundation/serializable.h"
#include "foundation/stringutilities.h"
#include "platform/clock.h"
#include "platform/debuglog.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/threads.h"

#include <filesystem>

namespace velloq {

struct fileHash::Gathering {
    std::function<void(const std::string&)> reportFailure;
    int delayMs;
    int retryMs;
    // A change asked to be saved and is not written yet.
    bool due = false;
    Timer timer;
};

fileHash::fileHash(FolderItemRef tableFile, std::string typeCode)
    : fileType(std::move(typeCode))
    , file(std::move(tableFile))
{
}

fileHash::fileHash(FolderItemRef tableFile)
    : fileHash(std::move(tableFile), "????")
{
}

fileHash::~fileHash()
{
    if (!gathering || !gathering->due)
        return;
    // Nothing may leave a destructor, and the owner that reports failures may
    // be partly gone: a last write that fails goes to the system log. The file
    // keeps the last table written whole, as after any failed save.
    try {
        writeTable();
    } catch (const std::exception& e) {
        debuglog::write("cannot save " + (file ? file->path().string() : std::string("a table without a file"))
                        + " as its table goes: " + e.what());
    }
}

FolderItem& fileHash::theFile(const char* action)
{
    if (!file)
        throw NilObjectException(std::string("no file to ") + action + " the table");
    return *file;
}

void fileHash::set(const std::string& key, const Variant& value)
{
    if (!amSaving) {
        aHash::set(key, value);
        return;
    }
    commandQueue.push_back("set," + key);
    commandQueueSetValues.push_back(value);
}

void fileHash::deleteKey(const std::string& key)
{
    if (!amSaving) {
        aHash::deleteKey(key);
        return;
    }
    commandQueue.push_back("delete," + key);
}

void fileHash::clear()
{
    if (!amSaving) {
        aHash::clear();
        return;
    }
    // Nothing queued before a clear can matter after it.
    commandQueue.clear();
    commandQueueSetValues.clear();
    commandQueue.push_back("clear");
}

void fileHash::load()
{
    const FolderItem& f = theFile("load");
    // Only a plain file is read: a folder or a link in its place reads as no
    // file, and a pipe would block the read.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(f.path(), ec)))
        return;
    std::unique_ptr<BinaryStream> stream;
    try {
        stream = BinaryStream::open(f.path(), BinaryStream::Mode::Read);
    } catch (const IOException&) {
        return;
    }
    std::string text = stream->read(static_cast<std::size_t>(stream->length()));
    stream->close();
    hashStuff::unserializeHashMaking(*this, text, makeObject.get());
    // A settings file may hold the network password: the text read is no
    // copy of it left in freed memory.
    wipeText(text);
}

void fileHash::save()
{
    if (gathering) {
        gathering->due = true;
        // A write already waits (or a failed one waits to be tried again):
        // it will take this change in.
        if (gathering->timer.mode() == Timer::Off) {
            gathering->timer.setPeriod(gathering->delayMs);
            gathering->timer.setMode(Timer::Single);
        }
        return;
    }
    writeTable();
}

void fileHash::gatherSaves(std::function<void(const std::string&)> reportFailure, int delayMs, int retryMs)
{
    gathering = std::make_unique<Gathering>();
    gathering->reportFailure = std::move(reportFailure);
    gathering->delayMs = delayMs;
    gathering->retryMs = retryMs;
    // flushSaves answers its own failures with a retry and reportFailure.
    gathering->timer.setAction([this] { flushSaves(); });
}

bool fileHash::flushSaves()
{
    if (!gathering || !gathering->due)
        return true;
    gathering->timer.setMode(Timer::Off);
    gathering->due = false;
    try {
        writeTable();
        return true;
    } catch (const RuntimeException& e) {
        gathering->due = true;
        gathering->timer.setPeriod(gathering->retryMs);
        gathering->timer.setMode(Timer::Single);
        if (gathering->reportFailure)
            gathering->reportFailure(e.what());
        return false;
    }
}

void fileHash::writeTable()
{
    if (amSaving) {
        needSave = true;
        return;
    }
    amSaving = true;
    try {
        do {
            needSave = false;
            const FolderItem& f = theFile("save");
            std::string text = hashStuff::serializeHash(*this);
            stringUtilities::stringToUTF8(text);
            writeFile(f, text);
            wipeText(text);
            doQueue();
        } while (needSave);
    } catch (...) {
        // A failed pass must not leave the table queueing for ever: the
        // changes made meanwhile are applied now, without yielding so that
        // none can slip in behind, and the table can be saved again.
        applyQueue(false);
        needSave = false;
        amSaving = false;
        throw;
    }
    amSaving = false;
}

void fileHash::writeFile(const FolderItem& f, const std::string& bytes)
{
    // The file is replaced, not rewritten, so it keeps its Mac type and
    // creator only by being given them again; a new file gets its file type's.
    std::string type;
    std::string creator;
    if (f.exists()) {
        type = f.macType();
        creator = f.macCreator();
    } else if (const FileType* made = FileTypes::named(fileType)) {
        type = made->macType;
        creator = made->macCreator;
    }
    writeFileAtomically(f.path(), bytes);
    if (!type.empty() || !creator.empty())
        f.setMacTypeAndCreator(type, creator);
}

void fileHash::doQueue()
{
    applyQueue(true);
}

void fileHash::applyQueue(bool yielding)
{
    while (!commandQueue.empty()) {
        const std::string entry = std::move(commandQueue.front());
        commandQueue.pop_front();
        const std::size_t comma = entry.find(',');
        const std::string command = entry.substr(0, comma);
        const std::string key = comma == std::string::npos ? std::string() : entry.substr(comma + 1);
        // The in-memory operations themselves: an applied change is not
        // queued again, and subclasses' set overrides are not involved.
        if (command == "set") {
            const Variant value = std::move(commandQueueSetValues.front());
            commandQueueSetValues.pop_front();
            aHash::set(key, value);
        } else if (command == "clear") {
            aHash::clear();
        } else if (command == "delete") {
            aHash::deleteKey(key);
        }
        if (yielding)
            yieldToOtherThreads();
    }
}

selfLoadFileHash::selfLoadFileHash(FolderItemRef tableFile, std::string typeCode)
    : fileHash(std::move(tableFile), std::move(typeCode))
{
    selfLoad();
}

selfLoadFileHash::selfLoadFileHash(FolderItemRef tableFile, std::string typeCode, deferLoad)
    : fileHash(std::move(tableFile), std::move(typeCode))
{
}

void selfLoadFileHash::selfLoad()
{
    if (theFile("load").exists()) {
        load();
        return;
    }
    setDefault();
    save();
}

void selfLoadFileHash::setDefault()
{
}

} // namespace velloq
