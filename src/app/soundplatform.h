#pragma once
// What the sound table needs of the machine's sound output: open a file as a
// sound or as a movie (nothing when it cannot), set a volume, start playing
// without waiting, and one shared player for movies that reports, stops and
// replaces what it plays. The program implements it over Qt Multimedia;
// tests, and machines without an audio device, use others.
#include "platform/folderitem.h"

#include <cstdint>
#include <memory>

namespace velloq {

// A sound held in memory, ready to play.
class platformSound {
public:
    virtual ~platformSound() = default;
    // 0 to 100.
    virtual void setVolume(std::int32_t volume) = 0;
    // Starts playing and returns at once.
    virtual void play() = 0;
};

// A file that plays only through the movie player.
class platformMovie {
public:
    virtual ~platformMovie() = default;
};

class moviePlayer {
public:
    virtual ~moviePlayer() = default;
    virtual bool hasMovie() const = 0;
    virtual void stop() = 0;
    // nullptr clears the player.
    virtual void setMovie(std::shared_ptr<platformMovie> movie) = 0;
    // Starts the movie it holds, if any, and returns at once.
    virtual void play() = 0;
    // 0 to 256, full volume.
    virtual void setVolume(std::int32_t volume) = 0;
};

class soundPlatform {
public:
    virtual ~soundPlatform() = default;
    // The file opened as a sound; nullptr when its content is no sound.
    virtual std::shared_ptr<platformSound> openSound(const FolderItem& file) = 0;
    // The file opened as a movie; nullptr when its content is no movie.
    virtual std::shared_ptr<platformMovie> openMovie(const FolderItem& file) = 0;
};

} // namespace velloq
