/*
 * Wraps SQLite's default file layer and makes one chosen write, sync or truncate fail. `vfsOpen`
 * pairs each wrapper handle with a real one and the shared `State`; later file calls arrive
 * through `kMethods`, where the three kinds of write point ask `State::hit` first and the rest
 * just forward. `arm` sets what `hit` reads, using atomics because connections may work on several
 * threads.
 */
#include "FaultyVfs.h"

#include <cstring>
#include <stdexcept>

namespace zs::test {

// SQLite keeps a pointer to `vfs`, and each open file points back to this state. It therefore
// lives on the heap at a fixed address and must outlast every file opened through it.
struct FaultyVfs::State {
    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;
    // 0 means disarmed; otherwise the position, from 1, of the point that fails.
    std::atomic<int> nth{0};
    std::atomic<int> code{SQLITE_OK};
    std::atomic<unsigned> points{0};
    std::atomic<int> seen{0};
    std::atomic<bool> fired{false};

    // Returns the code to fail with, or SQLITE_OK to let the call through. Points outside the mask
    // are not counted: after arm(3, code, write | sync) the mask is 3, so in write, truncate,
    // write, sync the truncate (4) is skipped and the sync is the third point and fails. Later
    // points count past 3 and pass.
    int hit(unsigned point)
    {
        if (nth.load() == 0 || !(points.load() & point))
            return SQLITE_OK;
        // The increment and the value compared are one atomic step, so two threads cannot both be
        // the nth.
        if (++seen != nth.load())
            return SQLITE_OK;
        fired = true;
        return code.load();
    }
};

namespace {

// SQLite allocates this as raw memory and passes it around as sqlite3_file*. `base` must stay
// first for the cast in `self` to hold, and since no constructor runs, members must not need one.
struct File {
    sqlite3_file base;
    sqlite3_file* real;
    FaultyVfs::State* state;
};

File* self(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f);
}
sqlite3_file* real(sqlite3_file* f)
{
    return self(f)->real;
}

int fileClose(sqlite3_file* f)
{
    // Closes just the real handle; the memory of both handles belongs to SQLite.
    return real(f)->pMethods->xClose(real(f));
}
int fileRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int fileWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    // The check comes before forwarding, so a planted failure leaves the real file untouched, with
    // no partial write.
    if (const int rc = self(f)->state->hit(FaultyVfs::write))
        return rc;
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    if (const int rc = self(f)->state->hit(FaultyVfs::truncate))
        return rc;
    return real(f)->pMethods->xTruncate(real(f), size);
}
int fileSync(sqlite3_file* f, int flags)
{
    if (const int rc = self(f)->state->hit(FaultyVfs::sync))
        return rc;
    return real(f)->pMethods->xSync(real(f), flags);
}
int fileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int fileLock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}
int fileUnlock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}
int fileCheckLock(sqlite3_file* f, int* out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int fileControl(sqlite3_file* f, int op, void* arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int fileSectorSize(sqlite3_file* f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int fileDeviceCharacteristics(sqlite3_file* f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
// Shared-memory calls serve the WAL index and are not write points; writes to the WAL file itself
// come through `fileWrite`.
int fileShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int fileShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int fileFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
{
    return real(f)->pMethods->xUnfetch(real(f), offset, page);
}

// The entries are positional and must follow the order of sqlite3_io_methods. Version 3 promises
// SQLite the shared-memory and the fetch calls, which is why `vfsOpen` demands the same of the
// real file.
const sqlite3_io_methods kMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

FaultyVfs::State* stateOf(sqlite3_vfs* vfs)
{
    return static_cast<FaultyVfs::State*>(vfs->pAppData);
}
sqlite3_vfs* realOf(sqlite3_vfs* vfs)
{
    return stateOf(vfs)->real;
}

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    File* file = self(f);
    // The real handle lies directly behind the wrapper, in the extra room that `szOsFile`
    // reserves.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->state = stateOf(vfs);
    // A null method table tells SQLite that there is nothing to close.
    file->base.pMethods = nullptr;
    const int rc = realOf(vfs)->xOpen(realOf(vfs), name, file->real, flags, outFlags);
    // An open that fails may still set the methods, and SQLite then expects xClose to be called.
    // So the wrapper's table depends on this pointer and not on `rc`.
    if (file->real->pMethods) {
        if (file->real->pMethods->iVersion < 3) {
            // `base.pMethods` is still null here, so SQLite will not close the file, and it has to
            // be closed now.
            file->real->pMethods->xClose(file->real);
            return SQLITE_CANTOPEN;
        }
        file->base.pMethods = &kMethods;
    }
    return rc;
}
int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    return realOf(vfs)->xDelete(realOf(vfs), name, syncDir);
}
int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    return realOf(vfs)->xAccess(realOf(vfs), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return realOf(vfs)->xFullPathname(realOf(vfs), name, size, out);
}
void* vfsDlOpen(sqlite3_vfs* vfs, const char* name)
{
    return realOf(vfs)->xDlOpen(realOf(vfs), name);
}
void vfsDlError(sqlite3_vfs* vfs, int size, char* out)
{
    realOf(vfs)->xDlError(realOf(vfs), size, out);
}
void (*vfsDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    return realOf(vfs)->xDlSym(realOf(vfs), handle, symbol);
}
void vfsDlClose(sqlite3_vfs* vfs, void* handle)
{
    realOf(vfs)->xDlClose(realOf(vfs), handle);
}
int vfsRandomness(sqlite3_vfs* vfs, int size, char* out)
{
    return realOf(vfs)->xRandomness(realOf(vfs), size, out);
}
int vfsSleep(sqlite3_vfs* vfs, int microseconds)
{
    return realOf(vfs)->xSleep(realOf(vfs), microseconds);
}
int vfsCurrentTime(sqlite3_vfs* vfs, double* out)
{
    return realOf(vfs)->xCurrentTime(realOf(vfs), out);
}
int vfsGetLastError(sqlite3_vfs* vfs, int size, char* out)
{
    return realOf(vfs)->xGetLastError(realOf(vfs), size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    return realOf(vfs)->xCurrentTimeInt64(realOf(vfs), out);
}

} // namespace

FaultyVfs::FaultyVfs() : m_state(std::make_unique<State>())
{
    sqlite3_initialize();
    State& s = *m_state;
    // Must be looked up before the registration below, or the wrapper would find itself and
    // forward calls in a circle.
    s.real = sqlite3_vfs_find(nullptr);
    // Version 2 brings xCurrentTimeInt64, which the wrapper forwards.
    if (!s.real || s.real->iVersion < 2)
        throw std::runtime_error("no default file layer to wrap");
    s.vfs.iVersion = 2;
    // SQLite allocates this many bytes per file: with a wrapper of 24 and a real handle of 120, it
    // is 144, the real one starting at offset 24.
    s.vfs.szOsFile = int(sizeof(File)) + s.real->szOsFile;
    s.vfs.mxPathname = s.real->mxPathname;
    s.vfs.zName = "zs-faulty";
    s.vfs.pAppData = &s;
    s.vfs.xOpen = vfsOpen;
    s.vfs.xDelete = vfsDelete;
    s.vfs.xAccess = vfsAccess;
    s.vfs.xFullPathname = vfsFullPathname;
    s.vfs.xDlOpen = vfsDlOpen;
    s.vfs.xDlError = vfsDlError;
    s.vfs.xDlSym = vfsDlSym;
    s.vfs.xDlClose = vfsDlClose;
    s.vfs.xRandomness = vfsRandomness;
    s.vfs.xSleep = vfsSleep;
    s.vfs.xCurrentTime = vfsCurrentTime;
    s.vfs.xGetLastError = vfsGetLastError;
    s.vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    // The 1 makes this layer the default, so connections that name no layer use it.
    if (sqlite3_vfs_register(&s.vfs, 1) != SQLITE_OK)
        throw std::runtime_error("the file layer could not be installed");
}

FaultyVfs::~FaultyVfs()
{
    // Runs before `m_state` is destroyed, so SQLite's list never holds a freed layer.
    sqlite3_vfs_unregister(&m_state->vfs);
}

// `nth` is zeroed first and set last, so a `hit` starting in between sees 0 and passes instead of
// mixing old and new settings.
void FaultyVfs::arm(int nth, int code, unsigned points)
{
    State& s = *m_state;
    s.nth = 0;
    s.seen = 0;
    s.fired = false;
    s.code = code;
    s.points = points;
    s.nth = nth;
}

// Stays true until the next `arm`. As `disarm` goes through `arm`, it clears this too, so read it
// before disarming.
bool FaultyVfs::fired() const
{
    return m_state->fired.load();
}

} // namespace zs::test
