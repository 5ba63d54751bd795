#pragma once
// Moving bytes from one open file to another without bringing them into the
// program: the kernel copies them (copy_file_range), or shares the blocks
// where the file system can. Where the kernel cannot (files on different
// file systems, pipes and other special files, an old kernel) the bytes go
// through a small buffer instead, with the same result.
#include <cstdint>
#include <string>

namespace velloq {

// Copies up to count bytes from the position of the open file from to the
// position of the open file to, and advances both positions. Answers the
// bytes copied: fewer than count only when from ended first. The names are
// for the error, an IOException that names both files and the reason.
std::int64_t copyBetweenFiles(int from, const std::string& fromName, int to, const std::string& toName,
                              std::int64_t count);

} // namespace velloq
