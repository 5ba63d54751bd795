/*
 * Keeps a table of playable sounds by name, fills it from the bundle and from folders, and plays
 * entries on request. Scanning a folder opens each candidate file only to learn its kind; the
 * entry opens it again when first played. Sounds play by themselves, while all movie entries made
 * by one table share its single player, so starting one movie ends another. The reload setting
 * decides at creation whether the bundled sounds go in, and later whether a file's sound is
 * dropped after playing.
 */
#include "app/sounds.h"

#include "app/bundleresources.h"
#include "foundation/exceptionreporter.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "settings/settingkeys.h"

#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velloq {

soundKW::soundKW(std::shared_ptr<platformSound> sound, std::int32_t initialVolume)
    : snd(std::move(sound))
{
    setVolume(initialVolume);
}

void soundKW::play()
{
    // Loading waits until the first play, and happens again whenever snd has been emptied. If it
    // yields nothing, the call ends silently.
    if (!snd)
        load();
    if (snd) {
        snd->setVolume(volume);
        snd->play();
    }
}

soundKWFile::soundKWFile(FolderItem file, soundPlatform& platform)
    : soundFile(std::move(file))
    , platform_(platform)
{
}

void soundKWFile::load()
{
    if (!soundFile.path().empty())
        snd = platform_.openSound(soundFile);
}

soundMovie::soundMovie(FolderItem file, std::shared_ptr<moviePlayer> sharedPlayer, soundPlatform& platform)
    : soundFile(std::move(file))
    , player(std::move(sharedPlayer))
    , platform_(platform)
{
}

void soundMovie::load()
{
    if (!soundFile.path().empty())
        snd = platform_.openMovie(soundFile);
}

void soundMovie::play()
{
    if (!snd)
        load();
    // The player is shared, so another entry's movie may still be in it. It is stopped and cleared
    // before the new one goes in; if loading failed, snd is null and the player stays empty.
    if (player->hasMovie()) {
        player->stop();
        player->setMovie(nullptr);
    }
    player->setMovie(snd);
    player->play();
}

void soundMovie::setVolume(std::int32_t volume)
{
    // Maps 0 to 100 onto the player's 0 to 256: 50 gives 128, and 33 gives 84.48, rounded to 84.
    // The change also touches a movie that is playing now.
    player->setVolume(static_cast<std::int32_t>(std::lround(volume * 2.56)));
}

sounds::sounds(std::shared_ptr<moviePlayer> sharedPlayer, sources from)
    : player(std::move(sharedPlayer))
    , from_(std::move(from))
{
}

std::shared_ptr<sounds> sounds::create(std::shared_ptr<moviePlayer> player, std::optional<FolderItem> folder,
                                       preferences& prefs, sources from)
{
    std::shared_ptr<sounds> table(new sounds(std::move(player), std::move(from)));
    prefs.registerPrefClient(table, settingKey::reloadSounds);
    // Read once here to choose the contents; a later change reaches prefChanged, which sets the
    // flag but adds or removes no entries.
    table->mustReload = prefs.get(settingKey::reloadSounds).booleanValue();
    if (!table->mustReload)
        fillDefaultSoundList(*table, table->from_.bundle);
    if (folder && !table->quickTimeFails)
        table->addFileSounds(folder);
    if (!table->quickTimeFails)
        table->addFileSounds(table->getMacOSXSoundsFolder());
    return table;
}

