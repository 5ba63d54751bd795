// Draws the program's pictures and synthesises its three built-in sounds
// into the folder given on the command line, and its icon into the icon
// theme folder given after it. Everything is made here, from nothing but
// arithmetic, so the program ships no artwork or recording taken from
// elsewhere.
//   makeresources <resources folder> <icon theme folder>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int sampleRate = 22050;
constexpr double pi = 3.14159265358979323846;

// 16-bit mono PCM WAVE.
bool writeWave(const QString& path, const std::vector<double>& samples)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const auto put16 = [&](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xff));
        out.put(static_cast<char>(v >> 8));
    };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(sampleRate);
    put32(sampleRate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(dataBytes);
    for (double s : samples) {
        const double clipped = std::fmax(-1.0, std::fmin(1.0, s));
        put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clipped * 32000.0))));
    }
    return static_cast<bool>(out);
}

std::vector<double> synthesise(double seconds, const std::function<double(double)>& wave)
{
    std::vector<double> samples(static_cast<std::size_t>(seconds * sampleRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = wave(static_cast<double>(i) / sampleRate);
    return samples;
}

// A bell: two partials dying away.
double bing(double t)
{
    const double attack = std::fmin(1.0, t / 0.004);
    return attack * std::exp(-t * 9.0) * (0.6 * std::sin(2 * pi * 1318.5 * t) + 0.25 * std::sin(2 * pi * 2637.0 * t));
}

// A plucked chord, C E G C, each string a little after the one before.
double strum(double t)
{
    const double notes[] = {261.6, 329.6, 392.0, 523.3};
    double sum = 0;
    for (int n = 0; n < 4; ++n) {
        const double start = n * 0.045;
        if (t < start)
            continue;
        const double u = t - start;
        const double f = notes[n];
        sum += std::exp(-u * 5.0)
               * (std::sin(2 * pi * f * u) + 0.5 * std::sin(4 * pi * f * u) + 0.25 * std::sin(6 * pi * f * u));
    }
    return 0.22 * sum;
}

// A rising sweep that fades in and out.
double zoom(double t)
{
    const double length = 0.3;
    const double f0 = 300.0, f1 = 1500.0;
    const double phase = 2 * pi * (f0 * t + (f1 - f0) * t * t / (2 * length));
    const double envelope = std::sin(pi * t / length);
    return 0.7 * envelope * envelope * std::sin(phase);
}

QImage blank(int width, int height, const QColor& fill)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

QImage dot(const QColor& colour)
{
    QImage image = blank(12, 12, Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour.darker(140));
    p.setBrush(colour);
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    return image;
}

QImage dash()
{
    QImage image = blank(12, 12, Qt::transparent);
    QPainter p(&image);
    p.fillRect(2, 5, 8, 2, QColor(120, 120, 120));
    return image;
}

// A paper dart on a round tile, on white (which the program draws
// transparent) or on nothing.
QImage logo(int size, const QColor& tile, const QColor& background = Qt::white)
{
    QImage image = blank(size, size, background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawEllipse(QRectF(size * 0.05, size * 0.05, size * 0.9, size * 0.9));
    QPainterPath dart;
    dart.moveTo(size * 0.22, size * 0.52);
    dart.lineTo(size * 0.80, size * 0.26);
    dart.lineTo(size * 0.58, size * 0.78);
    dart.lineTo(size * 0.48, size * 0.58);
    dart.closeSubpath();
    p.setBrush(QColor(250, 250, 250));
    p.drawPath(dart);
    return image;
}

// The backdrop of the about box (514 x 329) and of the welcome window, whose
// picture area is 515 x 400: dark enough below the logo for their white texts.
QImage aboutBox()
{
    QImage image = blank(515, 400, Qt::white);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(1, QColor(15, 35, 80));
    p.fillRect(image.rect(), sky);
    p.drawImage(32, 20, logo(88, QColor(30, 70, 140), Qt::transparent));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: makeresources <resources folder> <icon theme folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "makeresources: cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    const auto save = [&](const QImage& image, const char* name) {
        ok = image.save(folder.filePath(QString::fromLatin1(name)), "PNG") && ok;
    };
    save(dot(QColor(40, 180, 60)), "destOn.png");
    save(dot(QColor(200, 60, 50)), "destOff.png");
    save(dash(), "destDash.png");
    save(logo(64, QColor(40, 90, 170)), "logoBigNew.png");
    save(logo(16, QColor(90, 90, 90)), "smallDefault.png");
    save(logo(16, QColor(40, 90, 170)), "smallMouseOver.png");
    save(logo(16, QColor(20, 45, 90)), "smallMouseDown.png");
    save(aboutBox(), "aboutBox.png");
    ok = writeWave(folder.filePath("Velloq! Bing.wav"), synthesise(0.45, bing)) && ok;
    ok = writeWave(folder.filePath("Velloq! Strum.wav"), synthesise(0.8, strum)) && ok;
    ok = writeWave(folder.filePath("Velloq! Zoom.wav"), synthesise(0.3, zoom)) && ok;
    // The program's icon for the desktop's menus, at the sizes of the icon
    // theme's usual folders.
    const QDir icons(QString::fromLocal8Bit(argv[2]));
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString sizeFolder = QStringLiteral("%1x%1/apps").arg(size);
        ok = icons.mkpath(sizeFolder)
             && logo(size, QColor(40, 90, 170), Qt::transparent).save(icons.filePath(sizeFolder + "/velloq.png"), "PNG")
             && ok;
    }
    if (!ok)
        std::fprintf(stderr, "makeresources: could not write every file into %s and %s\n", argv[1], argv[2]);
    return ok ? 0 : 1;
}
