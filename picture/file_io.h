#pragma once
// Picture files on disk: reading only regular files, and saving so that a
// failed or interrupted save keeps the older file and leaves nothing beside
// it. Internal to the picture library; no Allegro here. Every function
// throws SFormatError with a short reason (the system's own text, such as
// "No space left on device", where there is one).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture/codec.h"

namespace picture {

// The whole file, which must be a regular file (or a link to one): a FIFO
// would block for ever and a device would never end. A file of more than
// maxBytes (a sparse one, say) is refused before it is read.
std::vector<std::uint8_t> readRegularFile(const std::string& path, std::size_t maxBytes);

// All of an open stream (standard input, a pipe), at most maxBytes.
std::vector<std::uint8_t> readStream(int fd, std::size_t maxBytes);

// The bytes `write` gives its sink, straight onto an open stream
// (standard output): a failure there cannot be taken back.
void writeStream(int fd, const std::function<void(const ByteSink& sink)>& write);

// The file a save to `path` replaces or creates: symbolic links followed.
// Throws unless it can be written: a folder, a device or a read-only file
// is refused, and so is a missing folder.
std::string saveTarget(const std::string& path);

// Writes the bytes `write` gives its sink into an unnamed file beside the
// target and links it in only when complete, with the older file's mode
// (less setuid and setgid) and owner, where allowed. A write beyond the
// file-size limit fails as "File too large". Where the system has no unnamed files, a
// named one with a short name is used and removed on SIGINT, SIGTERM or
// SIGHUP. Set PELZO_NAMED_TEMP=1 to take that path (for tests).
void saveFile(const std::string& path, const std::function<void(const ByteSink& sink)>& write);

}  // namespace picture
