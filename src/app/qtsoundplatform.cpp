#include "app/qtsoundplatform.h"

#include "app/soundcontent.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QWaveDecoder>

#include <algorithm>
#include <memory>
#include <optional>

namespace velloq {
namespace {

QString pathOf(const FolderItem& file)
{
    return QString::fromStdString(file.absolutePath());
}

QUrl urlOf(const FolderItem& file)
{
    return QUrl::fromLocalFile(pathOf(file));
}

struct waveSamples {
    QAudioFormat format;
    QByteArray bytes;
};

// No more is read than the file holds, whatever its header claims.
std::optional<waveSamples> readWave(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QWaveDecoder decoder(&file);
    // A whole file is there at once: the decoder knows the format when open
    // returns, or never.
    if (!decoder.open(QIODevice::ReadOnly) || !decoder.audioFormat().isValid())
        return std::nullopt;
    waveSamples samples{decoder.audioFormat(), decoder.read(std::min(decoder.size(), file.size()))};
    if (samples.bytes.isEmpty())
        return std::nullopt;
    return samples;
}

// A WAVE file read whole into memory on the caller's thread at its first
// play, and played from there through an audio sink of its own. Qt's sound
// effect reads its file on a loader thread of Qt's that no caller can wait
// for: a process that ended while a sound loaded leaked what the loader had
// read, or, with the loader waiting for a lock that the ending process held,
// never ended.
class QtSound : public platformSound {
public:
    explicit QtSound(QString path)
        : path_(std::move(path))
    {
    }
    void setVolume(std::int32_t volume) override
    {
        volume_ = static_cast<float>(std::clamp(volume, 0, 100)) / 100.0f;
        if (sink_)
            sink_->setVolume(volume_);
    }
    void play() override
    {
        if (!read_)
            read();
        if (!sink_)
            return;
        sink_->stop();
        samples_.seek(0);
        sink_->setVolume(volume_);
        sink_->start(&samples_);
    }

private:
    // On the first play; a machine without an audio device plays nothing.
    void read()
    {
        read_ = true;
        auto wave = readWave(path_);
        if (!wave)
            return;
        samples_.setData(wave->bytes);
        samples_.open(QIODevice::ReadOnly);
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (!device.isNull())
            sink_ = std::make_unique<QAudioSink>(device, wave->format);
    }

    const QString path_;
    bool read_ = false;
    float volume_ = 1.0f;
    QBuffer samples_;
    // Reads samples_ while it plays, so it goes first.
    std::unique_ptr<QAudioSink> sink_;
};

class QtMovie : public platformMovie {
public:
    explicit QtMovie(QUrl file)
        : source(std::move(file))
    {
    }
    const QUrl source;
};

} // namespace

std::shared_ptr<platformSound> QtSoundPlatform::openSound(const FolderItem& file)
{
    if (soundContent::ofFile(file.path()) != soundContent::Kind::Sound)
        return nullptr;
    return std::make_shared<QtSound>(pathOf(file));
}

std::shared_ptr<platformMovie> QtSoundPlatform::openMovie(const FolderItem& file)
{
    if (soundContent::ofFile(file.path()) == soundContent::Kind::None)
        return nullptr;
    return std::make_shared<QtMovie>(urlOf(file));
}

struct QtMoviePlayer::Impl {
    std::unique_ptr<QAudioOutput> output;
    std::unique_ptr<QMediaPlayer> player;
    std::shared_ptr<platformMovie> movie;
    float volume = 1.0f;

    QMediaPlayer& qtPlayer()
    {
        if (!player) {
            output = std::make_unique<QAudioOutput>();
            output->setVolume(volume);
            player = std::make_unique<QMediaPlayer>();
            player->setAudioOutput(output.get());
        }
        return *player;
    }
};

QtMoviePlayer::QtMoviePlayer()
    : impl_(std::make_unique<Impl>())
{
}

QtMoviePlayer::~QtMoviePlayer()
{
    // The player uses the output until it goes.
    impl_->player.reset();
}

bool QtMoviePlayer::hasMovie() const
{
    return impl_->movie != nullptr;
}

void QtMoviePlayer::stop()
{
    if (impl_->player)
        impl_->player->stop();
}

void QtMoviePlayer::setMovie(std::shared_ptr<platformMovie> movie)
{
    impl_->movie = std::move(movie);
    const auto* qtMovie = dynamic_cast<const QtMovie*>(impl_->movie.get());
    impl_->qtPlayer().setSource(qtMovie ? qtMovie->source : QUrl());
}

void QtMoviePlayer::play()
{
    if (impl_->movie)
        impl_->qtPlayer().play();
}

void QtMoviePlayer::setVolume(std::int32_t volume)
{
    impl_->volume = static_cast<float>(std::clamp(volume, 0, 256)) / 256.0f;
    if (impl_->output)
        impl_->output->setVolume(impl_->volume);
}

} // namespace velloq
