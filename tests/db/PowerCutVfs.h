/*
 * Sits between SQLite and the default VFS and remembers, per file path, what would still be on
 * disk after a power cut. That is the bytes found when the path was first opened, replaced by the
 * bytes read back after each successful sync. It is nullopt for a path that was absent at first
 * open or was deleted with its directory synced. The constructor registers a copy of the real
 * default VFS in which only open and delete are replaced. Open hands SQLite an io-method table
 * where Close and Sync do extra work and every other entry forwards to the real file. PowerCut
 * replays durable_ onto the disk, so every connection must be closed before it runs.
 */
#pragma once

#include <QFile>
#include <QString>
#include <map>
#include <optional>
#include <sqlite3.h>

// A file system under SQLite that knows what a power cut would leave: a file holds what it
// held at its last sync, a file deleted without syncing its folder comes back, and a file
// never synced is gone. Registered as the default while it lives; PowerCut() puts every file
// it saw into that state (the connections must be closed first).
class PowerCutVfs {
public:
    PowerCutVfs()
    {
        // Copying the real VFS keeps each entry not replaced below calling straight into it, and
        // real_ stays the target of all forwarding.
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "powercut";
        // SQLite allocates this many bytes per open file: the File header first, then room for the
        // real VFS's own file object, which File::real() finds right after the header.
        vfs_.szOsFile = int(sizeof(File)) + real_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = Open;
        vfs_.xDelete = Delete;
        // The 1 makes it the default VFS, so connections opened without naming a VFS go through it
        // for as long as this object lives; copying is deleted because SQLite keeps the address of
        // vfs_.
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~PowerCutVfs()
    {
        sqlite3_vfs_unregister(&vfs_);
    }
    PowerCutVfs(const PowerCutVfs&) = delete;
    PowerCutVfs& operator=(const PowerCutVfs&) = delete;

    void PowerCut()
    {
        // Paths recorded as nullopt are removed and the rest are rewritten to their recorded
        // bytes, which undoes unsynced writes; a file that cannot be opened for writing keeps what
        // it holds.
        for (const auto& [path, contents] : durable_) {
            if (!contents) {
                QFile::remove(path);
                continue;
            }
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(*contents);
        }
    }

private:
    // base comes first so the sqlite3_file pointer SQLite passes back can be cast to File; path is
    // built with placement new in Open and destroyed by hand, because SQLite supplies raw memory.
    struct File {
        sqlite3_file base;
        PowerCutVfs* vfs;
        QString path;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static PowerCutVfs* Of(sqlite3_vfs* vfs) { return static_cast<PowerCutVfs*>(vfs->pAppData); }
    static File* Of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }

    // A file that cannot be read yields an empty array, not nullopt.
    static QByteArray Contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        PowerCutVfs* self = Of(vfs);
        File* f = Of(file);
        f->vfs = self;
        // A null name gives an empty path, which is never tracked; only the first open of a path
        // records its state, so reopening does not count unsynced bytes as durable.
        new (&f->path) QString(name ? QString::fromUtf8(name) : QString());
        // A file that was there before it was opened counts as on disk.
        if (!f->path.isEmpty() && !self->durable_.count(f->path))
            self->durable_[f->path] = QFile::exists(f->path) ? std::optional<QByteArray>(Contents(f->path))
                                                              : std::nullopt;
        const int rc = self->real_->xOpen(self->real_, name, f->real(), flags, outFlags);
        // On failure pMethods stays null so SQLite does not call Close here, and path is destroyed
        // in this function instead.
        f->base.pMethods = rc == SQLITE_OK ? &Methods : nullptr;
        if (rc != SQLITE_OK)
            f->path.~QString();
        return rc;
    }

    static int Delete(sqlite3_vfs* vfs, const char* name, int syncDir)
    {
        PowerCutVfs* self = Of(vfs);
        // Only a successful delete with the directory synced counts as durable; otherwise the
        // recorded contents stay and PowerCut brings the file back.
        const int rc = self->real_->xDelete(self->real_, name, syncDir);
        if (rc == SQLITE_OK && syncDir)
            self->durable_[QString::fromUtf8(name)] = std::nullopt;
        return rc;
    }

    static int Close(sqlite3_file* file)
    {
        File* f = Of(file);
        const int rc = f->real()->pMethods->xClose(f->real());
        f->path.~QString();
        return rc;
    }
    static int Sync(sqlite3_file* file, int flags)
    {
        File* f = Of(file);
        // After the real sync succeeds, the whole file is read back from disk as its new durable
        // state.
        const int rc = f->real()->pMethods->xSync(f->real(), flags);
        if (rc == SQLITE_OK && !f->path.isEmpty())
            f->vfs->durable_[f->path] = Contents(f->path);
        return rc;
    }
    static int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Of(f)->real()->pMethods->xRead(Of(f)->real(), b, n, o); }
    static int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return Of(f)->real()->pMethods->xWrite(Of(f)->real(), b, n, o); }
    static int Truncate(sqlite3_file* f, sqlite3_int64 s) { return Of(f)->real()->pMethods->xTruncate(Of(f)->real(), s); }
    static int FileSize(sqlite3_file* f, sqlite3_int64* s) { return Of(f)->real()->pMethods->xFileSize(Of(f)->real(), s); }
    static int Lock(sqlite3_file* f, int l) { return Of(f)->real()->pMethods->xLock(Of(f)->real(), l); }
    static int Unlock(sqlite3_file* f, int l) { return Of(f)->real()->pMethods->xUnlock(Of(f)->real(), l); }
    static int CheckReservedLock(sqlite3_file* f, int* r) { return Of(f)->real()->pMethods->xCheckReservedLock(Of(f)->real(), r); }
    static int FileControl(sqlite3_file* f, int op, void* a) { return Of(f)->real()->pMethods->xFileControl(Of(f)->real(), op, a); }
    static int SectorSize(sqlite3_file* f) { return Of(f)->real()->pMethods->xSectorSize(Of(f)->real()); }
    static int DeviceCharacteristics(sqlite3_file* f) { return Of(f)->real()->pMethods->xDeviceCharacteristics(Of(f)->real()); }

    // Version 1: no shared memory and no memory mapping, so every write goes through here.
    static inline const sqlite3_io_methods Methods = {
        1, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock,
        FileControl, SectorSize, DeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

    sqlite3_vfs vfs_{};
    sqlite3_vfs* real_ = nullptr;
    // Path to durable state: bytes at first open or last sync, or nullopt for a file a power cut
    // would leave absent.
    std::map<QString, std::optional<QByteArray>> durable_;
};
