/*
 * Converts between dotted text and a 32-bit number that carries the first group in its top byte,
 * and asks Qt which addresses this machine holds. The interface queries read the system's state
 * afresh at each call and keep nothing.
 */
#include "platform/ipv4address.h"

#include <QNetworkInterface>

namespace velloq::ipv4 {

std::optional<std::uint32_t> parse(std::string_view text)
{
    std::uint32_t address = 0;
    std::size_t pos = 0;
    for (int group = 0; group < 4; ++group) {
        if (group > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        const std::size_t start = pos;
        std::uint32_t value = 0;
        // Stopping after three digits keeps value at 999 or less, so it cannot overflow; a fourth
        // digit fails the check for the dot or the end. Leading zeros still read as decimal: "010"
        // is 10.
        while (pos < text.size() && pos - start < 3 && text[pos] >= '0' && text[pos] <= '9')
            value = value * 10 + static_cast<std::uint32_t>(text[pos++] - '0');
        if (pos == start || value > 255)
            return std::nullopt;
        address = address << 8 | value;
    }
    if (pos != text.size())
        return std::nullopt;
    return address;
}

std::string toText(std::uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "."
           + std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string primaryAddress()
{
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString().toStdString();
    }
    return {};
}

bool isOwnAddress(const std::string& address)
{
    const QHostAddress wanted(QString::fromStdString(address));
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    // Text that is no address gives a null QHostAddress, which is ruled out here.
    return !wanted.isNull() && own.contains(wanted);
}

} // namespace velloq::ipv4
