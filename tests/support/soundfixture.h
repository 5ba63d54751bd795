#pragma once
// What the sound tests share: sound files made on the spot (a real WAVE
// header, an Ogg page header, plain text), and a sound platform that opens
// files by their content as the program's does but records what it opens and
// plays instead of making a noise.
#include "app/soundcontent.h"
#include "app/soundplatform.h"
#include "platform/exceptions.h"
#include "support/filebytes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing {

// A short 8-bit mono PCM WAVE file.
inline std::string waveBytes(std::uint16_t format = 1)
{
    std::string b = "RIFF";
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    const auto put16 = [&](std::uint16_t v) {
        b += static_cast<char>(v & 0xff);
        b += static_cast<char>(v >> 8);
    };
    put32(36 + 4);
    b += "WAVEfmt ";
    put32(16);
    put16(format);
    put16(1);
    put32(8000);
    put32(8000);
    put16(1);
    put16(8);
    b += "data";
    put32(4);
    b += std::string(4, '\x80');
    return b;
}

inline std::string oggBytes()
{
    return std::string("OggS\0\x02", 6) + std::string(40, '\0');
}

struct SoundLog {
    std::vector<std::string> events;
    int opened = 0;
    // Playing a sound fails with this error when it is set.
    std::string playFails;
};

class RecordingSound : public platformSound {
public:
    RecordingSound(std::shared_ptr<SoundLog> log, std::string name)
        : log_(std::move(log))
        , name_(std::move(name))
    {
    }
    void setVolume(std::int32_t volume) override { volume_ = volume; }
    void play() override
    {
        if (!log_->playFails.empty())
            throw OutOfBoundsException(log_->playFails);
        log_->events.push_back("sound " + name_ + " " + std::to_string(volume_));
    }

private:
    std::shared_ptr<SoundLog> log_;
    std::string name_;
    std::int32_t volume_ = -1;
};

class RecordingMovie : public platformMovie {
public:
    explicit RecordingMovie(std::string movieName)
        : name(std::move(movieName))
    {
    }
    const std::string name;
};

class RecordingPlayer : public moviePlayer {
public:
    explicit RecordingPlayer(std::shared_ptr<SoundLog> log)
        : log_(std::move(log))
    {
    }
    bool hasMovie() const override { return movie_ != nullptr; }
    void stop() override { log_->events.push_back("stop " + nameOf(movie_)); }
    void setMovie(std::shared_ptr<platformMovie> movie) override { movie_ = std::move(movie); }
    void play() override { log_->events.push_back("movie " + nameOf(movie_) + " " + std::to_string(volume_)); }
    void setVolume(std::int32_t volume) override { volume_ = volume; }

private:
    static std::string nameOf(const std::shared_ptr<platformMovie>& movie)
    {
        const auto* recorded = dynamic_cast<const RecordingMovie*>(movie.get());
        return recorded ? recorded->name : "-";
    }
    std::shared_ptr<SoundLog> log_;
    std::shared_ptr<platformMovie> movie_;
    std::int32_t volume_ = -1;
};

// Opens by content; names each sound after its file.
class RecordingPlatform : public soundPlatform {
public:
    std::shared_ptr<platformSound> openSound(const FolderItem& file) override
    {
        ++log->opened;
        if (soundContent::ofFile(file.path()) != soundContent::Kind::Sound)
            return nullptr;
        return std::make_shared<RecordingSound>(log, file.path().parent_path().filename().string() + "/" + file.name());
    }
    std::shared_ptr<platformMovie> openMovie(const FolderItem& file) override
    {
        if (soundContent::ofFile(file.path()) == soundContent::Kind::None)
            return nullptr;
        return std::make_shared<RecordingMovie>(file.path().parent_path().filename().string() + "/" + file.name());
    }

    std::shared_ptr<SoundLog> log = std::make_shared<SoundLog>();
};

} // namespace velloq::testing
