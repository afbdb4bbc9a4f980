#pragma once

// A SQLite VFS for tests: the system's own, except that once armed every write to a file fails as
// a full disk (SQLITE_FULL) or a failing device (SQLITE_IOERR_WRITE) would make it fail. SQLite
// does its own file I/O, so this is how a journal meets a disk that fails under it.

#include <atomic>

namespace quennet::test {

enum class WriteFault { None, DiskFull, IoError };

// Registers the VFS under `name` (once per process) and returns its switch.
std::atomic<WriteFault>& failing_vfs(const char* name);

}  // namespace quennet::test
