#pragma once

namespace quorelly {

// Locks the Access helper down for good, once it holds the file's bytes and
// before the reader sees one of them: no new privileges, no file system
// (where the kernel offers Landlock), and a system-call filter that lets
// through only what decoding needs (memory, time, writing to the output and
// the two standard streams, ending) and kills the process on anything else,
// opening files, sockets and starting programs among them. Throws
// std::runtime_error when the filter cannot be put in place.
void LockDown(int output);

} // namespace quorelly
