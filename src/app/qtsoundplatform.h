#pragma once
// The machine's sound output over Qt Multimedia: an uncompressed WAVE file is
// read into memory on its first play and plays through an audio sink of its
// own, every other sound file through one QMediaPlayer. Whether a file opens
// is decided by its content (soundContent), so a machine without an audio
// device still builds the same table; it just plays nothing.
#include "app/soundplatform.h"

#include <memory>

namespace velloq {

class QtSoundPlatform : public soundPlatform {
public:
    std::shared_ptr<platformSound> openSound(const FolderItem& file) override;
    std::shared_ptr<platformMovie> openMovie(const FolderItem& file) override;
};

// The one movie player of the run; the Qt player is made on first use.
class QtMoviePlayer : public moviePlayer {
public:
    QtMoviePlayer();
    ~QtMoviePlayer() override;
    bool hasMovie() const override;
    void stop() override;
    void setMovie(std::shared_ptr<platformMovie> movie) override;
    void play() override;
    void setVolume(std::int32_t volume) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velloq
