#include "support/failing_vfs.hpp"

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quennet::test {
namespace {

struct Vfs {
    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;
    std::atomic<WriteFault> fault{WriteFault::None};
    std::string name;
    sqlite3_io_methods methods{};
};

// A file of the VFS: the real file's handle follows ours.
struct File {
    sqlite3_file base;
    Vfs* owner;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

File* as_file(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

int x_close(sqlite3_file* f) { return as_file(f)->real()->pMethods->xClose(as_file(f)->real()); }
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
    return as_file(f)->real()->pMethods->xRead(as_file(f)->real(), buf, n, at);
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
    switch (as_file(f)->owner->fault.load()) {
        case WriteFault::DiskFull: return SQLITE_FULL;
        case WriteFault::IoError: return SQLITE_IOERR_WRITE;
        case WriteFault::None: break;
    }
    return as_file(f)->real()->pMethods->xWrite(as_file(f)->real(), buf, n, at);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
    return as_file(f)->real()->pMethods->xTruncate(as_file(f)->real(), size);
}
int x_sync(sqlite3_file* f, int flags) { return as_file(f)->real()->pMethods->xSync(as_file(f)->real(), flags); }
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return as_file(f)->real()->pMethods->xFileSize(as_file(f)->real(), size);
}
int x_lock(sqlite3_file* f, int level) { return as_file(f)->real()->pMethods->xLock(as_file(f)->real(), level); }
int x_unlock(sqlite3_file* f, int level) { return as_file(f)->real()->pMethods->xUnlock(as_file(f)->real(), level); }
int x_check_reserved(sqlite3_file* f, int* out) {
    return as_file(f)->real()->pMethods->xCheckReservedLock(as_file(f)->real(), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
    return as_file(f)->real()->pMethods->xFileControl(as_file(f)->real(), op, arg);
}
int x_sector_size(sqlite3_file* f) { return as_file(f)->real()->pMethods->xSectorSize(as_file(f)->real()); }
int x_device(sqlite3_file* f) {
    return as_file(f)->real()->pMethods->xDeviceCharacteristics(as_file(f)->real());
}
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return as_file(f)->real()->pMethods->xShmMap(as_file(f)->real(), region, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return as_file(f)->real()->pMethods->xShmLock(as_file(f)->real(), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { as_file(f)->real()->pMethods->xShmBarrier(as_file(f)->real()); }
int x_shm_unmap(sqlite3_file* f, int del) { return as_file(f)->real()->pMethods->xShmUnmap(as_file(f)->real(), del); }

int x_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
    auto* owner = static_cast<Vfs*>(vfs->pAppData);
    File* file = as_file(f);
    file->owner = owner;
    file->base.pMethods = nullptr;
    const int rc = owner->real->xOpen(owner->real, name, file->real(), flags, out_flags);
    if (rc == SQLITE_OK && file->real()->pMethods != nullptr) file->base.pMethods = &owner->methods;
    return rc;
}

std::mutex registry_mutex;
std::map<std::string, std::unique_ptr<Vfs>>& registry() {
    static std::map<std::string, std::unique_ptr<Vfs>> vfses;
    return vfses;
}

}  // namespace

std::atomic<WriteFault>& failing_vfs(const char* name) {
    std::lock_guard lock(registry_mutex);
    auto& slot = registry()[name];
    if (slot) return slot->fault;
    slot = std::make_unique<Vfs>();
    Vfs& v = *slot;
    v.name = name;
    v.real = sqlite3_vfs_find(nullptr);
    v.vfs = *v.real;  // the real VFS's own functions, but for opening files
    v.vfs.zName = v.name.c_str();
    v.vfs.pAppData = &v;
    v.vfs.pNext = nullptr;
    v.vfs.szOsFile = static_cast<int>(sizeof(File)) + v.real->szOsFile;
    v.vfs.xOpen = x_open;
    // The real VFS's other functions look at their own pAppData: pass them the real VFS.
    v.vfs.xDelete = [](sqlite3_vfs* vfs, const char* n, int sync) {
        auto* real = static_cast<Vfs*>(vfs->pAppData)->real;
        return real->xDelete(real, n, sync);
    };
    v.vfs.xAccess = [](sqlite3_vfs* vfs, const char* n, int flags, int* out) {
        auto* real = static_cast<Vfs*>(vfs->pAppData)->real;
        return real->xAccess(real, n, flags, out);
    };
    v.vfs.xFullPathname = [](sqlite3_vfs* vfs, const char* n, int size, char* out) {
        auto* real = static_cast<Vfs*>(vfs->pAppData)->real;
        return real->xFullPathname(real, n, size, out);
    };
    v.vfs.xDlOpen = nullptr;
    v.vfs.xDlError = nullptr;
    v.vfs.xDlSym = nullptr;
    v.vfs.xDlClose = nullptr;
    v.vfs.xRandomness = [](sqlite3_vfs* vfs, int n, char* out) {
        auto* real = static_cast<Vfs*>(vfs->pAppData)->real;
        return real->xRandomness(real, n, out);
    };
    v.vfs.xSleep = [](sqlite3_vfs* vfs, int us) {
        auto* real = static_cast<Vfs*>(vfs->pAppData)->real;
        return real->xSleep(real, us);
    };
    v.vfs.xCurrentTime = [](sqlite3_vfs* vfs, double* out) {
        auto* real = static_cast<Vfs*>(vfs->pAppData)->real;
        return real->xCurrentTime(real, out);
    };
    v.vfs.xGetLastError = [](sqlite3_vfs* vfs, int n, char* out) {
        auto* real = static_cast<Vfs*>(vfs->pAppData)->real;
        return real->xGetLastError(real, n, out);
    };
    v.vfs.xCurrentTimeInt64 = [](sqlite3_vfs* vfs, sqlite3_int64* out) {
        auto* real = static_cast<Vfs*>(vfs->pAppData)->real;
        return real->xCurrentTimeInt64(real, out);
    };
    v.vfs.xSetSystemCall = nullptr;
    v.vfs.xGetSystemCall = nullptr;
    v.vfs.xNextSystemCall = nullptr;
    v.methods = sqlite3_io_methods{.iVersion = 2,
                                   .xClose = x_close,
                                   .xRead = x_read,
                                   .xWrite = x_write,
                                   .xTruncate = x_truncate,
                                   .xSync = x_sync,
                                   .xFileSize = x_file_size,
                                   .xLock = x_lock,
                                   .xUnlock = x_unlock,
                                   .xCheckReservedLock = x_check_reserved,
                                   .xFileControl = x_file_control,
                                   .xSectorSize = x_sector_size,
                                   .xDeviceCharacteristics = x_device,
                                   .xShmMap = x_shm_map,
                                   .xShmLock = x_shm_lock,
                                   .xShmBarrier = x_shm_barrier,
                                   .xShmUnmap = x_shm_unmap,
                                   .xFetch = nullptr,
                                   .xUnfetch = nullptr};
    v.vfs.iVersion = 2;
    sqlite3_vfs_register(&v.vfs, 0);
    return v.fault;
}

}  // namespace quennet::test
