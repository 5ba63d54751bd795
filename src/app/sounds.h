#pragma once
// The sound table: sound names to things that play, drawn from the built-in
// sounds, the data folder's "Sounds" and the system's sound theme, in that
// order, a later source replacing an earlier one of the same name. Names
// ignore letter case, as every key of the table does.
//
// An entry is an in-memory sound (soundKW), a sound file read on its first
// play (soundKWFile), or a file that plays only as a movie through the one
// shared player (soundMovie).
#include "app/soundplatform.h"
#include "foundation/hash.h"
#include "platform/folderitem.h"
#include "settings/preferences.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velloq {

class bundleResources;

class eSound : public Object {
public:
    // Starts playing and returns at once.
    virtual void play() = 0;
    // 0 to 100.
    virtual void setVolume(std::int32_t volume) = 0;
};

class soundKW : public eSound {
public:
    soundKW(std::shared_ptr<platformSound> sound, std::int32_t initialVolume);
    // Loads when nothing is held, then sets the held sound's volume and starts it.
    void play() override;
    // An in-memory sound has nothing to load.
    virtual void load() {}
    void setVolume(std::int32_t newVolume) override { volume = newVolume; }

    std::shared_ptr<platformSound> snd;
    std::int32_t volume = 0;

protected:
    soundKW() = default;
};

class soundKWFile : public soundKW {
public:
    // Holds only the file: the sound is read on the first play.
    soundKWFile(FolderItem file, soundPlatform& platform);
    // The file opened as a sound, or nothing when it no longer opens.
    void load() override;

    FolderItem soundFile;

private:
    soundPlatform& platform_;
};

class soundMovie : public eSound {
public:
    soundMovie(FolderItem file, std::shared_ptr<moviePlayer> sharedPlayer, soundPlatform& platform);
    void load();
    // Stops what the shared player plays, gives it this movie and starts it.
    void play() override;
    // The volume is the shared player's: volume × 2.56, rounded, 256 for 100.
    void setVolume(std::int32_t volume) override;

    std::shared_ptr<platformMovie> snd;
    FolderItem soundFile;
    std::shared_ptr<moviePlayer> player;

private:
    soundPlatform& platform_;
};

// The pop-up menu a sound table fills, as the preferences window gives it.
class popupMenuControl {
public:
    virtual ~popupMenuControl() = default;
    virtual void addRow(const std::string& text) = 0;
    // Selects the row at index, counted from the first row.
    virtual void setListIndex(int index) = 0;
};

class sounds : public aHash, public prefsClient {
public:
    // Where the table's entries come from.
    struct sources {
        soundPlatform& platform;
        // The built-in sounds.
        bundleResources& bundle;
        // The system's sound folder; none: the sound theme's (getMacOSXSoundsFolder).
        std::optional<FolderItem> systemSoundsFolder;
    };

    // Makes the table and registers it with prefs for reloadSounds. folder
    // is the data folder's "Sounds", which need not exist.
    static std::shared_ptr<sounds> create(std::shared_ptr<moviePlayer> player, std::optional<FolderItem> folder,
                                          preferences& prefs, sources from);

    // Adds every item of folder that opens as a sound or a movie, keyed by its
    // name up to its first full stop; subfolders are not visited.
    void addFileSounds(const std::optional<FolderItem>& folder);
    // The freedesktop sound theme's folder of ready sounds
    // (sounds/freedesktop/stereo in the XDG data folders), or none.
    std::optional<FolderItem> getMacOSXSoundsFolder();
    // Appends the names in ascending order and selects the one equal to current.
    void fillSoundMenu(popupMenuControl& menu, const std::string& current);
    // Nothing for a volume of 0 or less or a name not in the table.
    void playNamedSound(const std::string& name, std::int32_t volume);
    // True when the file is given and its name does not start with ".".
    bool isValidSoundFile(const std::optional<FolderItem>& file);
    // reloadSounds: whether file sounds are read again on every play.
    void prefChanged(const std::string& key, const Variant& newValue, const Variant& oldValue) override;

    // Stays false: no sound library on this system switches file sounds off.
    bool quickTimeFails = false;

private:
    sounds(std::shared_ptr<moviePlayer> sharedPlayer, sources from);

    std::shared_ptr<moviePlayer> player;
    bool mustReload = false;
    sources from_;
};

using soundsRef = std::shared_ptr<sounds>;

// Puts the three built-in sounds, at volume 100, into table: "Velloq! Bing",
// "Velloq! Strum", "Velloq! Zoom", in that order.
void fillDefaultSoundList(sounds& table, bundleResources& bundle);

// One per send with the send sound on: when it runs it reads sendSound and
// sendSoundVolume from prefs and plays that sound. Nothing keeps it.
namespace sendSoundThread {
void start(const std::shared_ptr<preferences>& prefs, const soundsRef& soundList);
}

} // namespace velloq
