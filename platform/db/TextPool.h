#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <unordered_map>

namespace db {

// Texts that repeat down a column (the kind a test record belongs to, its date) share one
// copy. A column whose texts hardly repeat stops being looked up.
class TextPool {
public:
    QString Get(const char* utf8, int size)
    {
        if (!enabled_ || size > 128)
            return QString::fromUtf8(utf8, size);
        const std::string_view key(utf8, size_t(size));
        ++lookups_;
        if (const auto found = pool_.find(key); found != pool_.end()) {
            ++hits_;
            return found->second;
        }
        QString text = QString::fromUtf8(utf8, size);
        pool_.emplace(std::string(key), text);
        if (lookups_ >= 16384 && hits_ * 2 < lookups_) {
            enabled_ = false;
            pool_.clear();
        }
        return text;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> pool_;
    qint64 lookups_ = 0;
    qint64 hits_ = 0;
    bool enabled_ = true;
};

}  // namespace db
