#pragma once
// The picture store: each distinct icon hex text is decoded once per run and
// kept in one shared list, so that envelopes hold a small index instead of a
// picture. Entries are never removed, so an index stays valid for the run.
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace velloq::QZmessengerStuff {

// The index in QZMpictureList of the picture decoded from the text; texts
// that differ only in letter case share one index. Made on first use.
std::int32_t QZMpictureStore(const std::string& encodedIcon);

// The decoded icons by index; nullptr until the first icon is stored. The
// list grows when a picture is stored, so hold a picture by value (QImage
// copies are shared), not by reference, across a yield.
const std::vector<QImage>* QZMpictureList();

} // namespace velloq::QZmessengerStuff
