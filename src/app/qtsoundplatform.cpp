#include "app/qtsoundplatform.h"

#include "app/soundcontent.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

#include <algorithm>

namespace velloq {
namespace {

QUrl urlOf(const FolderItem& file)
{
    return QUrl::fromLocalFile(QString::fromStdString(file.absolutePath()));
}

class QtSound : public platformSound {
public:
    explicit QtSound(const QUrl& source) { effect_.setSource(source); }
    void setVolume(std::int32_t volume) override
    {
        effect_.setVolume(static_cast<float>(std::clamp(volume, 0, 100)) / 100.0f);
    }
    void play() override { effect_.play(); }

private:
    QSoundEffect effect_;
};

class QtMovie : public platformMovie {
public:
    explicit QtMovie(QUrl source) : source(std::move(source)) {}
    const QUrl source;
};

} // namespace

std::shared_ptr<platformSound> QtSoundPlatform::openSound(const FolderItem& file)
{
    if (soundContent::ofFile(file.path()) != soundContent::Kind::Sound)
        return nullptr;
    return std::make_shared<QtSound>(urlOf(file));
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

QtMoviePlayer::QtMoviePlayer() : impl_(std::make_unique<Impl>()) {}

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
