#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstring>

namespace db {

// Texts that repeat down a column (the kind a test record belongs to, its date) share one
// copy. A column whose texts hardly repeat stops being looked up.
class TextPool {
public:
    TextPool() = default;
    // The last text found points into the pool's own entries.
    TextPool(const TextPool&) = delete;
    TextPool& operator=(const TextPool&) = delete;

    QString Get(const char* utf8, int size)
    {
        if (!enabled_ || size > 128)
            return QString::fromUtf8(utf8, size);
        // A run of equal texts (one date down a whole table) needs no hashing.
        if (lastKey_ && size == lastKey_->size() && std::memcmp(utf8, lastKey_->constData(), size_t(size)) == 0)
            return *lastText_;
        ++lookups_;
        // The raw view is only looked up with, never kept.
        auto found = pool_.constFind(QByteArray::fromRawData(utf8, size));
        if (found != pool_.cend()) {
            ++hits_;
        } else if (lookups_ >= 16384 && hits_ * 2 < lookups_) {
            enabled_ = false;
            lastKey_ = nullptr;
            lastText_ = nullptr;
            pool_.clear();
            return QString::fromUtf8(utf8, size);
        } else {
            found = pool_.insert(QByteArray(utf8, size), QString::fromUtf8(utf8, size));
        }
        // Entries stay where they are until the next insert, which sets these again.
        lastKey_ = &found.key();
        lastText_ = &found.value();
        return *lastText_;
    }

private:
    QHash<QByteArray, QString> pool_;
    const QByteArray* lastKey_ = nullptr;
    const QString* lastText_ = nullptr;
    qint64 lookups_ = 0;
    qint64 hits_ = 0;
    bool enabled_ = true;
};

}  // namespace db