void sounds::addFileSounds(const std::optional<FolderItem>& folder)
{
    if (!folder || !folder->isFolder())
        return;
    const int count = folder->count();
    // Folder items count from 1, so the last index is count itself.
    for (int i = 1; i <= count; ++i) {
        const FolderItem item = folder->item(i);
        // A file, not a folder: items inside subfolders are not visited,
        // nor is a subfolder itself.
        if (isValidSoundFile(item) && !item.isFolder()) {
            const std::string name = item.name();
            // The key ends at the first dot, not the last: "ding.wav" and "ding.low.wav" both give
            // "ding". A name without a dot is used whole.
            const std::string key = name.substr(0, name.find('.'));
            // A sound is tried before a movie, so a file that opens as both avoids the shared
            // player. The opened object is let go at once.
            if (from_.platform.openSound(item))
                set(key, std::make_shared<soundKWFile>(item, from_.platform));
            else if (from_.platform.openMovie(item))
                set(key, std::make_shared<soundMovie>(item, player, from_.platform));
        }
        yieldToOtherThreads();
    }
}

std::optional<FolderItem> sounds::getMacOSXSoundsFolder()
{
    if (from_.systemSoundsFolder)
        return from_.systemSoundsFolder;
    // The freedesktop sound theme's search path: the user's data folder,
    // then the system's.
    for (const QString& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        // The first base that has the folder wins; later ones are not merged in. With none, the
        // empty result makes addFileSounds do nothing.
        const FolderItem folder = FolderItem(base.toStdString()).child("sounds").child("freedesktop").child("stereo");
        if (folder.isFolder())
            return folder;
    }
    return std::nullopt;
}

void sounds::fillSoundMenu(popupMenuControl& menu, const std::string& current)
{
    std::vector<std::string> names;
    keysAsStringList(names);
    // Names that differ only in letter case fall back to a plain comparison, which gives them a
    // fixed order: "Bing" before "bing".
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string fa = text::fold(a), fb = text::fold(b);
        return fa != fb ? fa < fb : a < b;
    });
    // Stays -1 when current is not in the table, and the menu's selection is then left alone.
    int selected = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        menu.addRow(names[i]);
        if (text::equalsIgnoringCase(names[i], current))
            selected = static_cast<int>(i);
        yieldToOtherThreads();
    }
    if (selected >= 0)
        menu.setListIndex(selected);
}

void sounds::playNamedSound(const std::string& name, std::int32_t volume)
{
    if (volume <= 0)
        return;
    const auto entry = get(name).objectAs<eSound>();
    if (!entry)
        return;
    entry->setVolume(volume);
    entry->play();
    // Emptying snd makes the next play load the file again, so a file replaced in the meantime is
    // heard in its new form.
    if (mustReload)
        if (const auto file = std::dynamic_pointer_cast<soundKWFile>(entry))
            file->snd.reset();
}

bool sounds::isValidSoundFile(const std::optional<FolderItem>& file)
{
    if (!file)
        return false;
    // A leading dot would also leave an empty key in addFileSounds, which cuts the name at its
    // first dot.
    const std::string name = file->name();
    return !name.empty() && name.front() != '.';
}

void sounds::prefChanged(const std::string& key, const Variant& newValue, const Variant& /*oldValue*/)
{
    if (text::equalsIgnoringCase(key, settingKey::reloadSounds))
        mustReload = newValue.booleanValue();
}

void fillDefaultSoundList(sounds& table, bundleResources& bundle)
{
    table.set("Velloq! Bing", std::make_shared<soundKW>(bundle.VelloqBing(), 100));
    table.set("Velloq! Strum", std::make_shared<soundKW>(bundle.VelloqStrum(), 100));
    table.set("Velloq! Zoom", std::make_shared<soundKW>(bundle.VelloqZoom(), 100));
}

namespace sendSoundThread {

void start(const std::shared_ptr<preferences>& prefs, const soundsRef& soundList)
{
    // The action holds its own shared pointers, so settings and table live until it has run. Name
    // and volume are read when it runs, not when start is called.
    CooperativeThread::create(betaStuff::atEdge("playNamedSound", [prefs, soundList] {
        soundList->playNamedSound(prefs->get(settingKey::sendSound).textValue(),
                                  prefs->get(settingKey::sendSoundVolume).integerValue());
    }))->run();
}

} // namespace sendSoundThread
} // namespace velloq
